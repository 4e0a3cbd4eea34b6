#pragma once

// Units that, repeated to megabytes, make the hostile shapes of a CRL file:
// each costs a reader that searches, outlines or decodes afresh at every
// unit work far beyond its bytes; shapes that nest CRLs or headers, which
// no repeated unit can, made to a size; and files composed at random of
// such units. The CRL file tests' cost checks and crl_check_bench read
// them, and write DER by hand with the helpers here.

#include "CodeSigningFixtures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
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

// Appends `unit` `count` times, doubling what is written: a unit of a byte
// or two repeated to megabytes is written in a few dozen copies.
inline void AppendRepeated(std::string& bytes, const std::string& unit, std::size_t count)
{
    if (count == 0) {
        return;
    }
    const std::size_t start = bytes.size();
    bytes.reserve(start + count * unit.size());
    bytes += unit;
    for (std::size_t written = 1; written < count;) {
        const std::size_t more = std::min(written, count - written);
        bytes.append(bytes, start, more * unit.size());
        written += more;
    }
}

// `unit` `count` times.
inline std::string Repeated(const std::string& unit, std::size_t count)
{
    std::string bytes;
    AppendRepeated(bytes, unit, count);
    return bytes;
}

// CRLs nested in each other's signature so that they share their last byte,
// `levels` of them, then `filler` (lines of dashes by default) as often as
// it fits and an END line: `size` bytes in all, or up to `filler`'s size
// fewer. Each CRL decodes (reading a CRL does not check its signature's
// bits) and holds a PEM certificate block and the next CRL (then
// `afterNext`, so that no two end at one byte where it is not empty); the
// innermost holds a BEGIN line, whose block runs to that END line and so
// cuts every CRL. A reader that looks past each CRL's end for that END line
// again crosses the filler once for every CRL. Made in time linear in its
// bytes: each CRL's headers are worked out from the innermost out, then
// written from the outermost in.
inline std::string CrlsNestedInTheirSignatures(
    std::size_t levels, std::size_t size, const std::string& afterNext = "", const std::string& filler = "-----\n")
{
    const std::string toBeSigned =
        DerElement(0x30, EcdsaWithSha256() + DerElement(0x30, "") + DerElement(0x17, "261216000000Z"));
    const std::string algorithm = EcdsaWithSha256();
    const std::string beginLine = "-----BEGIN CERTIFICATE-----\n";
    const std::string block = beginLine + "MAA=\n-----END CERTIFICATE-----\n";
    // Each CRL's bytes before the next CRL, innermost first: its headers,
    // what is signed, the algorithm, the signature's zero octet (no unused
    // bits), and the block where it holds a CRL.
    std::vector<std::string> before;
    std::size_t held = beginLine.size();
    for (std::size_t level = 0; level < levels; ++level) {
        const std::string bitString = DerHeader(0x03, 1 + held);
        const std::size_t contents = toBeSigned.size() + algorithm.size() + bitString.size() + 1 + held;
        before.push_back(DerHeader(0x30, contents) + toBeSigned + algorithm + bitString + '\0');
        held = block.size() + before.back().size() + held + afterNext.size();
        if (level > 0) {
            before.back() += block;
        }
    }
    std::string bytes;
    bytes.reserve(size);
    for (auto crl = before.rbegin(); crl != before.rend(); ++crl) {
        bytes += *crl;
    }
    if (levels > 0) {
        bytes += beginLine;
    }
    for (std::size_t level = 1; level < levels; ++level) {
        bytes += afterNext;
    }
    const std::string endLine = "-----END CERTIFICATE-----\n";
    const std::size_t used = bytes.size() + endLine.size();
    AppendRepeated(bytes, filler, size > used ? (size - used) / filler.size() : 0);
    return bytes + endLine;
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

// The shapes below are made to a size, at most `size` bytes: each costs a
// reader that scans afresh from many places work that grows faster than
// its bytes, or far beyond them, where the scans are not bounded.

// SEQUENCEs of 32 letters (30 20 and the letters, text with no line end),
// as many as fit, then one control byte (0x01): a line read from any of
// them reaches that byte and fails, so a reader that reads the line again
// from each SEQUENCE it then passes over by its length reads the rest of
// the file each time.
inline std::string SequencesOfLettersThenAControlByte(std::size_t size)
{
    const std::string unit = std::string("\x30\x20", 2) + std::string(32, 'x');
    std::string bytes;
    AppendRepeated(bytes, unit, size > 0 ? (size - 1) / unit.size() : 0);
    return bytes + '\x01';
}

// CRLs nested a byte apart, one for every 256 bytes, so that they take
// about half the bytes, then one line of dashes with no line end up to the
// END line: a reader that reads the line from each CRL's end to that END
// line reads the other half once for every CRL.
inline std::string CrlsNestedBeforeALineWithoutALineEnd(std::size_t size)
{
    return CrlsNestedInTheirSignatures(size / 256, size, "x", "-");
}

// SEQUENCEs that each run one byte past an OCTET STRING they share at the
// end, so that none nests: each holds an element of another kind (context
// tag 0, primitive) over what follows up to the OCTET STRING, then the
// OCTET STRING and one byte more. After each SEQUENCE's two headers stands
// a small PEM block, so that a part of the file starts at every SEQUENCE.
// The SEQUENCEs take about half the bytes; the OCTET STRING, which holds
// SEQUENCEs of an empty SEQUENCE (30 02 30 00), the other half. A reader
// that outlines what the OCTET STRING holds for each SEQUENCE walks it once
// for every SEQUENCE.
inline std::string SequencesPastASharedOctetString(std::size_t size)
{
    const std::string block = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----";
    std::string held;
    AppendRepeated(held, std::string("\x30\x02\x30\x00", 4), size / 2 / 4);
    const std::string octetString = DerElement(0x04, held) + 'z';
    // Two headers of at most six bytes each (lengths below 4 GiB).
    const std::size_t levels = (size - std::min(size, octetString.size())) / (12 + block.size());
    // Each level's headers, innermost first; `toOctetString` counts the
    // bytes from a level's block to the OCTET STRING.
    std::vector<std::string> headers;
    std::size_t toOctetString = block.size();
    for (std::size_t level = 0; level < levels; ++level) {
        const std::string other = DerHeader(0x80, toOctetString);
        headers.push_back(DerHeader(0x30, other.size() + toOctetString + octetString.size()) + other);
        toOctetString += headers.back().size() + block.size();
    }
    std::string bytes;
    bytes.reserve(size);
    for (auto level = headers.rbegin(); level != headers.rend(); ++level) {
        bytes += *level + block;
    }
    return bytes + octetString;
}

// Lines of two SEQUENCEs of indefinite length and a SEQUENCE whose length
// octet is the line end (30 80 30 80 30 0A), as many as fit: an outline from
// each line start runs on through the lines after it 32 SEQUENCEs deep,
// each of which could start a CRL.
inline std::string DeepSequenceChains(std::size_t size)
{
    const std::string line("\x30\x80\x30\x80\x30\x0a", 6);
    std::string bytes;
    AppendRepeated(bytes, line, size / line.size());
    return bytes;
}

// A certificate block whose DER is a SEQUENCE of empty SEQUENCEs, the last
// of them an outline of indefinite lengths: a search for a CRL's outline in
// what the block decodes to tries every other byte, and where it finds the
// one at the end, the outline of the whole walks every element.
inline std::string ACertificateBlockOfEmptySequences(std::size_t size)
{
    const std::string last("\x30\x80\x30\x80\x30\x80\0\0\0\0\0\0", 12);
    // Base64 takes 4 bytes for 3, and a line end for every 64; the BEGIN
    // and END lines take the rest.
    const std::size_t der = (size - 128) / 4 * 3 / 65 * 64;
    std::string contents;
    AppendRepeated(contents, std::string("\x30\x00", 2), (der - last.size() - 8) / 2);
    contents += last;
    return PemBlock("CERTIFICATE", DerElement(0x30, contents));
}

// A header in the high tag number form whose tag octets are all 0x80
// (3f 80 80 ...), `size` bytes: the library reads the tag octets to their
// end before it fails (the tag number stays 0), so a reader that reaches it
// from many places reads all of it at each.
inline std::string AHighTagHeaderOf0x80s(std::size_t size)
{
    std::string bytes = "\x3f";
    AppendRepeated(bytes, "\x80", size > 1 ? size - 1 : 0);
    return bytes;
}

// A certificate block whose DER is SEQUENCEs, each of indefinite length,
// holding what is signed (an INTEGER, two empty SEQUENCEs and an empty
// time, as a CRL's starts) whose length runs to one high tag number header
// of 0x80s (AHighTagHeaderOf0x80s) that takes the other half of the DER:
// a search for a CRL's outline from each SEQUENCE reads where its
// algorithm would stand, that header, to its end.
inline std::string ACertificateBlockWhoseSequencesHopToOneHeader(std::size_t size)
{
    // Base64 takes 4 bytes for 3, and a line end for every 64; the BEGIN
    // and END lines take the rest.
    const std::size_t der = (size - 128) / 4 * 3 / 65 * 64;
    const std::string fields("\x02\x00\x30\x00\x30\x00\x17\x00", 8);
    // 30 80, what is signed's header (30 83 and three length octets), the
    // fields.
    constexpr std::size_t kUnit = 2 + 5 + 8;
    const std::size_t units = der / 2 / kUnit;
    const std::size_t header = units * kUnit;
    std::string bytes;
    bytes.reserve(der);
    for (std::size_t unit = 0; unit < units; ++unit) {
        const std::size_t contents = unit * kUnit + 2 + 5;
        const std::size_t length = header - contents;
        bytes += std::string("\x30\x80\x30\x83", 4);
        bytes += static_cast<char>(length >> 16 & 0xff);
        bytes += static_cast<char>(length >> 8 & 0xff);
        bytes += static_cast<char>(length & 0xff);
        bytes += fields;
    }
    bytes += AHighTagHeaderOf0x80s(der - header);
    return PemBlock("CERTIFICATE", bytes);
}

// The line `30 80 41 82 H L` and LF: a SEQUENCE of indefinite length
// holding an element of another kind (application 1, primitive) whose
// length (H L, both from 0x20 up, so that the line is one of Latin-1)
// runs `length` bytes from the line's sixth byte.
inline std::string LineOfAPrimitiveOf(std::size_t length)
{
    return std::string("\x30\x80\x41\x82", 4) + static_cast<char>(length >> 8 & 0xff) +
        static_cast<char>(length & 0xff) + '\n';
}

// Whether a length written by LineOfAPrimitiveOf keeps its line one of
// Latin-1 bytes.
inline bool IsALineLength(std::size_t length)
{
    return length <= 0xffff && (length >> 8) >= 0x20 && (length & 0xff) >= 0x20;
}

// Lines of LineOfAPrimitiveOf written back from `end` (where the next byte
// will stand) to no further than `start`: each line's element runs to the
// offset `target` answers for the offset of its contents and the starts of
// the lines written so far (last first), or, where it answers none, no more
// lines are written. Where a line would not reach its target with a
// Latin-1 length, a space stands before the line after it. Answers the
// bytes.
template <typename Target>
std::string LinesBackFrom(std::size_t start, std::size_t end, const Target& target)
{
    std::vector<std::string> pieces;
    std::vector<std::size_t> starts;
    for (std::size_t at = end; at >= start + 7;) {
        const std::size_t line = at - 7;
        const std::optional<std::size_t> to = target(line + 6, starts);
        if (!to) {
            break;
        }
        if (IsALineLength(*to - (line + 6))) {
            pieces.push_back(LineOfAPrimitiveOf(*to - (line + 6)));
            starts.push_back(line);
            at = line;
        } else {
            pieces.emplace_back(" ");
            at -= 1;
        }
    }
    std::string bytes;
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        bytes += *piece;
    }
    return bytes;
}

