#include "platform/CodeSigning/DerOutline.h"

#include <algorithm>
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

// A header as the readers hold it: a DerHeader with its length's kind
// apart, so that a walk copies no optional.
struct Head {
    DerClass tagClass = DerClass::Universal;
    bool constructed = false;
    bool definite = false;
    long tag = 0;
    std::size_t size = 0;
    std::size_t length = 0;

    bool Is(DerClass expectedClass, long expectedTag) const { return tagClass == expectedClass && tag == expectedTag; }
};

// Reads a header in any form the library reads.
bool ReadAnyHead(std::string_view bytes, Head& header)
{
    // The same steps, and the same limits, as the library's reading.
    std::size_t left = bytes.size();
    if (left == 0) {
        return false;
    }
    const unsigned char first = At(bytes, 0);
    header.constructed = first & kConstructedBit;
    header.tagClass = static_cast<DerClass>(first & kClassBits);
    std::size_t at = 1;
    if ((first & kLowTagBits) == kLowTagBits) {
        if (--left == 0) {
            return false;
        }
        long tag = 0;
        while (At(bytes, at) & 0x80) {
            tag = tag << 7 | (At(bytes, at++) & 0x7f);
            if (--left == 0 || tag > (INT_MAX >> 7)) {
                return false;
            }
        }
        header.tag = tag << 7 | (At(bytes, at++) & 0x7f);
    } else {
        header.tag = first & kLowTagBits;
    }
    if (--left == 0) {
        return false;
    }
    // The length: left counts the octets from the first length octet on.
    const unsigned char lengthOctet = At(bytes, at++);
    --left;
    if (lengthOctet == kIndefinite) {
        if (!header.constructed) {
            return false;
        }
        header.size = at;
        header.definite = false;
        return true;
    }
    std::size_t length = lengthOctet;
    if (lengthOctet & kLongFormBit) {
        std::size_t octets = lengthOctet & 0x7f;
        // The library asks for one octet more than the length's.
        if (left < octets + 1) {
            return false;
        }
        for (; octets > 0 && At(bytes, at) == 0; --octets) {
            ++at;
        }
        if (octets > sizeof(long)) {
            return false;
        }
        length = 0;
        for (; octets > 0; --octets) {
            length = length << 8 | At(bytes, at++);
        }
        if (length > static_cast<std::size_t>(LONG_MAX)) {
            return false;
        }
    }
    if (length > bytes.size() - at) {
        return false;
    }
    header.size = at;
    header.length = length;
    header.definite = true;
    return true;
}

// Reads the header at `p`, of which `left` bytes may be read: the common
// forms (a low tag number, a definite length in at most four octets, the
// first not zero) here, the others by ReadAnyHead.
[[gnu::always_inline]] inline bool ReadHead(const unsigned char* p, std::size_t left, Head& header)
{
    if (left < 2 || (p[0] & kLowTagBits) == kLowTagBits || p[1] == kIndefinite) {
        return ReadAnyHead({reinterpret_cast<const char*>(p), left}, header);
    }
    std::size_t octets = 0;
    std::size_t length = p[1];
    if (p[1] & kLongFormBit) {
        octets = p[1] & 0x7f;
        // The library asks for one octet more than the length's.
        if (octets > 4 || left < octets + 3 || p[2] == 0) {
            return ReadAnyHead({reinterpret_cast<const char*>(p), left}, header);
        }
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) {
            length = length << 8 | p[2 + i];
        }
    }
    header.size = 2 + octets;
    if (length > left - header.size) {
        return false;
    }
    header.tagClass = static_cast<DerClass>(p[0] & kClassBits);
    header.constructed = p[0] & kConstructedBit;
    header.definite = true;
    header.tag = p[0] & kLowTagBits;
    header.length = length;
    return true;
}

// The octets a reading of the header at `p`, of which `left` bytes may be
// read, examines before it fails: the tag's (the library reads every octet
// of a tag number in the high form while its top bit is set), the first
// length octet, and the octets that octet says the length has; at most
// those there are.
std::size_t FailedHeaderExtent(const unsigned char* p, std::size_t left)
{
    std::size_t octets = 1;
    if (left > 0 && (p[0] & kLowTagBits) == kLowTagBits) {
        while (octets < left && (p[octets] & 0x80)) {
            ++octets;
        }
        ++octets;
    }
    if (octets < left && (p[octets] & kLongFormBit)) {
        octets += p[octets] & 0x7f;
    }
    return std::min(octets + 1, left);
}

