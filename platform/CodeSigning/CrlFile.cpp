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
// The length octet of an indefinite length (BER).
constexpr std::size_t kIndefinite = 0x80;
// Parts named one by one; the others are counted.
constexpr std::size_t kNamed = 10;
// After this many parts that are not used, or this many CRLs used, the rest
// is not read: bytes made of many small parts, or of many copies of a small
// CRL, would otherwise cost seconds each time a chain is checked.
constexpr std::size_t kMostNotUsed = 1000;
constexpr std::size_t kMostUsed = 1000;

constexpr std::string_view kSpace = " \t\n\r\v\f";

bool IsSpace(char c)
{
    return kSpace.find(c) != std::string_view::npos;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) { }

    CrlFileContents Read() &&
    {
        for (std::size_t at = 0; at < m_bytes.size();) {
            if (IsSpace(m_bytes[at])) {
                at = std::min(m_bytes.find_first_not_of(kSpace, at), m_bytes.size());
                continue;
            }
            if (const auto bound = BoundReached()) {
                m_contents.notRead = Stretch(at, m_bytes.size()) + " is not read: " + *bound;
                break;
            }
            if (m_bytes.substr(at).starts_with(kPemBegin)) {
                at = PemBlock(at);
            } else if (auto der = DerCrl(at); der.crl) {
                Take(std::move(der.crl), [&] { return "the CRL" + Where(at, der.size); });
                at += der.size;
            } else if (const std::size_t text = Text(at); text > 0) {
                at += text;
            } else if (der.size > 0) {
                Name([&] { return "the DER object" + Where(at, der.size) + " is not a CRL"; });
                at += der.size;
            } else {
                const std::size_t next = NextBegin(at);
                Name([&] { return Stretch(at, next) + " is not a CRL in PEM or DER form"; });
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

    static std::string Where(std::size_t at, std::size_t size)
    {
        return " at offset " + std::to_string(at) + " (" + std::to_string(size) + " bytes)";
    }

    // Why the rest is not read, once a bound is reached.
    std::optional<std::string> BoundReached() const
    {
        if (m_contents.notUsed.size() + m_contents.moreNotUsed >= kMostNotUsed) {
            return std::to_string(kMostNotUsed) + " parts before it are not used";
        }
        if (m_contents.crls.size() >= kMostUsed) {
            return std::to_string(kMostUsed) + " CRLs before it are used";
        }
        return std::nullopt;
    }

    // The offset of the first BEGIN line from `from` on, or the end. The
    // last answer is kept: asked again from before it, it still holds.
    std::size_t NextBegin(std::size_t from)
    {
        if (from < m_searchedFrom || from > m_nextBegin) {
            m_searchedFrom = from;
            m_nextBegin = std::min(m_bytes.find(kPemBegin, from), m_bytes.size());
        }
        return m_nextBegin;
    }

    // describe() says what the part is; called only for the first ten.
    template <typename Describe>
    void Name(const Describe& describe)
    {
        if (m_contents.notUsed.size() < kNamed) {
            m_contents.notUsed.push_back(describe());
        } else {
            ++m_contents.moreNotUsed;
        }
    }

    // Keeps a complete CRL; names a delta CRL, which is not used.
    template <typename Describe>
    void Take(Ssl::Crl crl, const Describe& describe)
    {
        if (X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) >= 0) {
            ++m_contents.deltas;
            Name([&describe] { return describe() + " is a delta CRL, which is not used"; });
        } else {
            m_contents.crls.push_back(std::move(crl));
        }
    }

    // The length of the text character at `at`: printable ASCII, tab, CR or
    // LF, or a well-formed UTF-8 sequence; 0 when the byte starts none.
    std::size_t TextCharacter(std::size_t at) const
    {
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(m_bytes[i]); };
        const unsigned char lead = byte(at);
        if ((lead >= 0x20 && lead < 0x7f) || lead == '\t' || lead == '\r' || lead == '\n') {
            return 1;
        }
        // The sequences of two to four bytes, each with the range its second
        // byte must fall in (which excludes overlong forms and surrogates).
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : low;
            high = lead == 0xed ? 0x9f : high;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : low;
            high = lead == 0xf4 ? 0x8f : high;
        } else {
            return 0;
        }
        if (m_bytes.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) {
            return 0;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) {
                return 0;
            }
        }
        return length;
    }

    // The length of the text from `at` on: up to the next BEGIN when only
    // text comes before it, else up to its last line end; 0 when there is
    // none. A scan that found no line end before a byte that is not text,
    // or before the end, is kept, so that the stretches read inside its
    // bytes afterwards do not scan them again.
    std::size_t Text(std::size_t at)
    {
        if (at >= m_noLineEndFrom && at < m_noLineEndTo) {
            return 0;
        }
        std::size_t lineEnd = at;
        std::size_t i = at;
        for (std::size_t character = 0; i < m_bytes.size(); i += character) {
            if (m_bytes[i] == '-' && m_bytes.substr(i).starts_with(kPemBegin)) {
                return i - at;
            }
            character = TextCharacter(i);
            if (character == 0) {
                break;
            }
            if (m_bytes[i] == '\n') {
                lineEnd = i + 1;
            }
        }
        m_noLineEndFrom = lineEnd;
        m_noLineEndTo = i;
        return lineEnd - at;
    }

    struct DerStretch {
        // The CRL read there, if any.
        Ssl::Crl crl;
        // The bytes of the CRL, or of a SEQUENCE with a definite length that
        // ends before the next BEGIN; 0 when there is neither.
        std::size_t size = 0;
    };

    // The CRL at `at`, as the library reads it (DER, or BER with definite or
    // indefinite lengths), when it ends before the next BEGIN; else the
    // length of the SEQUENCE there, when its length is definite and it ends
    // before the next BEGIN.
    DerStretch DerCrl(std::size_t at)
    {
        if (static_cast<unsigned char>(m_bytes[at]) != kSequence || at + 2 > m_bytes.size()) {
            return {};
        }
        const std::size_t next = NextBegin(at);
        const auto* const start = reinterpret_cast<const unsigned char*>(m_bytes.data() + at);
        std::size_t size = next - at;
        const std::size_t length = static_cast<unsigned char>(m_bytes[at + 1]);
        if (length != kIndefinite) {
            const auto header = DefiniteLength(at);
            if (!header || *header > next - at) {
                return {};
            }
            size = *header;
        }
        const unsigned char* end = start;
        Ssl::Crl crl(d2i_X509_CRL(nullptr, &end, static_cast<long>(size)));
        if (length == kIndefinite) {
            return crl ? DerStretch{std::move(crl), static_cast<std::size_t>(end - start)} : DerStretch{};
        }
        return {end == start + size ? std::move(crl) : nullptr, size};
    }

    // The whole length of the element at `at` (its header and contents) when
    // its length is definite and written in at most four octets; the
    // contents need not be there.
    std::optional<std::size_t> DefiniteLength(std::size_t at) const
    {
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(m_bytes[i]); };
        std::size_t contents = at + 2;
        std::size_t length = byte(at + 1);
        if (length & 0x80) {
            const std::size_t octets = length & 0x7f;
            if (octets == 0 || octets > 4 || octets > m_bytes.size() - contents) {
                return std::nullopt;
            }
            length = 0;
            for (std::size_t i = 0; i < octets; ++i) {
                length = length << 8 | byte(contents++);
            }
        }
        return contents - at + length;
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
    // The last search for a BEGIN: from where, and what it found.
    std::size_t m_searchedFrom = std::string_view::npos;
    std::size_t m_nextBegin = 0;
    // Bytes of text that hold no line end, before a byte that is not text.
    std::size_t m_noLineEndFrom = 0;
    std::size_t m_noLineEndTo = 0;
};

}  // namespace

CrlFileContents ReadCrlFile(std::string_view bytes)
{
    return Reader(bytes).Read();
}

}  // namespace Platform::CodeSigning