// Lines of text, then the lines of LineOfAPrimitiveOf whose elements reach
// one high tag number header of 0x80s (AHighTagHeaderOf0x80s) that ends the
// file: about 8,000 lines (an element's two length octets reach 64 KiB at
// most), each a stretch whose outline reads that header to its end.
inline std::string LinesThatReachOneHeader(std::size_t size)
{
    constexpr std::size_t kReach = 0xffff;
    const std::size_t header = size / 2;
    const std::size_t linesFrom = header > kReach ? header - kReach : 0;
    const std::string lines = LinesBackFrom(linesFrom, header, [header](std::size_t contents, const auto&) {
        return contents + 0x2020 <= header ? std::optional<std::size_t>(header) : std::nullopt;
    });
    std::string bytes;
    bytes.reserve(size);
    const std::size_t before = header - lines.size();
    const std::string text = "Certificate Revocation List of the intermediate, written for people.\n";
    AppendRepeated(bytes, text, before / text.size());
    bytes.append(before - bytes.size(), '\n');
    bytes += lines;
    return bytes + AHighTagHeaderOf0x80s(size - header);
}

// Lines of LineOfAPrimitiveOf nested in each other's elements, in the
// first sixteenth of the file, then one high tag number header of 0x80s
// (AHighTagHeaderOf0x80s) to the end: each line's element runs to that
// header where it can, else to the start of a later line as far as it
// reaches (whose SEQUENCE then opens inside it, and so on), so that the
// outline from every line reaches the header through at most 31 lines.
inline std::string LinesNestedInEachOthersPrimitives(std::size_t size)
{
    const std::size_t header = size / 16;
    const std::string lines =
        LinesBackFrom(0, header, [header](std::size_t contents, const std::vector<std::size_t>& starts) {
            if (contents + 0x2020 > header) {
                return std::optional<std::size_t>();
            }
            if (IsALineLength(header - contents)) {
                return std::optional<std::size_t>(header);
            }
            // The furthest later line start within reach with a Latin-1
            // length (the starts fall, last first).
            auto reach = std::lower_bound(starts.begin(), starts.end(), contents + 0xffff, std::greater<>());
            for (; reach != starts.end() && *reach >= contents + 0x2020; ++reach) {
                if (IsALineLength(*reach - contents)) {
                    return std::optional<std::size_t>(*reach);
                }
            }
            return std::optional<std::size_t>(header);
        });
    std::string bytes(header - lines.size(), '\n');
    bytes += lines;
    return bytes + AHighTagHeaderOf0x80s(size - header);
}

