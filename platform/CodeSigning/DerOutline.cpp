#include "platform/CodeSigning/DerOutline.h"

#include <array>
#include <climits>

namespace Platform::CodeSigning {

namespace {

constexpr unsigned char kConstructedBit = 0x20;
constexpr unsigned char kClassBits = 0xc0;
constexpr unsigned char kLowTagBits = 0x1f;
constexpr unsigned char kLongFormBit = 0x80;
// The length octet of an indefinite length.
constexpr unsigned char kIndefinite = 0x80;

unsigned char At(std::string_view bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

// Walks the elements of `bytes` one header at a time, each byte of a header
// read once. `sequence` reads `bytes` as elements that fill it, else as one
// element; `speculative` counts the elements an OCTET STRING holds but
// looks no further into them.
class Walker {
public:
    Walker(std::string_view bytes, bool sequence, bool speculative) : m_bytes(bytes), m_speculative(speculative)
    {
        if (sequence) {
            m_open.push_back({bytes.size(), false, bytes.size()});
        }
    }

    DerOutline Walk() &&
    {
        m_outline.nests = true;
        for (;;) {
            CloseWhatEndsHere();
            if (m_open.empty() && m_at > 0) {
                m_outline.size = m_at;
                return m_outline;
            }
            const std::size_t limit = m_open.empty() ? m_bytes.size() : m_open.back().limit;
            const auto header = HeaderAt(m_at, limit);
            if (!header) {
                if (!SkipWhatDoesNotNest()) {
                    return m_outline;
                }
                continue;
            }
            ++m_outline.elements;
            m_outline.looked += header->size;
            const std::size_t contents = m_at + header->size;
            const bool inner = m_speculative || !m_open.empty();
            if (inner && header->constructed && header->Is(DerClass::Universal, kDerSequence) &&
                MayStartASequence(contents) &&
                HasCrlOutline(m_bytes.substr(m_at, limit - m_at),
                    header->length ? header->size + *header->length : limit - m_at)) {
                m_outline.holdsCrlOutline = true;
            }
            if (header->constructed && m_open.size() < kDerMostDepth) {
                const std::size_t end = header->length ? contents + *header->length : limit;
                m_open.push_back({end, !header->length, end});
                m_at = contents;
            } else if (header->constructed && !header->length) {
                // Too deep, with no length to pass over it by.
                m_outline.nests = false;
                return m_outline;
            } else {
                m_outline.nests = m_outline.nests && !header->constructed;
                if (!m_speculative && !header->constructed && header->Is(DerClass::Universal, kDerOctetString)) {
                    const DerOutline held = Walker(m_bytes.substr(contents, *header->length), true, true).Walk();
                    m_outline.elements += held.elements;
                    m_outline.holdsCrlOutline = m_outline.holdsCrlOutline || held.holdsCrlOutline;
                }
                m_at = contents + *header->length;
            }
            if (m_open.empty()) {
                m_outline.size = m_at;
                return m_outline;
            }
        }
    }

private:
    // The header at `at` whose contents end by `limit`, as ReadDerHeader
    // reads it; the common forms (a low tag number, a length in at most four
    // octets with no leading zero) read here, the others there.
    std::optional<DerHeader> HeaderAt(std::size_t at, std::size_t limit) const
    {
        const std::size_t left = limit - at;
        const auto* const p = reinterpret_cast<const unsigned char*>(m_bytes.data()) + at;
        if (left < 2 || (p[0] & kLowTagBits) == kLowTagBits) {
            return ReadDerHeader(m_bytes.substr(at, left));
        }
        std::size_t octets = 0;
        std::size_t length = p[1];
        if (p[1] & kLongFormBit) {
            octets = p[1] & 0x7f;
            // The library asks for one octet more than the length's.
            if (octets == 0 || octets > 4 || left < octets + 3 || p[2] == 0) {
                return ReadDerHeader(m_bytes.substr(at, left));
            }
            length = 0;
            for (std::size_t i = 0; i < octets; ++i) {
                length = length << 8 | p[2 + i];
            }
        }
        const std::size_t size = 2 + octets;
        if (length > left - size) {
            return std::nullopt;
        }
        DerHeader header;
        header.tagClass = static_cast<DerClass>(p[0] & kClassBits);
        header.constructed = p[0] & kConstructedBit;
        header.tag = p[0] & kLowTagBits;
        header.size = size;
        header.length = length;
        return header;
    }

    // Whether the contents at `at` may start with a SEQUENCE (in the low or
    // the high tag number form), as what is signed does.
    bool MayStartASequence(std::size_t at) const
    {
        return at < m_bytes.size() && (m_bytes[at] == '\x30' || m_bytes[at] == '\x3f');
    }

    struct Open {
        // Where its contents end, for a definite length; for an indefinite
        // one, the end its end of contents must come by.
        std::size_t end;
        bool indefinite;
        std::size_t limit;
    };

    // Closes the elements whose contents end here: a definite one at its
    // end, an indefinite one at its end of contents (two zero octets).
    void CloseWhatEndsHere()
    {
        while (!m_open.empty()) {
            const Open& top = m_open.back();
            if (top.indefinite && top.limit - m_at >= 2 && At(m_bytes, m_at) == 0 && At(m_bytes, m_at + 1) == 0) {
                m_outline.looked += 2;
                m_at += 2;
            } else if (top.indefinite || m_at != top.end) {
                return;
            }
            m_open.pop_back();
        }
    }

    // Where no header can be read, the element open here does not nest:
    // it is passed over by its length, or by the definite length of the
    // first element around it that has one. False where none has.
    bool SkipWhatDoesNotNest()
    {
        m_outline.nests = false;
        while (!m_open.empty()) {
            const Open top = m_open.back();
            m_open.pop_back();
            if (!top.indefinite) {
                m_at = top.end;
                return !m_open.empty() || m_at > 0;
            }
        }
        return false;
    }

    // The elements open, outermost first: at most kDerMostDepth, and the
    // bytes a sequence is read from. Held in place, as a walk is made for
    // each OCTET STRING.
    class OpenStack {
    public:
        bool empty() const { return m_size == 0; }
        std::size_t size() const { return m_size; }
        const Open& back() const { return m_open[m_size - 1]; }
        void push_back(const Open& open) { m_open[m_size++] = open; }
        void pop_back() { --m_size; }

    private:
        std::array<Open, kDerMostDepth + 1> m_open;
        std::size_t m_size = 0;
    };

    std::string_view m_bytes;
    bool m_speculative;
    OpenStack m_open;
    std::size_t m_at = 0;
    DerOutline m_outline;
};

// The header at the start of `bytes` and where its element ends, where its
// length is definite.
struct Element {
    DerHeader header;
    std::size_t end = 0;
};

std::optional<Element> DefiniteElement(std::string_view bytes)
{
    const auto header = ReadDerHeader(bytes);
    if (!header || !header->length) {
        return std::nullopt;
    }
    return Element{*header, header->size + *header->length};
}

}  // namespace

std::optional<DerHeader> ReadDerHeader(std::string_view bytes)
{
    // The same steps, and the same limits, as the library's reading.
    std::size_t left = bytes.size();
    if (left == 0) {
        return std::nullopt;
    }
    DerHeader header;
    const unsigned char first = At(bytes, 0);
    header.constructed = first & kConstructedBit;
    header.tagClass = static_cast<DerClass>(first & kClassBits);
    std::size_t at = 1;
    if ((first & kLowTagBits) == kLowTagBits) {
        if (--left == 0) {
            return std::nullopt;
        }
        long tag = 0;
        while (At(bytes, at) & 0x80) {
            tag = tag << 7 | (At(bytes, at++) & 0x7f);
            if (--left == 0 || tag > (INT_MAX >> 7)) {
                return std::nullopt;
            }
        }
        header.tag = tag << 7 | (At(bytes, at++) & 0x7f);
    } else {
        header.tag = first & kLowTagBits;
    }
    if (--left == 0) {
        return std::nullopt;
    }
    // The length: left counts the octets from the first length octet on.
    const unsigned char lengthOctet = At(bytes, at++);
    --left;
    if (lengthOctet == kIndefinite) {
        if (!header.constructed) {
            return std::nullopt;
        }
        header.size = at;
        return header;
    }
    std::size_t length = lengthOctet;
    if (lengthOctet & kLongFormBit) {
        std::size_t octets = lengthOctet & 0x7f;
        // The library asks for one octet more than the length's.
        if (left < octets + 1) {
            return std::nullopt;
        }
        for (; octets > 0 && At(bytes, at) == 0; --octets) {
            ++at;
        }
        if (octets > sizeof(long)) {
            return std::nullopt;
        }
        length = 0;
        for (; octets > 0; --octets) {
            length = length << 8 | At(bytes, at++);
        }
        if (length > static_cast<std::size_t>(LONG_MAX)) {
            return std::nullopt;
        }
    }
    if (length > bytes.size() - at) {
        return std::nullopt;
    }
    header.size = at;
    header.length = length;
    return header;
}

DerOutline OutlineDer(std::string_view bytes)
{
    return Walker(bytes, false, false).Walk();
}

bool HasCrlOutline(std::string_view bytes, std::size_t size)
{
    const auto outer = ReadDerHeader(bytes.substr(0, size));
    if (!outer || !outer->Is(DerClass::Universal, kDerSequence) || !outer->constructed) {
        return false;
    }
    // What is signed, then the algorithm and the signature.
    const std::string_view contents = bytes.substr(outer->size, size - outer->size);
    const auto toBeSigned = ReadDerHeader(contents);
    if (!toBeSigned || !toBeSigned->constructed || !toBeSigned->Is(DerClass::Universal, kDerSequence)) {
        return false;
    }
    const std::size_t signedEnd = toBeSigned->length ? toBeSigned->size + *toBeSigned->length : contents.size();
    // Its first fields: an optional version, the algorithm, the issuer and
    // the time it was issued.
    std::size_t at = toBeSigned->size;
    const auto field = [&]() -> std::optional<DerHeader> {
        return at < signedEnd ? ReadDerHeader(contents.substr(at, signedEnd - at)) : std::nullopt;
    };
    auto next = field();
    if (next && next->Is(DerClass::Universal, kDerInteger) && next->length) {
        at += next->size + *next->length;
        next = field();
    }
    for (int sequences = 0; sequences < 2; ++sequences) {
        if (!next || !next->constructed || !next->Is(DerClass::Universal, kDerSequence)) {
            return false;
        }
        if (!next->length) {
            // What an indefinite length holds is left to the decode.
            return true;
        }
        at += next->size + *next->length;
        next = field();
    }
    if (!next || !(next->Is(DerClass::Universal, kDerUtcTime) || next->Is(DerClass::Universal, kDerGeneralizedTime))) {
        return false;
    }
    if (!toBeSigned->length) {
        return true;
    }
    // After what is signed: the algorithm, then the signature.
    const auto algorithm = DefiniteElement(contents.substr(signedEnd));
    if (!algorithm) {
        return ReadDerHeader(contents.substr(signedEnd)).has_value();
    }
    if (!algorithm->header.constructed || !algorithm->header.Is(DerClass::Universal, kDerSequence)) {
        return false;
    }
    const auto signature = ReadDerHeader(contents.substr(signedEnd + algorithm->end));
    return signature && signature->Is(DerClass::Universal, kDerBitString);
}

}  // namespace Platform::CodeSigning
