#include "platform/CodeSigning/CrlFile.h"

#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace Platform::CodeSigning {

namespace {

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
// DER tags (universal class).
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kBitString = 0x03;
// Parts named one by one; the others are counted.
constexpr std::size_t kNamed = 10;
// After this many parts that are not used, the rest is not read: bytes made
// of many small parts would otherwise cost seconds.
constexpr std::size_t kMostUnused = 1000;

constexpr std::string_view kSpace = " \t\n\r\v\f";

bool IsSpace(char c)
{
    return kSpace.find(c) != std::string_view::npos;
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
    explicit Reader(std::string_view bytes) : m_bytes(bytes) { }

    CrlFileContents Read() &&
    {
        for (std::size_t at = 0; at < m_bytes.size();) {
            if (m_contents.unread.size() + m_contents.moreUnread >= kMostUnused) {
                m_contents.unread.push_back(Stretch(at, m_bytes.size()) +
                    " is not read: " + std::to_string(kMostUnused) + " parts before it are not used");
                break;
            }
            if (IsSpace(m_bytes[at])) {
                at = std::min(m_bytes.find_first_not_of(kSpace, at), m_bytes.size());
            } else if (m_bytes.substr(at).starts_with(kPemBegin)) {
                at = PemBlock(at);
            } else if (const std::size_t lines = TextLines(at); lines > 0) {
                at += lines;
            } else if (const std::size_t object = DerObject(at); object > 0) {
                ReadDerObject(at, object);
                at += object;
            } else {
                const std::size_t next = NextBegin(at);
                Name([at, next] { return Stretch(at, next) + " is not a CRL in PEM or DER form"; });
                at = next;
            }
        }
        ERR_clear_error();
        return std::move(m_contents);
    }

private:
    static std::string Stretch(std::size_t from, std::size_t to)
    {
        return "the part from offset " + std::to_string(from) + " (" + std::to_string(to - from) + " bytes)";
    }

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

    // The length of the lines of text from `at` on, each with its line end,
    // the last one possibly cut by a BEGIN; 0 when the first is not text or
    // has no line end.
    std::size_t TextLines(std::size_t at) const
    {
        std::size_t end = at;
        for (std::size_t i = at; i < m_bytes.size(); ++i) {
            const char c = m_bytes[i];
            if (c == '\n') {
                end = i + 1;
            } else if (c == '-' && m_bytes.substr(i).starts_with(kPemBegin)) {
                return i - at;
            } else if (!IsTextByte(c)) {
                break;
            }
        }
        return end - at;
    }

    struct Element {
        unsigned char tag = 0;
        std::size_t contents = 0;
        std::size_t end = 0;
    };

    // The DER element at `at`, when its header reads and its contents end by
    // `end`.
    std::optional<Element> ElementAt(std::size_t at, std::size_t end) const
    {
        if (end < 2 || at > end - 2) {
            return std::nullopt;
        }
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(m_bytes[i]); };
        std::size_t contents = at + 2;
        std::size_t length = byte(at + 1);
        if (length >= 0x80) {
            const std::size_t octets = length & 0x7f;
            if (octets == 0 || octets > 4 || octets > end - contents) {
                return std::nullopt;
            }
            length = 0;
            for (std::size_t i = 0; i < octets; ++i) {
                length = length << 8 | byte(contents++);
            }
        }
        if (length > end - contents) {
            return std::nullopt;
        }
        return Element{byte(at), contents, contents + length};
    }

    // The length of the DER SEQUENCE at `at` when its header reads and its
    // length fits in the bytes; else 0.
    std::size_t DerObject(std::size_t at) const
    {
        const auto object = ElementAt(at, m_bytes.size());
        return object && object->tag == kSequence ? object->end - at : 0;
    }

    // Whether the SEQUENCE at `at` is shaped as a signed CRL: a list, its
    // signature's algorithm and the signature (a BIT STRING), and nothing
    // else. Only such an object is decoded, so that bytes made of many small
    // objects cost little.
    bool ShapedAsCrl(std::size_t at, std::size_t size) const
    {
        const auto object = ElementAt(at, at + size);
        const auto list = ElementAt(object->contents, object->end);
        const auto algorithm = list ? ElementAt(list->end, object->end) : std::nullopt;
        const auto signature = algorithm ? ElementAt(algorithm->end, object->end) : std::nullopt;
        return signature && list->tag == kSequence && algorithm->tag == kSequence && signature->tag == kBitString &&
            signature->end == object->end;
    }

    void ReadDerObject(std::size_t at, std::size_t size)
    {
        const auto* const start = reinterpret_cast<const unsigned char*>(m_bytes.data() + at);
        const unsigned char* end = start;
        Ssl::Crl crl(ShapedAsCrl(at, size) ? d2i_X509_CRL(nullptr, &end, static_cast<long>(size)) : nullptr);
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
        auto name = [&](const std::string& fault) { Name([&] { return Describe(at, number) + " " + fault; }); };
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
