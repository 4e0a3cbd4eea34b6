#include "platform/CodeSigning/DerOutline.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The walks of what a string or a primitive SEQUENCE OF holds that are kept
// (Walker::Held) are of this many bytes or more.
constexpr std::size_t kHeldKeptFrom = 256;

// What reading a header that is not there cost: the octets a reading
// examines before it fails (the tag's, the first length octet, and the
// octets that octet says the length has), at most those there are.
std::size_t FailedHeaderCost(const unsigned char* p, std::size_t left)
{
    std::size_t octets = 1;
    if (left > 0 && (p[0] & kLowTagBits) == kLowTagBits) {
        while (octets < left && octets < 8 && (p[octets] & 0x80)) {
            ++octets;
        }
        ++octets;
    }
    if (octets < left && (p[octets] & kLongFormBit)) {
        octets += p[octets] & 0x7f;
    }
    return std::min(octets + 1, left) + kDerHeaderCost;
}

// Reads the header at `p`, of which `left` bytes may be read, and counts
// what reading it cost into `looked`, found or not.
[[gnu::always_inline]] inline bool ReadCountedHead(
    const unsigned char* p, std::size_t left, Head& header, std::size_t& looked)
{
    if (ReadHead(p, left, header)) {
        looked += header.size + kDerHeaderCost;
        return true;
    }
    looked += FailedHeaderCost(p, left);
    return false;
}

// Whether the element at `p`, of `size` bytes, whose header `outer` is
// read, has a CRL's outline (see HasCrlOutline); counts what telling it
// cost into `looked`.
bool CrlOutlineAfter(const unsigned char* p, std::size_t size, const Head& outer, std::size_t& looked)
{
    if (!outer.constructed || !outer.Is(DerClass::Universal, kDerSequence)) {
        return false;
    }
    // What is signed, then the algorithm and the signature.
    const unsigned char* const contents = p + outer.size;
    const std::size_t contentsSize = size - outer.size;
    Head toBeSigned;
    if (!ReadCountedHead(contents, contentsSize, toBeSigned, looked) || !toBeSigned.constructed ||
        !toBeSigned.Is(DerClass::Universal, kDerSequence)) {
        return false;
    }
    const std::size_t signedEnd = toBeSigned.definite ? toBeSigned.size + toBeSigned.length : contentsSize;
    // Its first fields: an optional version, the algorithm, the issuer and
    // the time it was issued.
    std::size_t at = toBeSigned.size;
    Head next;
    const auto field = [&] [[gnu::always_inline]] {
        return at < signedEnd && ReadCountedHead(contents + at, signedEnd - at, next, looked);
    };
    bool found = field();
    if (found && next.Is(DerClass::Universal, kDerInteger) && next.definite) {
        at += next.size + next.length;
        found = field();
    }
    // The algorithm is a constructed SEQUENCE; the issuer's Name, a
    // SEQUENCE OF, is decoded by the library in the primitive form too.
    for (const bool mayBePrimitive : {false, true}) {
        if (!found || !(next.constructed || mayBePrimitive) || !next.Is(DerClass::Universal, kDerSequence)) {
            return false;
        }
        if (!next.definite) {
            // What an indefinite length holds is left to the decode.
            return true;
        }
        at += next.size + next.length;
        found = field();
    }
    if (!found || !(next.Is(DerClass::Universal, kDerUtcTime) || next.Is(DerClass::Universal, kDerGeneralizedTime))) {
        return false;
    }
    if (!toBeSigned.definite) {
        return true;
    }
    // After what is signed: the algorithm, then the signature.
    Head algorithm;
    if (!ReadCountedHead(contents + signedEnd, contentsSize - signedEnd, algorithm, looked)) {
        return false;
    }
    if (!algorithm.definite) {
        return true;
    }
    if (!algorithm.constructed || !algorithm.Is(DerClass::Universal, kDerSequence)) {
        return false;
    }
    const std::size_t signatureAt = signedEnd + algorithm.size + algorithm.length;
    Head signature;
    return ReadCountedHead(contents + signatureAt, contentsSize - signatureAt, signature, looked) &&
        signature.Is(DerClass::Universal, kDerBitString);
}

