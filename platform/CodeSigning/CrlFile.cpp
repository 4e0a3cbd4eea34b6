#include "platform/CodeSigning/CrlFile.h"

#include <openssl/pem.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace Platform::CodeSigning {

namespace {

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
// DER tags (universal class), and the bits of a tag octet.
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kInteger = 0x02;
// The tag of a certificate's version ([0], constructed).
constexpr unsigned char kCertificateVersion = 0xa0;
constexpr unsigned char kConstructed = 0x20;
constexpr unsigned char kHighTagNumber = 0x1f;
// The length octet of an indefinite length (BER).
constexpr unsigned char kIndefinite = 0x80;
// Parts named one by one; the others are counted.
constexpr std::size_t kNamed = 10;
// After this many parts that are not used, or this many CRLs used, the rest
// is not read: bytes made of many small parts, or of many copies of a small
// CRL, would otherwise cost seconds each time a chain is checked.
constexpr std::size_t kMostNotUsed = 1000;
constexpr std::size_t kMostUsed = 1000;
// The bytes given to decodes may reach twice the bytes read and this much:
// a DER object that runs past a BEGIN is decoded whole, and where it turns
// out to be no object its bytes are read again.
constexpr std::size_t kDecodeAllowance = 1 << 20;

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
                const std::size_t end = std::min(m_bytes.find_first_not_of(kSpace, at), m_bytes.size());
                Look(end - at);
                at = end;
                continue;
            }
            if (const auto bound = BoundReached()) {
                m_contents.notRead = Stretch(at, m_bytes.size()) + " is not read: " + *bound;
                break;
            }
            if (m_bytes.substr(at).starts_with(kPemBegin)) {
                at = PemBlock(at);
                continue;
            }
            DerStretch der = DerCrl(at);
            if (der.overBudget) {
                m_contents.notRead = Stretch(at, m_bytes.size()) + " is not read: decoding it would take the bytes " +
                    "given to decodes past " + std::to_string(DecodeBudget()) + ", twice the bytes and 1 MiB";
                break;
            }
            if (der.crl) {
                Take(std::move(der.crl), [&] { return "the CRL" + Where(at, der.size); });
                at += der.size;
            } else if (const Line line = LineAt(at); line.size > 0) {
                if (!line.text) {
                    Name([&] { return "the line" + Where(at, line.size) + " is not text"; });
                }
                // A line of text that starts like a CRL but is none is a part
                // too: its decode counts towards the bound.
                m_passedOver += line.text && der.decoded ? 1 : 0;
                at += line.size;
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
    unsigned char Byte(std::size_t i) const { return static_cast<unsigned char>(m_bytes[i]); }

    void Look(std::size_t bytes) { m_contents.work.bytesLookedAt += bytes; }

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
        if (m_contents.notUsed.size() + m_contents.moreNotUsed + m_passedOver >= kMostNotUsed) {
            return std::to_string(kMostNotUsed) + " parts before it are not used";
        }
        if (m_contents.crls.size() >= kMostUsed) {
            return std::to_string(kMostUsed) + " CRLs before it are used";
        }
        return std::nullopt;
    }

    std::size_t DecodeBudget() const { return 2 * m_bytes.size() + kDecodeAllowance; }

    // The offset of `text` in [from, to), or npos.
    std::size_t Find(std::string_view text, std::size_t from, std::size_t to)
    {
        if (from >= to) {
            return std::string_view::npos;
        }
        const void* found = memmem(m_bytes.data() + from, to - from, text.data(), text.size());
        const std::size_t at = found ? static_cast<const char*>(found) - m_bytes.data() : std::string_view::npos;
        Look((found ? at + text.size() : to) - from);
        return at;
    }

    // The offset of the first BEGIN line from `from` on, or the end. The
    // last answer is kept: asked again from before it, it still holds.
    std::size_t NextBegin(std::size_t from)
    {
        if (from < m_searchedFrom || from > m_nextBegin) {
            m_searchedFrom = from;
            m_nextBegin = std::min(Find(kPemBegin, from, m_bytes.size()), m_bytes.size());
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
        const unsigned char lead = Byte(at);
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
        if (m_bytes.size() - at < length || Byte(at + 1) < low || Byte(at + 1) > high) {
            return 0;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (Byte(at + i) < 0x80 || Byte(at + i) > 0xbf) {
                return 0;
            }
        }
        return length;
    }

    struct Line {
        // Its bytes, with its line end; 0 where there is no line.
        std::size_t size = 0;
        bool text = false;
    };

    // The line at `at`, up to its line end or a BEGIN: of text, or of
    // other bytes from 0x20 up, tab or CR; none where a lower byte or the
    // end comes first. Lines of text that follow a line of text go with it,
    // up to one that starts as a DER object (a CRL is tried there) or is not
    // text: nothing else can start there. A scan that found no line is kept,
    // so that the stretches read inside its bytes afterwards do not scan
    // them again.
    Line LineAt(std::size_t at)
    {
        if (at >= m_noLineFrom && at < m_noLineTo) {
            return {};
        }
        bool text = true;
        // Where the line being scanned starts; past `at`, every line before
        // it is text.
        std::size_t line = at;
        const auto lines = [&](std::size_t end, bool endText) {
            Look(end - at);
            return Line{end - at, endText};
        };
        for (std::size_t i = at, character = 0; i < m_bytes.size(); i += character) {
            const unsigned char c = Byte(i);
            if (c == '-' && m_bytes.substr(i).starts_with(kPemBegin)) {
                return lines(i, text);
            }
            if (c == '\n') {
                if (!text || i + 1 == m_bytes.size() || Byte(i + 1) == kSequence) {
                    return lines(i + 1, text);
                }
                line = i + 1;
                character = 1;
                continue;
            }
            character = c < 0x20 && c != '\t' && c != '\r' ? 0 : text ? TextCharacter(i) : 1;
            if (character == 0 && line > at) {
                return lines(line, true);
            }
            if (character == 0 && (c >= 0x20 || c == '\t' || c == '\r')) {
                text = false;
                character = 1;
            } else if (character == 0) {
                m_noLineFrom = at;
                m_noLineTo = i;
                Look(i + 1 - at);
                return {};
            }
        }
        if (line > at) {
            return lines(line, true);
        }
        Look(m_bytes.size() - at);
        m_noLineFrom = at;
        m_noLineTo = m_bytes.size();
        return {};
    }

    // An element's header, as the library reads one.
    struct Header {
        // Where its contents start.
        std::size_t contents = 0;
        // Their length; none for an indefinite length.
        std::optional<std::size_t> length;
    };

    // The header of the element at `at`, whose contents must end by `limit`:
    // a definite length in any number of octets (leading zeros are skipped),
    // or, for a constructed element, an indefinite one. None where the
    // library refuses it.
    std::optional<Header> HeaderAt(std::size_t at, std::size_t limit)
    {
        if (limit - at < 2) {
            return std::nullopt;
        }
        Header header{at + 2, Byte(at + 1)};
        Look(2);
        if (Byte(at + 1) == kIndefinite) {
            if (!(Byte(at) & kConstructed)) {
                return std::nullopt;
            }
            header.length.reset();
            return header;
        }
        if (Byte(at + 1) & 0x80) {
            std::size_t octets = Byte(at + 1) & 0x7f;
            if (octets > limit - header.contents) {
                return std::nullopt;
            }
            Look(octets);
            for (; octets > 0 && Byte(header.contents) == 0; --octets) {
                ++header.contents;
            }
            if (octets > sizeof(long)) {
                return std::nullopt;
            }
            std::size_t length = 0;
            for (; octets > 0; --octets) {
                length = length << 8 | Byte(header.contents++);
            }
            if (length > LONG_MAX) {
                return std::nullopt;
            }
            header.length = length;
        }
        if (*header.length > limit - header.contents) {
            return std::nullopt;
        }
        return header;
    }

    // Whether the contents [from, to) of a SEQUENCE have the outline of a
    // signed object, as a CRL and a certificate have: a SEQUENCE, a
    // SEQUENCE and a BIT STRING (constructed too, as BER allows), which fill
    // them; with an indefinite length (indefinite), then its end of
    // contents, by `to`. The first SEQUENCE (what is signed) starts with a
    // version or serial number (an INTEGER), a CRL's signature algorithm (a
    // SEQUENCE) or a certificate's version ([0]). Only what the library
    // refuses as well is refused: what this does not read (a high tag
    // number, an indefinite length inside) it leaves to the decode.
    bool MayBeSigned(std::size_t from, std::size_t to, bool indefinite)
    {
        static constexpr unsigned char kTags[][2] = {
            {kSequence, kSequence}, {kSequence, kSequence}, {kBitString, kBitString | kConstructed}};
        std::size_t at = from;
        for (const auto& tags : kTags) {
            if (at >= to) {
                return false;
            }
            const unsigned char tag = Byte(at);
            if ((tag & kHighTagNumber) == kHighTagNumber) {
                return true;
            }
            if (tag != tags[0] && tag != tags[1]) {
                return false;
            }
            const auto header = HeaderAt(at, to);
            if (!header) {
                return false;
            }
            if (&tags == &kTags[0]) {
                const std::size_t signedEnd = header->length ? header->contents + *header->length : to;
                if (header->contents >= signedEnd) {
                    return false;
                }
                const unsigned char first = Byte(header->contents);
                Look(1);
                if ((first & kHighTagNumber) != kHighTagNumber && first != kInteger && first != kSequence &&
                    first != kCertificateVersion) {
                    return false;
                }
            }
            if (!header->length) {
                return true;
            }
            at = header->contents + *header->length;
        }
        if (!indefinite) {
            return at == to;
        }
        Look(2);
        return to - at >= 2 && Byte(at) == 0 && Byte(at + 1) == 0;
    }

    // Whether a DER object that runs over the BEGIN at `begin` to
    // `objectEnd` is cut by a real PEM block: one whose END line stands at or
    // past the object's end, not BEGIN text the object holds in its own
    // bytes. Only the last BEGIN before the object's end can be that block's:
    // each block's END line is looked for up to the next BEGIN.
    bool BlockIsReal(std::size_t begin, std::size_t objectEnd)
    {
        std::size_t from = begin + kPemBegin.size();
        for (std::size_t next = NextBegin(from); next < objectEnd; next = NextBegin(from)) {
            from = next + kPemBegin.size();
        }
        const std::size_t endLine = Find(kPemEnd, from, NextBegin(from));
        return endLine != std::string_view::npos && endLine >= objectEnd;
    }

    struct DerStretch {
        // The CRL read there, if any.
        Ssl::Crl crl;
        // The bytes of the CRL, or of a SEQUENCE with a definite length that
        // is read as an object: one that ends before the next BEGIN, or a
        // certificate that decodes whole past it; 0 when there is neither.
        std::size_t size = 0;
        // A decode was tried.
        bool decoded = false;
        // The decode would take the bytes given to decodes past the budget.
        bool overBudget = false;
    };

    // Gives the `size` bytes at `at` to decode(), which answers the object
    // read and moves its pointer past it; answers the object where it used
    // `size` bytes whole (or any, when `whole` is false), with the bytes
    // used. Charges the `size` bytes given (or those used, when the decode
    // reads an object and `whole` is false) to the budget.
    template <typename Object, typename Decoder>
    std::pair<Object, std::size_t> Decode(std::size_t at, std::size_t size, bool whole, const Decoder& decode)
    {
        const auto* const start = reinterpret_cast<const unsigned char*>(m_bytes.data() + at);
        const unsigned char* end = start;
        Object object(decode(&end, static_cast<long>(size)));
        const auto used = static_cast<std::size_t>(end - start);
        ++m_contents.work.decodes;
        const std::size_t charged = object && !whole ? used : size;
        m_decoded += charged;
        Look(charged);
        if (!object || (whole && used != size)) {
            return {nullptr, 0};
        }
        return {std::move(object), used};
    }

    bool Affords(std::size_t bytes) const { return m_decoded + bytes <= DecodeBudget(); }

    static DerStretch OverBudget()
    {
        DerStretch stretch;
        stretch.overBudget = true;
        return stretch;
    }

    // The CRL at `at`, as the library reads it (DER, or BER with definite or
    // indefinite lengths); else the length of the SEQUENCE there, when it is
    // read as an object (see DerStretch).
    DerStretch DerCrl(std::size_t at)
    {
        if (Byte(at) != kSequence) {
            return {};
        }
        const auto header = HeaderAt(at, m_bytes.size());
        if (!header) {
            return {};
        }
        const std::size_t next = NextBegin(at);
        if (!header->length) {
            // Up to the next BEGIN: the library finds the end of contents.
            if (!MayBeSigned(header->contents, next, true)) {
                return {};
            }
            if (!Affords(next - at)) {
                return OverBudget();
            }
            auto [crl, used] = Decode<Ssl::Crl>(at, next - at, false,
                [](const unsigned char** in, long length) { return d2i_X509_CRL(nullptr, in, length); });
            return {std::move(crl), used, true};
        }
        const std::size_t size = header->contents + *header->length - at;
        const bool pastBegin = size > next - at;
        if (!MayBeSigned(header->contents, at + size, false)) {
            return {nullptr, pastBegin ? 0 : size};
        }
        if (!Affords(size)) {
            return OverBudget();
        }
        Ssl::Crl crl = Decode<Ssl::Crl>(at, size, true, [](const unsigned char** in, long length) {
            return d2i_X509_CRL(nullptr, in, length);
        }).first;
        if (!pastBegin) {
            return {std::move(crl), size, true};
        }
        // Past a BEGIN only a CRL or a certificate that decodes whole is an
        // object, and only where no real block cuts it.
        if (!crl) {
            if (!Affords(size)) {
                return OverBudget();
            }
            struct X509Free {
                void operator()(X509* x509) const { X509_free(x509); }
            };
            const bool certificate =
                Decode<std::unique_ptr<X509, X509Free>>(at, size, true, [](const unsigned char** in, long length) {
                    return d2i_X509(nullptr, in, length);
                }).first != nullptr;
            if (!certificate) {
                return {nullptr, 0, true};
            }
        }
        if (BlockIsReal(next, at + size)) {
            return {nullptr, 0, true};
        }
        return {std::move(crl), size, true};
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
        const std::size_t endLine = Find(kPemEnd, at + kPemBegin.size(), next);
        if (endLine == std::string_view::npos) {
            name("has no END line");
            return next;
        }
        const std::size_t lineEnd = std::min(Find("\n", endLine, next), next);
        const std::size_t dashes = Find(kDashes, endLine + kPemEnd.size(), lineEnd);
        const std::size_t blockEnd = dashes == std::string_view::npos ? lineEnd : dashes + kDashes.size();

        Ssl::Bio bio = Ssl::MemoryReader(m_bytes.substr(at, blockEnd - at));
        char* label = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        ++m_contents.work.decodes;
        Look(blockEnd - at);
        if (PEM_read_bio(bio.get(), &label, &header, &data, &length) != 1) {
            name("does not decode");
        } else if (std::strcmp(label, PEM_STRING_X509_CRL) == 0) {
            const unsigned char* crlEnd = data;
            Ssl::Crl crl(d2i_X509_CRL(nullptr, &crlEnd, length));
            Look(static_cast<std::size_t>(length));
            if (!crl) {
                name("does not decode");
            } else {
                if (crlEnd != data + length) {
                    name("holds " + std::to_string(data + length - crlEnd) + " bytes after its CRL");
                }
                Take(std::move(crl), [&] { return Describe(at, number); });
            }
        } else {
            ++m_passedOver;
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
    // Parts not used that are not named: blocks of other kinds, and lines
    // whose decode as a CRL failed.
    std::size_t m_passedOver = 0;
    // The bytes given to decodes.
    std::size_t m_decoded = 0;
    // The last search for a BEGIN: from where, and what it found.
    std::size_t m_searchedFrom = std::string_view::npos;
    std::size_t m_nextBegin = 0;
    // Bytes that hold no line end, before a byte below 0x20 or the end.
    std::size_t m_noLineFrom = 0;
    std::size_t m_noLineTo = 0;
};

}  // namespace

CrlFileContents ReadCrlFile(std::string_view bytes)
{
    return Reader(bytes).Read();
}

}  // namespace Platform::CodeSigning
