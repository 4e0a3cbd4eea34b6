#pragma once

// Units that, repeated to megabytes, make the hostile shapes of a CRL file:
// each costs a reader that searches, outlines or decodes afresh at every
// unit work far beyond its bytes; and a shape that nests CRLs, which no
// repeated unit can. The CRL file tests' linear work check and
// crl_check_bench read them, and write DER by hand with the helpers here.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// The header of a DER element whose contents are `length` bytes: its tag,
// then its length in the shortest form.
inline std::string DerHeader(unsigned char tag, std::size_t length)
{
    if (length < 0x80) {
        return {static_cast<char>(tag), static_cast<char>(length)};
    }
    std::string octets;
    for (std::size_t rest = length; rest > 0; rest >>= 8) {
        octets.insert(octets.begin(), static_cast<char>(rest & 0xff));
    }
    return std::string{static_cast<char>(tag), static_cast<char>(0x80 | octets.size())} + octets;
}

inline std::string DerElement(unsigned char tag, const std::string& contents)
{
    return DerHeader(tag, contents.size()) + contents;
}

// The algorithm ecdsa-with-SHA256, as the test material's CRLs are signed.
inline std::string EcdsaWithSha256()
{
    return DerElement(0x30, DerElement(0x06, "\x2a\x86\x48\xce\x3d\x04\x03\x02"));
}

// CRLs nested in each other's signature so that they share their last byte,
// `levels` of them, then lines of dashes and an END line: `size` bytes in
// all, or up to five fewer. Each CRL decodes (reading a CRL does not check
// its signature's bits) and holds a PEM certificate block and the next CRL
// (then `afterNext`, so that no two end at one byte where it is not empty);
// the innermost holds a BEGIN line, whose block runs to that END line and so
// cuts every CRL. A reader that looks past each CRL's end for that END line
// again crosses the dashes once for every CRL.
inline std::string CrlsNestedInTheirSignatures(std::size_t levels, std::size_t size, const std::string& afterNext = "")
{
    const std::string toBeSigned =
        DerElement(0x30, EcdsaWithSha256() + DerElement(0x30, "") + DerElement(0x17, "261216000000Z"));
    std::string held = "-----BEGIN CERTIFICATE-----\n";
    std::string crl;
    for (std::size_t level = 0; level < levels; ++level) {
        crl = DerElement(0x30, toBeSigned + EcdsaWithSha256() + DerElement(0x03, std::string(1, '\0') + held));
        held = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n" + crl + afterNext;
    }
    const std::string dashes = "-----\n";
    const std::string endLine = "-----END CERTIFICATE-----\n";
    crl.reserve(size);
    while (crl.size() + dashes.size() + endLine.size() <= size) {
        crl += dashes;
    }
    return crl + endLine;
}

// A line of text that has the outline of a CRL as far as an outline tells
// one (a SEQUENCE of what is signed, an algorithm and a BIT STRING '#', what
// is signed holding a SEQUENCE, a SEQUENCE and a time '7'; each of nine
// letters, its length a tab), so that a reader tries to decode it, but which
// the library does not decode.
inline std::string LineShapedAsACrl()
{
    return "090!0\tAAAAAAAAA0\tBBBBBBBBB7\tCCCCCCCCC0\tDDDDDDDDD#\tEEEEEEEEE\n";
}

// Each with its name.
inline std::vector<std::pair<std::string, std::string>> HostileCrlUnits()
{
    return {
        // SEQUENCEs of letters: text with no line end.
        {"30 09 and nine letters", std::string("\x30\x09", 2) + "abcdefghi"},
        {"30 20 and 32 letters", std::string("\x30\x20", 2) + std::string(32, 'x')},
        {"letters without a line end", "abcdefghijklmnop"},
        {"-----BEGIN ", "-----BEGIN "},
        {"0 and 0x80", std::string("\x30\x80", 2)},
        {"a line end", "a\n"},
        {"a space", " "},
        {"an empty SEQUENCE", std::string("\x30\x00", 2)},
        {"a broken PEM block", "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n"},
        // Lines that start as a SEQUENCE, each after white space; and
        // SEQUENCEs of dashes, each of which a search for the next BEGIN
        // would cross again if it started afresh.
        {"0, LF and FF", "0\n\f"},
        {"0, LF and VT", "0\n\v"},
        // Lines of indefinite SEQUENCEs, one inside the other, whose
        // outlines run on through the lines after them.
        {"30 80 30 80 and LF", std::string("\x30\x80\x30\x80\n", 5)},
        {"30 05 and five dashes", std::string("\x30\x05-----", 7)},
        {"30 09 and nine dashes", std::string("\x30\x09---------", 11)},
        // A line of text shaped as a CRL that does not decode, then a form
        // feed.
        {"a line shaped as a CRL", LineShapedAsACrl() + "\f"},
    };
}

}  // namespace TestSupport