// Calls `visit` with each offset of `p`'s `size` bytes where a constructed
// SEQUENCE whose contents start with another may start, in order, until it
// answers true; answers whether it did. Those are the offsets that hold
// 0x3f (the high tag number form), and those that hold 0x30 followed by a
// long or indefinite length's first octet, or by one length octet and 0x30
// or 0x3f. `visit` tells them apart from the others it may be called with,
// which hold 0x30. Sixteen offsets are tried at a time where the processor
// can.
template <typename Visit>
[[gnu::always_inline]] inline bool EachSequenceStart(const unsigned char* p, std::size_t size, const Visit& visit)
{
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i sequence = _mm_set1_epi8(0x30);
    const __m128i highForm = _mm_set1_epi8(0x3f);
    const auto load = [p](std::size_t from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)); };
    for (; at + 18 <= size; at += 16) {
        const __m128i first = load(at);
        const __m128i third = load(at + 2);
        // The second octet's top bit is a long or indefinite length's.
        const __m128i sequenceStarts = _mm_and_si128(_mm_cmpeq_epi8(first, sequence),
            _mm_or_si128(load(at + 1), _mm_or_si128(_mm_cmpeq_epi8(third, sequence), _mm_cmpeq_epi8(third, highForm))));
        auto found =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(sequenceStarts, _mm_cmpeq_epi8(first, highForm))));
        for (; found != 0; found &= found - 1) {
            if (visit(at + static_cast<std::size_t>(__builtin_ctz(found)))) {
                return true;
            }
        }
    }
#endif
    for (; at < size; ++at) {
        if ((p[at] == 0x30 || p[at] == 0x3f) && visit(at)) {
            return true;
        }
    }
    return false;
}

// Walks the elements of `bytes` one header at a time, each byte of a header
// read once (but the header of an OBJECT IDENTIFIER that starts a SEQUENCE,
// read again for its kind). `sequence` reads `bytes` as elements that fill
// it, else as one element; `speculative` counts the elements a string or a
// primitive SEQUENCE OF holds, but looks into no OCTET STRING in them. A
// walk reads every header of a CRL before it is decoded, so its state is
// held in locals, and the most common elements are passed in a loop of
// their own. `held` keeps what the OCTET STRINGs and primitive SEQUENCE OFs
// walked hold.
class Walker {
public:
    Walker(std::string_view bytes, bool sequence, bool speculative, HeldOutlines* held, std::size_t nesting = 0)
        : m_bytes(reinterpret_cast<const unsigned char*>(bytes.data())),
          m_size(bytes.size()),
          m_sequence(sequence),
          m_speculative(speculative),
          m_nesting(nesting),
          m_held(held)
    {
    }

    DerOutline Walk() const
    {
        DerOutline outline;
        outline.nests = true;
        // The elements open, outermost first (with the bytes a sequence is
        // read from).
        std::array<Open, kDerMostDepth + 1> open;
        std::size_t depth = 0;
        if (m_sequence) {
            open[depth++] = {m_size, false, false};
        }
        std::size_t at = 0;
        std::size_t elements = 0;
        std::size_t looked = 0;
        Head header;
        const auto done = [&](std::optional<std::size_t> size) {
            outline.size = size;
            outline.elements += elements;
            outline.looked = looked;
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
                    looked += 2 + kDerHeaderCost;
                    at += 2;
                } else {
                    break;
                }
                --depth;
            }
            if (depth == 0 && at > 0) {
                return done(at);
            }
            if (depth > 0 && !open[depth - 1].indefinite) {
                const std::size_t from = at;
                at = PassPlainRun(at, open[depth - 1].limit, depth < kDerMostDepth, elements, looked);
                if (at != from) {
                    continue;
                }
            }
            const std::size_t limit = depth == 0 ? m_size : open[depth - 1].limit;
            if (!ReadHead(m_bytes + at, limit - at, header)) {
                // The element open here does not nest: it is passed over by
                // its length, or by the definite length of the first element
                // around it that has one.
                looked += FailedHeaderCost(m_bytes + at, limit - at);
                outline.nests = false;
                while (depth > 0 && open[depth - 1].indefinite) {
                    --depth;
                }
                if (depth == 0) {
                    return done(std::nullopt);
                }
                at = open[--depth].limit;
                if (depth == 0 && at == 0) {
                    return done(std::nullopt);
                }
                continue;
            }
            ++elements;
            looked += header.size + kDerHeaderCost;
            const std::size_t contents = at + header.size;
            if (header.constructed && (m_speculative || depth > 0) && MayStartASequence(contents) &&
                header.Is(DerClass::Universal, kDerSequence)) {
                const bool has = CrlOutlineAfter(
                    m_bytes + at, header.definite ? header.size + header.length : limit - at, header, looked);
                outline.holdsCrlOutline = outline.holdsCrlOutline || has;
            }
            if (header.constructed && depth < kDerMostDepth) {
                const std::size_t end = header.definite ? contents + header.length : limit;
                const bool decoded = (depth > 0 && open[depth - 1].decoded) ||
                    (!m_speculative && header.Is(DerClass::Universal, kDerSequence) &&
                        StartsWithADecodedKind(contents, end, looked));
                open[depth++] = {end, !header.definite, decoded};
                at = contents;
                continue;
            }
            if (header.constructed && !header.definite) {
                // Too deep, with no length to pass over it by.
                outline.nests = false;
                return done(std::nullopt);
            }
            outline.nests = outline.nests && !header.constructed;
            if (!header.constructed &&
                (header.Is(DerClass::Universal, kDerSequence) || header.Is(DerClass::Universal, kDerSet))) {
                // The library decodes a SEQUENCE OF or SET OF in the
                // primitive form as the constructed one: what it holds is
                // counted as the elements it makes.
                if (m_nesting < kDerMostDepth) {
                    outline.elements +=
                        Held({reinterpret_cast<const char*>(m_bytes) + contents, header.length}, looked).elements;
                }
            }
            if (!m_speculative && !header.constructed && header.Is(DerClass::Universal, kDerOctetString)) {
                // What it holds: a CRL's outline is looked for in any, but
                // its elements are counted only in the value of an
                // extension the library decodes.
                const HeldOutlines::Held held =
                    Held({reinterpret_cast<const char*>(m_bytes) + contents, header.length}, looked);
                if (depth > 0 && open[depth - 1].decoded) {
                    outline.elements += held.elements;
                }
                outline.holdsCrlOutline = outline.holdsCrlOutline || held.holdsCrlOutline;
            }
            at = contents + header.length;
            if (depth == 0) {
                return done(at);
            }
        }
    }