// Units of a small certificate PEM block (so that a stretch starts after
// each) and `object`, as many as fit; `object` is given its unit's offset,
// where the unit ends and where the file ends. `objectSize` is the bytes
// `object` writes.
template <typename Object>
std::string UnitsAfterBlocks(std::size_t size, std::size_t objectSize, const Object& object)
{
    const std::string block = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n";
    const std::size_t unit = block.size() + objectSize;
    const std::size_t units = std::max<std::size_t>(1, size / unit);
    std::string bytes;
    bytes.reserve(units * unit);
    for (std::size_t i = 0; i < units; ++i) {
        bytes += block;
        bytes += object(bytes.size(), (i + 1) * unit, units * unit);
    }
    return bytes;
}

// The bytes past its unit that an element of the two shapes below runs.
inline constexpr std::size_t kPastTheUnit = 1024;

// Units of a PEM block and a SEQUENCE of indefinite length holding primitive
// SEQUENCEs nested 32 deep (10 82 and two length octets each), each running
// to kPastTheUnit bytes past its unit (or to the file's end), so that the
// innermost holds the units after it: an outline from each unit walks what
// each of them holds, and a reader that keeps those walks by where they
// stand keeps 32 a unit.
inline std::string PrimitiveSequencesNestedPastTheirUnit(std::size_t size)
{
    constexpr std::size_t kLevels = 32;
    return UnitsAfterBlocks(size, 2 + 4 * kLevels, [](std::size_t at, std::size_t unitEnd, std::size_t fileEnd) {
        const std::size_t end = std::min(unitEnd + kPastTheUnit, fileEnd);
        std::string object("\x30\x80", 2);
        for (std::size_t level = 0; level < kLevels; ++level) {
            const std::size_t length = end - (at + object.size() + 4);
            object += std::string("\x10\x82", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff);
        }
        return object;
    });
}

