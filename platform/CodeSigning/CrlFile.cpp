#include "platform/CodeSigning/CrlFile.h"

#include <openssl/pem.h>

#include <algorithm>
#include <cstring>

namespace Platform::CodeSigning {

namespace {

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
// Parts named one by one; the others are counted.
constexpr std::size_t kNamed = 10;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A byte of a line of text: anything but a control character (tab and CR
// aside), so that text in UTF-8 counts too.
bool IsTextByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte != 0x7f) || c == '\t' || c == '\r';
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    CrlFileContents Read() &&
    {
        for (std::size_t at = 0; at < m_bytes.size();) {
            if (IsSpace(m_bytes[at])) {
                ++at;
            } else if (m_bytes.substr(at).starts_with(kPemBegin)) {
                at = PemBlock(at);
            } else if (const std::size_t line = TextLine(at); line > 0) {
                at += line;
            } else if (const std::size_t object = DerObject(at); object > 0) {
                ReadDerObject(at, object);
                at += object;
            } else {
                const std::size_t next = NextBegin(at);
                Name([at, next] {
                    return "the part from offset " + std::to_string(at) + " (" + std::to_string(next - at) +
                        " bytes) is not a CRL in PEM or DER form";
                });
                at = next;
            }
        }
        ERR_clear_error();
        return std::move(m_contents);
    }

private:
    // The offset of the first BEGIN line from `from` on, or the end.
    std::size_t NextBegin(std::size_t from) const { return std::min(m_bytes.find(kPemBegin, from), m_bytes.size()); }

    // describe() says what the part is; called only for the first ten.
    template <typename Describe>
    void Name(const Describe& describe)
    {
        if (m_contents.unread.size() < kNamed) {
            m_contents.unread.push_back(describe());
        } else {
            ++m_contents.moreUnread;
        }
    }

    // Keeps a complete CRL; names a delta CRL, which is not used.
    template <typename Describe>
    void Take(Ssl::Crl crl, const Describe& describe)
    {
        if (X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) >= 0) {
            m_contents.holdsDelta = true;
            Name([&describe] { return describe() + " is a delta CRL, which is not used"; });
        } else {
            m_contents.crls.push_back(std::move(crl));
        }
    }

    // The length of the line of text at `at`, with its line end, or up to a
    // BEGIN within it; 0 when the bytes there are not text or end before a
    // line end.
    std::size_t TextLine(std::size_t at) const
    {
        for (std::size_t i = at; i < m_bytes.size(); ++i) {
            const char c = m_bytes[i];
            if (c == '\n') {
                return i + 1 - at;
            }
            if (c == '-' && m_bytes.substr(i).starts_with(kPemBegin)) {
                return i - at;
            }
            if (!IsTextByte(c)) {
                return 0;
            }
        }
        return 0;
    }

    // The length of the DER SEQUENCE at `at` when its header reads and its
    // length fits in the bytes; else 0.
    std::size_t DerObject(std::size_t at) const
    {
        const auto* const start = reinterpret_cast<const unsigned char*>(m_bytes.data() + at);
        if (*start != (V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED)) {
            return 0;
        }
        const unsigned char* contents = start;
        long length = 0;
        int tag = 0;
        int objectClass = 0;
        const int kind = ASN1_get_object(&contents, &length, &tag, &objectClass, static_cast<long>(m_bytes.size() - at));
        // Anything but a definite length that fits sets 0x80 (an error) or
        // 0x01 (no length given).
        if (kind != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE || objectClass != V_ASN1_UNIVERSAL) {
            return 0;
        }
        return static_cast<std::size_t>(contents - start) + static_cast<std::size_t>(length);
    }

    void ReadDerObject(std::size_t at, std::size_t size)
    {
        const auto* const start = reinterpret_cast<const unsigned char*>(m_bytes.data() + at);
        const unsigned char* end = start;
        Ssl::Crl crl(d2i_X509_CRL(nullptr, &end, static_cast<long>(size)));
        auto where = [at, size] {
            return " at offset " + std::to_string(at) + " (" + std::to_string(size) + " bytes)";
        };
        if (!crl || end != start + size) {
            Name([&where] { return "the DER object" + where() + " is not a CRL"; });
        } else {
            Take(std::move(crl), [&where] { return "the CRL" + where(); });
        }
    }

    // The label of the PEM block whose BEGIN line starts at `at`, for
    // people: printable, and cut at 64 characters.
    std::string PemLabel(std::size_t at) const
    {
        std::string label;
        for (std::size_t i = at + kPemBegin.size(); i < m_bytes.size() && label.size() < 64; ++i) {
            const char c = m_bytes[i];
            if (c == '\n' || c == '\r' || m_bytes.substr(i).starts_with(kDashes)) {
                break;
            }
            label += c >= ' ' && c <= '~' ? c : '?';
        }
        return label;
    }

    // Reads the PEM block whose BEGIN line starts at `at`; answers the
    // offset after it. Every search stops at the next BEGIN, so that many
    // blocks cost one pass over the bytes.
    std::size_t PemBlock(std::size_t at)
    {
        const int number = ++m_blocks;
        auto name = [&](const std::string& fault) {
            Name([&] { return Describe(at, number) + " " + fault; });
        };
        const std::size_t next = NextBegin(at + kPemBegin.size());
        const std::string_view upToNext = m_bytes.substr(0, next);
        const std::size_t endLine = upToNext.find(kPemEnd, at + kPemBegin.size());
        if (endLine == std::string_view::npos) {
            name("has no END line");
            return next;
        }
        const std::size_t lineEnd = std::min(upToNext.find('\n', endLine), next);
        const std::size_t dashes = m_bytes.substr(0, lineEnd).find(kDashes, endLine + kPemEnd.size());
        const std::size_t blockEnd = dashes == std::string_view::npos ? lineEnd : dashes + kDashes.size();

        Ssl::Bio bio = Ssl::MemoryReader(m_bytes.substr(at, blockEnd - at));
        char* label = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &label, &header, &data, &length) != 1) {
            name("does not decode");
        } else if (std::strcmp(label, PEM_STRING_X509_CRL) == 0) {
            const unsigned char* crlEnd = data;
            Ssl::Crl crl(d2i_X509_CRL(nullptr, &crlEnd, length));
            if (!crl) {
                name("does not decode");
            } else {
                if (crlEnd != data + length) {
                    name("holds " + std::to_string(data + length - crlEnd) + " bytes after its CRL");
                }
                Take(std::move(crl), [&] { return Describe(at, number); });
            }
        }
        OPENSSL_free(label);
        OPENSSL_free(header);
        OPENSSL_free(data);
        return blockEnd;
    }

    std::string Describe(std::size_t at, int number) const
    {
        return "PEM block " + std::to_string(number) + " ('" + PemLabel(at) + "')";
    }

    std::string_view m_bytes;
    CrlFileContents m_contents;
    int m_blocks = 0;
};

}  // namespace

CrlFileContents ReadCrlFile(std::string_view bytes)
{
    return Reader(bytes).Read();
}

}  // namespace Platform::CodeSigning