private:
    // What the OCTET STRING whose contents are `contents` holds: kept from an
    // earlier walk where there was one, else walked (and its cost counted).
    // Only walks of kHeldKeptFrom bytes or more are kept: a shorter one
    // costs little more to walk again than to look up, and keeping each
    // would take memory many times the bytes of a file of small strings.
    HeldOutlines::Held Held(std::string_view contents, std::size_t& looked) const
    {
        HeldOutlines* const memo = contents.size() >= kHeldKeptFrom ? m_held : nullptr;
        if (const HeldOutlines::Held* kept = memo ? memo->Find(contents) : nullptr) {
            looked += kDerHeaderCost;
            return *kept;
        }
        const DerOutline walked = Walker(contents, true, true, m_held, m_nesting + 1).Walk();
        looked += walked.looked;
        const HeldOutlines::Held held{walked.elements, walked.holdsCrlOutline};
        if (memo) {
            memo->Keep(contents, held);
        }
        return held;
    }

    struct Open {
        // Where its contents end, for a definite length; for an indefinite
        // one, the end its end of contents must come by.
        std::size_t limit;
        bool indefinite;
        // It is, or is in, an extension of a kind the library decodes when
        // it reads a CRL (StartsWithADecodedKind).
        bool decoded;
    };

    // Whether the contents at `at` (up to `limit`) start with the OBJECT
    // IDENTIFIER of an extension whose value the library decodes when it
    // reads a CRL, building a structure for each of its elements: the
    // issuing distribution point and the authority key identifier of a CRL,
    // the certificate issuer of an entry. Their values' elements are
    // counted; those of any other extension (a CRL number, a reason, a
    // private one) are not: the library keeps such a value as one OCTET
    // STRING, or holds a single element of it. Counts the header octets
    // read into `looked`.
    bool StartsWithADecodedKind(std::size_t at, std::size_t limit, std::size_t& looked) const
    {
        // An OBJECT IDENTIFIER's tag: in the low tag number form, or in the
        // high one, which the library takes too.
        if (at >= limit || (m_bytes[at] != 0x06 && m_bytes[at] != 0x1f)) {
            return false;
        }
        Head oid;
        if (!ReadHead(m_bytes + at, limit - at, oid)) {
            looked += FailedHeaderCost(m_bytes + at, limit - at);
            return false;
        }
        looked += oid.size + kDerHeaderCost;
        if (!oid.definite || oid.constructed || !oid.Is(DerClass::Universal, kDerObjectIdentifier) || oid.length != 3) {
            return false;
        }
        // 2.5.29.28, 2.5.29.35 and 2.5.29.29.
        looked += 3;
        const unsigned char* arcs = m_bytes + at + oid.size;
        return arcs[0] == 0x55 && arcs[1] == 0x1d && (arcs[2] == 0x1c || arcs[2] == 0x23 || arcs[2] == 0x1d);
    }

    // Whether the element at `at` has a tag of the low tag number form and a
    // length in one octet, and ends by `end`.
    [[gnu::always_inline]] bool IsShortAt(std::size_t at, std::size_t end) const
    {
        return end - at >= 2 && (m_bytes[at] & kLowTagBits) != kLowTagBits && m_bytes[at + 1] < kLongFormBit &&
            m_bytes[at + 1] <= end - at - 2;
    }

    // Whether the element at `at`, short as IsShortAt tells, is plain: a
    // primitive one, but an OCTET STRING (what it holds is outlined too).
    [[gnu::always_inline]] bool IsPlainAt(std::size_t at) const
    {
        return (m_bytes[at] & kConstructedBit) == 0 && m_bytes[at] != kDerOctetString;
    }

    // Passes the run of plain elements from `at` by `end` (a definite
    // length's), and, where `nest`, of short constructed elements that hold
    // only plain ones (a CRL's entries): read as the steps of Walk read
    // them. Answers where the run ends; counts its elements, and their
    // headers' octets (two each) as looked at.
    std::size_t PassPlainRun(
        std::size_t at, std::size_t end, bool nest, std::size_t& elements, std::size_t& looked) const
    {
        while (IsShortAt(at, end)) {
            const std::size_t elementEnd = at + 2 + m_bytes[at + 1];
            if (IsPlainAt(at)) {
                ++elements;
                looked += 2 + kDerHeaderCost;
            } else if ((m_bytes[at] & kConstructedBit) && nest) {
                std::size_t held = 0;
                for (std::size_t inner = at + 2; inner != elementEnd; inner += 2 + m_bytes[inner + 1], ++held) {
                    if (!IsShortAt(inner, elementEnd) || !IsPlainAt(inner)) {
                        return at;
                    }
                }
                elements += 1 + held;
                looked += (2 + kDerHeaderCost) * (1 + held);
            } else {
                return at;
            }
            at = elementEnd;
        }
        return at;
    }

    // Whether the contents at `at` may start with a SEQUENCE (in the low or
    // the high tag number form), as what is signed does.
    bool MayStartASequence(std::size_t at) const { return at < m_size && (m_bytes[at] == 0x30 || m_bytes[at] == 0x3f); }

    const unsigned char* m_bytes;
    std::size_t m_size;
    bool m_sequence;
    bool m_speculative;
    // The walks this one is made inside, for what a string or a primitive
    // SEQUENCE OF holds.
    std::size_t m_nesting;
    HeldOutlines* m_held;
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