// Units of a PEM block and a SEQUENCE of indefinite length holding OCTET
// STRINGs whose headers stand at every even offset (04 82 04 82 ...: each
// of 1,154 bytes, from any even offset), the last running kPastTheUnit
// bytes past its unit: an outline from each unit reads what an OCTET STRING
// holds every 1,158 bytes, the units' outlines each from another offset.
inline std::string OctetStringsAtEveryEvenOffset(std::size_t size)
{
    constexpr std::size_t kRun = 2 * 1158;
    return UnitsAfterBlocks(size, 2 + kRun + 4, [](std::size_t at, std::size_t unitEnd, std::size_t fileEnd) {
        const std::size_t end = std::min(unitEnd + kPastTheUnit, fileEnd);
        std::string object("\x30\x80", 2);
        AppendRepeated(object, std::string("\x04\x82", 2), kRun / 2);
        const std::size_t length = end - (at + object.size() + 4);
        return object + std::string("\x04\x82", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff);
    });
}

// The smallest CRL the library decodes is 21 bytes: a SEQUENCE of what is
// signed (an algorithm, an empty issuer Name and an empty time), an
// algorithm and a BIT STRING. This one is 22: its signature has a byte.
// `number` (below 2^22) picks its two algorithms' one-arc OIDs and its
// signature's byte, so that each number makes another CRL.
inline std::string SmallestCrl(std::uint32_t number)
{
    const char signedWith = static_cast<char>(number & 0x7f);
    const char algorithm = static_cast<char>(number >> 7 & 0x7f);
    const char signature = static_cast<char>(number >> 14 & 0xff);
    return std::string("\x30\x14\x30\x09\x30\x03\x06\x01", 8) + signedWith + std::string("\x30\x00\x17\x00", 4) +
        std::string("\x30\x03\x06\x01", 4) + algorithm + std::string("\x03\x02\x00", 3) + signature;
}