// Whether the element at `p`, of `left` bytes at most, has a tag of the low
// tag number form and a length in one octet, and fits.
[[gnu::always_inline]] inline bool IsShort(const unsigned char* p, std::size_t left)
{
    return left >= 2 && (p[0] & kLowTagBits) != kLowTagBits && p[1] < kLongFormBit && p[1] <= left - 2;
}

// Whether the element at `p`, short as IsShort tells, is plain: a primitive
// one whose contents the walk does not read (not an OCTET STRING, a
// SEQUENCE or a SET).
[[gnu::always_inline]] inline bool IsPlain(const unsigned char* p)
{
    const unsigned char tag = p[0];
    return (tag & kConstructedBit) == 0 && tag != kDerOctetString && tag != kDerSequence && tag != kDerSet;
}

// Walks an element a header at a time; see OutlineDer.
class Walker {
public:
    explicit Walker(std::string_view bytes)
        : m_bytes(reinterpret_cast<const unsigned char*>(bytes.data())), m_size(bytes.size())
    {
    }

    DerOutline Walk()
    {
        DerOutline outline;
        // The elements open, outermost first: constructed ones, and the
        // primitive ones whose contents are walked as elements too.
        std::array<Open, kDerMostDepth> open;
        std::size_t depth = 0;
        std::size_t at = 0;
        Head header;
        const auto done = [&](std::optional<std::size_t> size, std::size_t walked) {
            outline.size = size;
            outline.walked = walked;
            return outline;
        };
        for (;;) {
            // Close the elements whose contents end here: a definite one at
            // its end, an indefinite one at its end of contents (two zero
            // octets).
            while (depth > 0) {
                const Open& top = open[depth - 1];
                if (!top.indefinite) {
                    if (at != top.limit) {
                        break;
                    }
                } else if (top.limit - at >= 2 && m_bytes[at] == 0 && m_bytes[at + 1] == 0) {
                    at += 2;
                } else {
                    break;
                }
                --depth;
            }
            if (depth == 0 && at > 0) {
                return done(at, at);
            }
            if (depth > 0 && !open[depth - 1].indefinite) {
                const std::size_t before = outline.elements;
                at = PassPlainRun(at, open[depth - 1].limit, depth < kDerMostDepth, outline.elements);
                outline.extensionElements += open[depth - 1].extension ? outline.elements - before : 0;
                if (at == open[depth - 1].limit) {
                    continue;
                }
            }
            const std::size_t limit = depth == 0 ? m_size : open[depth - 1].limit;
            if (!ReadHead(m_bytes + at, limit - at, header)) {
                // The element open here does not nest: it is passed over by
                // its length, or by the definite length of the first element
                // around it that has one.
                const std::size_t examined = at + FailedHeaderExtent(m_bytes + at, limit - at);
                while (depth > 0 && open[depth - 1].indefinite) {
                    --depth;
                }
                if (depth == 0) {
                    return done(std::nullopt, examined);
                }
                at = open[--depth].limit;
                continue;
            }
            ++outline.elements;
            const bool extension = depth > 0 && open[depth - 1].extension;
            outline.extensionElements += extension ? 1 : 0;
            const std::size_t contents = at + header.size;
            const bool held = depth > 0 && open[depth - 1].held;
            if (header.constructed) {
                if (depth == kDerMostDepth) {
                    // Too deep to follow: passed over by its length, where
                    // it has one.
                    if (!header.definite) {
                        return done(std::nullopt, contents);
                    }
                    at = contents + header.length;
                    continue;
                }
                const std::size_t end = header.definite ? contents + header.length : limit;
                const bool decoded = (depth > 0 && open[depth - 1].decoded) ||
                    (!held && header.Is(DerClass::Universal, kDerSequence) && StartsWithADecodedKind(contents, end));
                open[depth++] = {end, !header.definite, decoded, held, extension};
                at = contents;
                continue;
            }
            // The library decodes a SEQUENCE OF or SET OF in the primitive
            // form as the constructed one, and the value of an extension it
            // decodes from its OCTET STRING: what they hold is walked as the
            // elements it makes (but no OCTET STRING in it).
            const bool value =
                !held && depth > 0 && open[depth - 1].decoded && header.Is(DerClass::Universal, kDerOctetString);
            const bool holds =
                value || header.Is(DerClass::Universal, kDerSequence) || header.Is(DerClass::Universal, kDerSet);
            if (holds && depth < kDerMostDepth && header.length > 0) {
                open[depth++] = {contents + header.length, false, false, true, extension || value};
                at = contents;
                continue;
            }
            outline.longValueBytes += header.length >= 128 ? header.length : 0;
            at = contents + header.length;
            if (depth == 0) {
                return done(at, at);
            }
        }
    }

private:
    struct Open {
        // Where its contents end, for a definite length; for an indefinite
        // one, the end its end of contents must come by.
        std::size_t limit;
        bool indefinite;
        // It is, or is in, an extension of a kind the library decodes when
        // it reads a CRL (StartsWithADecodedKind).
        bool decoded;
        // It is, or is in, a primitive element whose contents are walked.
        bool held;
        // It is, or is in, the value of an extension the library decodes.
        bool extension;
    };

