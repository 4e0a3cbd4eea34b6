#pragma once

// Byte-level readers of DER and BER for a CRL file: an element's header,
// read as the library reads one, and the outline of an element: where it
// ends, and how many elements the library would build in decoding it, told
// before it is asked to.

#include <cstddef>
#include <optional>
#include <string_view>

namespace Platform::CodeSigning {

// The classes of a tag, as the top two bits of its first octet.
enum class DerClass { Universal = 0x00, Application = 0x40, Context = 0x80, Private = 0xc0 };

// DER's universal tag numbers that the readers look for.
inline constexpr long kDerOctetString = 4;
inline constexpr long kDerObjectIdentifier = 6;
inline constexpr long kDerSequence = 16;
inline constexpr long kDerSet = 17;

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

// Elements nested deeper than this are not followed: the library decodes
// none nested deeper than 30.
inline constexpr std::size_t kDerMostDepth = 32;

// The outline of the element at the start of some bytes, walked once, a
// header at a time.
struct DerOutline {
    // Its bytes, header included, where its end is known: its definite
    // length fits, or its indefinite length ends with an end of contents
    // within the bytes. None otherwise.
    std::optional<std::size_t> size;
    // The headers read: its own and its elements', those of what a SEQUENCE
    // OF or SET OF in the primitive form holds (the library decodes it as
    // the constructed one), and those of what the OCTET STRING holds that is
    // the value of an extension the library decodes when it reads a CRL (the
    // issuing distribution point, the authority key identifier, an entry's
    // certificate issuer). Other extensions' values the library keeps as one
    // OCTET STRING each.
    std::size_t elements = 0;
    // Of those, the elements of those extensions' values: the library holds
    // each in a larger structure than most.
    std::size_t extensionElements = 0;
    // The bytes of the primitive values of 128 bytes or more it holds (not
    // walked as elements): the library copies each such value whole.
    std::size_t longValueBytes = 0;
    // The bytes the walk read, from the start: all of them up to its end,
    // where the end is known; else up to where the walk stopped.
    std::size_t walked = 0;
};

// Walks the element at the start of `bytes`. Each byte is read once: an
// element that does not nest is passed over by its length, or by that of
// the first element around it that has one.
DerOutline OutlineDer(std::string_view bytes);

}  // namespace Platform::CodeSigning
