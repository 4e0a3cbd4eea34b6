#pragma once

// Byte-level readers of DER and BER, for telling what a stretch of a CRL
// file holds before anything is decoded: an element's header, read as the
// library reads one, and the outline of an element (where it ends, whether
// its elements nest exactly, how many there are).

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace Platform::CodeSigning {

// The classes of a tag, as the top two bits of its first octet.
enum class DerClass { Universal = 0x00, Application = 0x40, Context = 0x80, Private = 0xc0 };

// DER's universal tag numbers that the readers look for.
inline constexpr long kDerInteger = 2;
inline constexpr long kDerBitString = 3;
inline constexpr long kDerOctetString = 4;
inline constexpr long kDerObjectIdentifier = 6;
inline constexpr long kDerSequence = 16;
inline constexpr long kDerSet = 17;
inline constexpr long kDerUtcTime = 23;
inline constexpr long kDerGeneralizedTime = 24;

struct DerHeader {
    DerClass tagClass = DerClass::Universal;
    bool constructed = false;
    // The tag number, from the low five bits or the octets after them.
    long tag = 0;
    // The octets of the header: tag and length.
    std::size_t size = 0;
    // The length of the contents; none for an indefinite length.
    std::optional<std::size_t> length;

    bool Is(DerClass expectedClass, long expectedTag) const { return tagClass == expectedClass && tag == expectedTag; }
};

// The header at the start of `bytes`, where the library (ASN1_get_object)
// reads one whose contents fit in `bytes`: a tag of any number, a definite
// length in at most sizeof(long) octets after leading zeros, or, for a
// constructed element, an indefinite length. None otherwise.
std::optional<DerHeader> ReadDerHeader(std::string_view bytes);

// What reading a header costs a reader, found or not, in the units a read is
// charged in (a byte scanned, searched or decoded): the octets it examined,
// and this many more for its branches and bookkeeping. Measured, a header
// read then costs less a unit than a decoded CRL's byte does.
inline constexpr std::size_t kDerHeaderCost = 1;

// The cost of reading the header at the start of `bytes`, as above.
std::size_t DerHeaderCost(std::string_view bytes, const std::optional<DerHeader>& header);

// The outline of the element at the start of `bytes`.
struct DerOutline {
    // Its bytes, header included, where its end is known: its definite
    // length fits, or its indefinite length ends with an end of contents
    // within `bytes`. None otherwise.
    std::optional<std::size_t> size;
    // Every constructed element in it holds elements that fill its contents
    // exactly, each ending where its length (or end of contents) says, and
    // it is no deeper than kDerMostDepth.
    bool nests = false;
    // The headers read: its own and its elements', and those of the
    // elements an OCTET STRING in it holds where it is the value of an
    // extension the library decodes when it reads a CRL (the issuing
    // distribution point, the authority key identifier, an entry's
    // certificate issuer), whether or not they nest. Other extensions'
    // values the library keeps as one OCTET STRING each.
    std::size_t elements = 0;
    // An element in it (not itself), or in what an OCTET STRING in it
    // holds, has a CRL's outline (HasCrlOutline): the library could read a
    // CRL where that element starts.
    bool holdsCrlOutline = false;
    // What telling this cost, as DerHeaderCost counts it: every header
    // read, the walks of what OCTET STRINGs hold (where not kept from
    // before) and the checks for a CRL's outline.
    std::size_t looked = 0;
};

// What the OCTET STRINGs and primitive SEQUENCE OFs of one buffer hold,
// kept by where their contents are, so that one that many outlines pass
// through (each starting at another offset) is walked once.
class HeldOutlines {
public:
    struct Held {
        std::size_t elements = 0;
        bool holdsCrlOutline = false;
    };

    const Held* Find(std::string_view contents) const;
    void Keep(std::string_view contents, const Held& held);

private:
    struct Key {
        const char* data;
        std::size_t size;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& key) const;
    };
    std::unordered_map<Key, Held, Hash> m_held;
};

// Elements nested deeper than this are not followed: the library decodes
// none nested deeper than 30.
inline constexpr std::size_t kDerMostDepth = 32;

// `held` keeps what the OCTET STRINGs walked hold, for outlines of the same
// buffer after this one; without it, each is walked afresh.
DerOutline OutlineDer(std::string_view bytes, HeldOutlines& held);
DerOutline OutlineDer(std::string_view bytes);

// Whether an element has a CRL's outline (below), and what telling it cost
// (as DerHeaderCost counts it).
struct CrlOutlineCheck {
    bool has = false;
    std::size_t looked = 0;

    explicit operator bool() const { return has; }
};

// Whether the element at the start of `bytes`, of `size` bytes, has the
// outline of a CRL as the library decodes one: a SEQUENCE holding what is
// signed (a SEQUENCE that starts with an optional INTEGER, then a SEQUENCE,
// a SEQUENCE and a time), a SEQUENCE and a BIT STRING. Tags are compared by
// class and number, as the library compares them; the issuer's SEQUENCE may
// be primitive, and strings constructed, as the library takes them.
CrlOutlineCheck HasCrlOutline(std::string_view bytes, std::size_t size);

// Whether an element that starts anywhere in `bytes` has a CRL's outline:
// HasCrlOutline is asked at every offset where a constructed SEQUENCE
// starts whose contents start with one, of the size its header tells (to
// the end of `bytes` for an indefinite length). Where none has one, neither
// the element at the start of `bytes` nor any element an outline of it
// walks has one (OutlineDer's holdsCrlOutline): an outline asks the same
// at fewer offsets, each of no more bytes, and an answer found in fewer
// bytes is found in more. It costs a search of the bytes, and a few
// headers where such a SEQUENCE starts, far less than an outline.
CrlOutlineCheck AnyCrlOutline(std::string_view bytes);

}  // namespace Platform::CodeSigning