    // Whether the contents at `at` (up to `limit`) start with the OBJECT
    // IDENTIFIER of an extension whose value the library decodes when it
    // reads a CRL, building a structure for each of its elements: the
    // issuing distribution point and the authority key identifier of a CRL,
    // the certificate issuer of an entry. Those of any other extension (a
    // CRL number, a reason, a private one) are not counted: the library
    // keeps such a value as one OCTET STRING, or holds a single element of
    // it.
    bool StartsWithADecodedKind(std::size_t at, std::size_t limit) const
    {
        // An OBJECT IDENTIFIER's tag: in the low tag number form, or in the
        // high one, which the library takes too.
        if (at >= limit || (m_bytes[at] != 0x06 && m_bytes[at] != 0x1f)) {
            return false;
        }
        Head oid;
        if (!ReadHead(m_bytes + at, limit - at, oid) || !oid.definite || oid.constructed ||
            !oid.Is(DerClass::Universal, kDerObjectIdentifier) || oid.length != 3) {
            return false;
        }
        // 2.5.29.28, 2.5.29.35 and 2.5.29.29.
        const unsigned char* arcs = m_bytes + at + oid.size;
        return arcs[0] == 0x55 && arcs[1] == 0x1d && (arcs[2] == 0x1c || arcs[2] == 0x23 || arcs[2] == 0x1d);
    }

    // Passes the run of plain elements from `at` by `end` (a definite
    // length's), and, where `nest`, of short constructed elements that hold
    // only plain ones (a CRL's entries): read as the steps of Walk read
    // them, in a loop of their own, as they are most of a CRL. Answers where
    // the run ends; counts its elements.
    std::size_t PassPlainRun(std::size_t at, std::size_t end, bool nest, std::size_t& elements) const
    {
        while (IsShort(m_bytes + at, end - at)) {
            const std::size_t elementEnd = at + 2 + m_bytes[at + 1];
            if (IsPlain(m_bytes + at)) {
                ++elements;
            } else if ((m_bytes[at] & kConstructedBit) && nest) {
                std::size_t held = 0;
                for (std::size_t inner = at + 2; inner != elementEnd; inner += 2 + m_bytes[inner + 1], ++held) {
                    if (!IsShort(m_bytes + inner, elementEnd - inner) || !IsPlain(m_bytes + inner)) {
                        return at;
                    }
                }
                elements += 1 + held;
            } else {
                return at;
            }
            at = elementEnd;
        }
        return at;
    }

    const unsigned char* m_bytes;
    std::size_t m_size;
};

}  // namespace

std::optional<DerHeader> ReadDerHeader(std::string_view bytes)
{
    Head head;
    if (!ReadHead(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), head)) {
        return std::nullopt;
    }
    DerHeader header;
    header.tagClass = head.tagClass;
    header.constructed = head.constructed;
    header.tag = head.tag;
    header.size = head.size;
    if (head.definite) {
        header.length = head.length;
    }
    return header;
}

DerOutline OutlineDer(std::string_view bytes)
{
    return Walker(bytes).Walk();
}

}  // namespace Platform::CodeSigning
