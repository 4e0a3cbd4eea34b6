#pragma once

// The CRLs of a file of the CRL folder or of an answer from a distribution
// point. Such bytes may hold any number of CRLs, in PEM blocks or in DER
// form, among other things. The reader reads what the library decodes, and
// accounts for that and for text; it guesses nothing of what other bytes
// may hold. It reads the bytes a stretch at a time. A stretch starts at the
// start, and after white space, a line end, a PEM block or a DER object; it
// is, in this order:
// - white space, which is nothing;
// - a PEM block, from BEGIN text ("-----BEGIN ") to the end of its END line
//   ("-----END <label>-----", or, where that line has no closing dashes, to
//   its line end). Where no END text comes before the next BEGIN, the block
//   runs to that BEGIN and is named. Its data, decoded from base64, is given
//   to the library's decodes, each over exactly those bytes: where the CRL
//   decode takes them whole, the block is a CRL, whatever its label; where
//   the PKCS#7 decode does, its CRLs are used; a certificate's block is
//   accounted for where the certificate decode takes it whole (the
//   certificate's syntax, as d2i_X509 takes it, but for its key, which is
//   not decoded: d2i_X509 takes bytes whole whether or not it can decode
//   their key, and decoding one costs far more than the rest); a block of a
//   key or parameters (its label ends in "KEY" or "PARAMETERS") is accounted
//   for where its base64 decodes. Any other block is named;
// - a DER object: 0x30 with a length that fits (or, in BER, an indefinite
//   length whose end of contents the outline's one walk finds), outside the
//   bytes of an object tried before. It is given to the same decodes (a
//   CRL, a certificate, a PKCS#7, whose CRLs are used), each over exactly
//   its bytes, and one that takes it whole reads it. Where none does, the
//   object is passed over by its length and named; but where its bytes hold
//   BEGIN text or are text (no byte below 0x20 but tab, CR and LF), they are
//   read as lines, and no object is tried again before its end. The bytes
//   an indefinite length's walk read count as tried, whether it found the
//   end or not;
// - a line, up to and with its line end (LF), or up to a BEGIN or the end:
//   of text (printable ASCII, tab, CR, and UTF-8 sequences that are well
//   formed); of other bytes from 0x20 up (Latin-1, say), named; or holding a
//   byte below 0x20 other than tab and CR, named.
// An object read whole whose bytes hold BEGIN text where the library's
// reading of PEM would start a line (after a LF or at the start, or a
// multiple of 254 bytes after one with no LF between: it reads lines in
// pieces of 254 bytes), or whose last BEGIN text starts a block that runs on
// past its end (its BEGIN text, or its END text before the next BEGIN), is
// named as holding a PEM block that is not read; such an object's CRL is
// still used. A CRL inside another object (a key, a PKCS#12, a SEQUENCE of
// CRLs) is not read. A delta CRL lists only what changed since its base
// CRL; the chain check does not combine the two, and as a newer CRL of the
// same issuer it would hide what its base revokes, so it is never used: it
// is named instead. Copies of one CRL (the same bytes) are used once.
//
// Every byte of an ordinary file is accounted for: white space, CRLs,
// certificates and PKCS#7s read whole, PEM blocks of other kinds that
// decode, and lines of bytes from 0x20 up. Any other part (a block that does
// not decode or has no END line, a block or object that no decode takes
// whole, bytes after a block's CRL, an object that holds a PEM block not
// read, a line holding control bytes, an object not decoded for its
// elements or for the memory) may hide a CRL: the first is kept in
// notAccountedFor, and a check that requires revocation does not trust the
// file. Such a part that ends the file with fewer bytes than the smallest
// CRL the library decodes (21), after white space, a line end, a PEM block
// or an object read whole, cannot hide one, and is accounted for, though
// named: a trailing NUL, say, or an end-of-file byte (^Z).
//
// What reading costs is linear in the bytes by construction: each byte is
// in one stretch (white space, a line, a block or an object); each object is
// read once to tell whether it is text (which no decode takes: a CRL, a
// certificate and a PKCS#7 each hold an OBJECT IDENTIFIER, whose tag is a
// control byte), else walked once for its outline and given once to each
// decode; each block's base64 is decoded once and its data given once to
// each decode; the BEGIN and END texts are found in one pass before. No
// question is asked of bytes again from another offset, so nothing needs
// counting or keeping.
// Memory is bounded too. An object or a block's data is decoded only where
// it holds at most one element for every four of its bytes, and 64 more
// (the values of the extensions the library decodes counted too,
// DerOutline.h): the library holds each element in a structure of its own.
// And the CRLs one file keeps, each counted at what the library holds for
// one (a fixed part and a part for each element), take at most 20 times the
// file's bytes, and 64 KiB more: an object whose decode would pass that is
// not decoded, and is named.

#include "platform/CodeSigning/OpenSslHandles.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::CodeSigning {

struct CrlFileContents {
    // The complete CRLs used, in the order they stand.
    std::vector<Ssl::Crl> crls;
    // The parts that are not used, for people ("PEM block 2 ('X509 CRL') does
    // not decode"): at most the first ten are named here, and the others
    // counted in moreNotUsed. A delta CRL is such a part.
    std::vector<std::string> notUsed;
    std::size_t moreNotUsed = 0;
    // How many of the parts not used are delta CRLs.
    std::size_t deltas = 0;
    // The first part whose bytes are not accounted for (see above), for
    // people; none where every byte is.
    std::optional<std::string> notAccountedFor;

    // Whether every part not used is a delta CRL.
    bool OnlyDeltasNotUsed() const { return deltas > 0 && deltas == notUsed.size() + moreNotUsed; }
};

CrlFileContents ReadCrlFile(std::string_view bytes);

}  // namespace Platform::CodeSigning