// Distinct 22-byte CRLs (SmallestCrl), as many as fit.
inline std::string DistinctSmallestCrls(std::size_t size)
{
    std::string bytes;
    const std::size_t count = std::min<std::size_t>(size / 22, std::size_t{1} << 22);
    bytes.reserve(count * 22);
    for (std::size_t i = 0; i < count; ++i) {
        bytes += SmallestCrl(static_cast<std::uint32_t>(i));
    }
    return bytes;
}

// A PKCS#7 of the CRLs given (their DER, one after another), as
// `openssl crl2pkcs7 -nocert` writes one: signed data with no content,
// certificates nor signers, the CRLs in its crls field.
inline std::string Pkcs7OfCrls(const std::string& crls)
{
    const std::string signedData = DerElement(0x30,
        DerElement(0x02, "\x01") + DerElement(0x31, "") +
            DerElement(0x30, DerElement(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01")) + DerElement(0xa1, crls) +
            DerElement(0x31, ""));
    return DerElement(0x30, DerElement(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02") + DerElement(0xa0, signedData));
}

// A PKCS#7 of distinct 22-byte CRLs (DistinctSmallestCrls), about `size`
// bytes.
inline std::string Pkcs7OfDistinctSmallestCrls(std::size_t size)
{
    return Pkcs7OfCrls(DistinctSmallestCrls(size > 64 ? size - 64 : 0));
}

// The same in a PEM "PKCS7" block, about `size` bytes.
inline std::string PemPkcs7OfDistinctSmallestCrls(std::size_t size)
{
    return PemBlock("PKCS7", Pkcs7OfDistinctSmallestCrls((size > 128 ? size - 128 : 0) / 4 * 3 / 65 * 64));
}

// Each with its name, and what makes it to a size.
inline std::vector<std::pair<std::string, std::function<std::string(std::size_t)>>> HostileCrlShapes()
{
    return {
        {"SEQUENCEs of letters, then a control byte", SequencesOfLettersThenAControlByte},
        {"CRLs nested a byte apart before a line without a line end", CrlsNestedBeforeALineWithoutALineEnd},
        {"SEQUENCEs one byte past a shared OCTET STRING", SequencesPastASharedOctetString},
        {"deep SEQUENCE chains", DeepSequenceChains},
        {"a certificate block of empty SEQUENCEs", ACertificateBlockOfEmptySequences},
        {"a certificate block whose SEQUENCEs hop to one header of 0x80s",
            ACertificateBlockWhoseSequencesHopToOneHeader},
        {"lines whose outlines reach one header of 0x80s", LinesThatReachOneHeader},
        {"lines nested in each other's primitives, then a header of 0x80s", LinesNestedInEachOthersPrimitives},
        {"primitive SEQUENCEs nested 32 deep past their unit", PrimitiveSequencesNestedPastTheirUnit},
        {"OCTET STRINGs at every even offset", OctetStringsAtEveryEvenOffset},
        {"distinct 22-byte CRLs", DistinctSmallestCrls},
        {"a PKCS#7 of distinct 22-byte CRLs (DER)", Pkcs7OfDistinctSmallestCrls},
        {"a PKCS#7 of distinct 22-byte CRLs in a PEM PKCS7 block", PemPkcs7OfDistinctSmallestCrls},
    };
}

// The seed of the cost tests' search of files composed at random, which the
// benchmark's row of its costliest file makes again.
inline constexpr std::uint64_t kComposedCrlFileSeed = 20261217;

// A file composed at random of the units a CRL file's reader tells apart:
// text, lines with and without a line end, control bytes, white space,
// short and long SEQUENCE headers, OCTET STRINGs, BEGIN and END text, PEM
// blocks, CRLs, and CRLs nested in each other. It is one to three segments,
// each a pattern of one to four units written once, or repeated to its
// share of the file, or nested CRLs made to their share; so the same
// composition is made at any size. A long element's length runs to the end
// of its segment or of the file, or a byte past it.
class ComposedCrlFile {
public:
    // The composition `index` of those `seed` makes: the same on every run.
    ComposedCrlFile(std::uint64_t seed, std::size_t index)
    {
        std::seed_seq sequence{seed, std::uint64_t{index}};
        std::mt19937_64 random(sequence);
        const auto pick = [&random](std::size_t count) { return static_cast<std::size_t>(random() % count); };
        const std::size_t kinds = Kinds("").size();
        for (std::size_t segments = 1 + pick(3); m_segments.size() < segments;) {
            Segment segment;
            // The first segment takes a share of the file, so that every
            // composition grows with its size.
            const bool sized = m_segments.empty() || pick(4) != 0;
            segment.how = sized ? (pick(8) == 0 ? How::Nested : How::Repeated) : How::Once;
            segment.share = 1 + pick(4);
            segment.nested = pick(4);
            for (std::size_t units = 1 + pick(4); segment.units.size() < units;) {
                const std::size_t kind = pick(kinds);
                segment.units.push_back({kind, pick(Kinds("")[kind].size())});
            }
            m_segments.push_back(segment);
        }
    }

    // The file at about `size` bytes (a pattern is written once at least),
    // with `crl` (a CRL's DER) where a CRL stands.
    std::string Make(std::size_t size, const std::string& crl) const
    {
        const std::vector<std::vector<Choice>> kinds = Kinds(crl);
        std::size_t shares = 0;
        for (const Segment& segment : m_segments) {
            shares += segment.how == How::Once ? 0 : segment.share;
        }
        std::string bytes;
        bytes.reserve(size + 4096);
        // Long elements: where their length octets stand, and where they run.
        std::vector<std::pair<std::size_t, Reach>> toFileEnd;
        for (const Segment& segment : m_segments) {
            const std::size_t start = bytes.size();
            const std::size_t budget = size * segment.share / shares;
            if (segment.how == How::Nested) {
                // Sharing their last byte or a byte apart; one for every
                // 256 bytes before a line with no line end, or one for
                // every 32 KiB before dash lines.
                const bool many = segment.nested & 1;
                bytes += CrlsNestedInTheirSignatures(
                    budget / (many ? 256 : 32768), budget, segment.nested & 2 ? "x" : "", many ? "-" : "-----\n");
                continue;
            }
            // The pattern, and where its long elements' length octets stand.
            std::string pattern;
            std::vector<std::pair<std::size_t, Reach>> longs;
            for (const Unit& unit : segment.units) {
                const Choice& choice = kinds[unit.kind][unit.choice];
                if (choice.reach != Reach::None) {
                    longs.emplace_back(pattern.size() + 2, choice.reach);
                }
                pattern += choice.bytes;
            }
            const std::size_t count =
                segment.how == How::Repeated ? std::max<std::size_t>(1, budget / pattern.size()) : 1;
            AppendRepeated(bytes, pattern, count);
            std::vector<std::pair<std::size_t, Reach>> toSegmentEnd;
            for (std::size_t i = 0; i < count; ++i) {
                for (const auto& [at, reach] : longs) {
                    (reach == Reach::SegmentEndAndOne ? toSegmentEnd : toFileEnd)
                        .emplace_back(start + i * pattern.size() + at, reach);
                }
            }
            for (const auto& [at, reach] : toSegmentEnd) {
                SetLength(bytes, at, bytes.size() + 1);
            }
        }
        for (const auto& [at, reach] : toFileEnd) {
            SetLength(bytes, at, bytes.size() + (reach == Reach::FileEndAndOne ? 1 : 0));
        }
        return bytes;
    }

    // For people: each segment, how it is written and its units.
    std::string Describe() const
    {
        static const char* const kNested[] = {"sharing their last byte before dash lines",
            "sharing their last byte before a line with no line end", "a byte apart before dash lines",
            "a byte apart before a line with no line end"};
        const std::vector<std::vector<Choice>> kinds = Kinds("");
        std::string text;
        for (const Segment& segment : m_segments) {
            text += text.empty() ? "" : "; then ";
            const std::string share = " (" + std::to_string(segment.share) + " shares)";
            if (segment.how == How::Nested) {
                text += std::string("nested CRLs ") + kNested[segment.nested] + share;
                continue;
            }
            text += segment.how == How::Once ? "once:" : "repeated" + share + ":";
            for (const Unit& unit : segment.units) {
                text += " [" + kinds[unit.kind][unit.choice].name + "]";
            }
        }
        return text;
    }

private:
    enum class How { Repeated, Once, Nested };
    // Where a long element's length runs.
    enum class Reach { None, SegmentEndAndOne, FileEnd, FileEndAndOne };

    struct Choice {
        std::string name;
        std::string bytes;
        Reach reach = Reach::None;
    };

    // Each kind of unit, with its choices.
    static std::vector<std::vector<Choice>> Kinds(const std::string& crl)
    {
        const std::string longSequence("\x30\x84\0\0\0\0", 6);
        const std::string longOctetString("\x04\x84\0\0\0\0", 6);
        std::string sequencesOfSequences;
        for (int i = 0; i < 16; ++i) {
            sequencesOfSequences += std::string("\x30\x02\x30\x00", 4);
        }
        const std::size_t lengthOctets = crl.size() > 1 && crl[1] & 0x80 ? crl[1] & 0x7f : 0;
        const std::string berCrl =
            crl.size() > 1 ? std::string("\x30\x80", 2) + crl.substr(2 + lengthOctets) + std::string(2, '\0') : "";
        return {
            {{"a letter", "x"}, {"32 letters", std::string(32, 'x')}},
            {{"a line end", "\n"}, {"a line of 32 letters", std::string(32, 'x') + '\n'}},
            {{"0x01", "\x01"}, {"0x00", std::string(1, '\0')}, {"FF", "\f"}},
            {{"a space", " "}, {"CR LF", "\r\n"}},
            {{"30 0A", std::string("\x30\x0a", 2)}, {"30 20", std::string("\x30\x20", 2)},
                {"30 80", std::string("\x30\x80", 2)}, {"30 00", std::string("\x30\x00", 2)}},
            {{"a SEQUENCE to a byte past its segment", longSequence, Reach::SegmentEndAndOne},
                {"a SEQUENCE to the file's end", longSequence, Reach::FileEnd},
                {"a SEQUENCE to a byte past the file", longSequence, Reach::FileEndAndOne}},
            {{"an OCTET STRING of 16 SEQUENCEs of a SEQUENCE", DerElement(0x04, sequencesOfSequences)},
                {"an OCTET STRING to a byte past its segment", longOctetString, Reach::SegmentEndAndOne}},
            {{"-----BEGIN X509 CRL-----", "-----BEGIN X509 CRL-----\n"}, {"-----BEGIN ", "-----BEGIN "}},
            {{"-----END X509 CRL-----", "-----END X509 CRL-----\n"},
                {"-----END CERTIFICATE----- with no line end", "-----END CERTIFICATE-----"}},
            {{"a certificate PEM block", "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n"},
                {"a broken CRL PEM block", "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n"}},
            {{"a CRL", crl}, {"a CRL of indefinite length", berCrl}},
        };
    }

    struct Unit {
        std::size_t kind;
        std::size_t choice;
    };

    struct Segment {
        How how = How::Repeated;
        std::size_t share = 1;
        // Which nested CRLs (kNested).
        std::size_t nested = 0;
        std::vector<Unit> units;
    };

    // A long element's four length octets, at `at`, so that it ends at
    // `end`.
    static void SetLength(std::string& bytes, std::size_t at, std::size_t end)
    {
        const std::size_t length = end > at + 4 ? end - (at + 4) : 0;
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>(length >> (8 * (3 - i)) & 0xff);
        }
    }

    std::vector<Segment> m_segments;
};

}  // namespace TestSupport