std::size_t DerHeaderCost(std::string_view bytes, const std::optional<DerHeader>& header)
{
    return header ? header->size + kDerHeaderCost
                  : FailedHeaderCost(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

const HeldOutlines::Held* HeldOutlines::Find(std::string_view contents) const
{
    const auto kept = m_held.find({contents.data(), contents.size()});
    return kept == m_held.end() ? nullptr : &kept->second;
}

void HeldOutlines::Keep(std::string_view contents, const Held& held)
{
    m_held.insert_or_assign({contents.data(), contents.size()}, held);
}

std::size_t HeldOutlines::Hash::operator()(const Key& key) const
{
    return std::hash<const char*>()(key.data) * 31 + key.size;
}

DerOutline OutlineDer(std::string_view bytes, HeldOutlines& held)
{
    return Walker(bytes, false, false, &held).Walk();
}

DerOutline OutlineDer(std::string_view bytes)
{
    HeldOutlines held;
    return OutlineDer(bytes, held);
}

CrlOutlineCheck HasCrlOutline(std::string_view bytes, std::size_t size)
{
    CrlOutlineCheck check;
    const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
    Head outer;
    check.has = ReadCountedHead(p, size, outer, check.looked) && CrlOutlineAfter(p, size, outer, check.looked);
    return check;
}

CrlOutlineCheck AnyCrlOutline(std::string_view bytes)
{
    CrlOutlineCheck check;
    const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // The search examines every byte once.
    check.looked = size;
    check.has = EachSequenceStart(
        p, size, [&](std::size_t at) __attribute__((always_inline)) {
            // Where the octets after a low tag number's header are not a
            // SEQUENCE's first, no CRL's signed part starts there; else the
            // header is read, and the outline asked.
            const unsigned char second = at + 1 < size ? p[at + 1] : kIndefinite;
            if (p[at] == 0x30 && second != kIndefinite && second <= 0x84) {
                const std::size_t contents = at + 2 + (second & kLongFormBit ? second & 0x7f : 0);
                check.looked += std::min(contents, size - 1) - at + 1;
                if (contents >= size || (p[contents] != 0x30 && p[contents] != 0x3f)) {
                    return false;
                }
            }
            Head header;
            return ReadCountedHead(p + at, size - at, header, check.looked) &&
                CrlOutlineAfter(
                    p + at, header.definite ? header.size + header.length : size - at, header, check.looked);
        });
    return check;
}

}  // namespace Platform::CodeSigning
