#pragma once

// The CRLs of a file of the CRL folder or of an answer from a distribution
// point. Such bytes may hold any number of CRLs, in PEM blocks or in DER
// form, among other things. They are read a stretch at a time, each taken
// for what it holds, in this order:
// - white space is nothing;
// - a PEM block runs from its BEGIN line to the end of its END line
//   ("-----END <label>-----"), or, where that line has no closing dashes, to
//   its line end or the next BEGIN, whichever comes first. An "X509 CRL"
//   block's CRL is read; a block of another kind that decodes (a
//   certificate, a key) is passed over, its bytes judged as a DER object's
//   are: where they are or hold a CRL (a list of CRLs in PKCS#7, a CRL
//   labelled otherwise), that CRL is not read, and the block is named; a
//   block that does not decode, or that has no END line before the next
//   BEGIN (it then runs to that BEGIN), is named;
// - a DER object: a SEQUENCE whose length fits (or, in BER, an indefinite
//   length that ends) is one unit where it is a CRL as the library decodes
//   it, or where its elements nest exactly (a certificate, say): then it is
//   passed over whole and named, as holding a CRL that is not read where
//   an element in it has a CRL's outline. This comes before any line, as an
//   object's first bytes may read as one (30 82 0A: a certificate of 2,564
//   to 2,819 bytes);
// - a line, up to and with its line end (LF), or up to a BEGIN or the end:
//   of text (printable ASCII, tab, CR, and UTF-8 sequences that are well
//   formed), passed over; or of other bytes from 0x20 up (Latin-1, say),
//   named;
// - a SEQUENCE whose length ends before the next BEGIN, though its elements
//   do not nest, is passed over by its length and named;
// - any other stretch runs to the next BEGIN (nothing marks where a DER CRL
//   would begin in it) and is named. So no CRL is looked for inside it, nor
//   after text that reaches a byte below 0x20 before its line end.
// A stretch starts at the start, after white space, after each line end and
// after each part read.
// A DER object whose length runs past the next BEGIN is one unit all the
// same (its own bytes may hold BEGIN text: a CRL may carry a PEM block in an
// extension), unless the block of the last BEGIN before the object's end has
// its END line at or past that end. Then the block is real and the object
// is cut: its bytes up to the first BEGIN are a stretch of the last kind.
// An object one unit so that holds a PEM block on lines of its own (a line
// that starts with BEGIN text, and END text after it), where the library's
// reading of PEM finds a block, is named as holding a PEM block that is not
// read (a CRL so is still read).
// A delta CRL lists only what changed since its base CRL; the chain check does
// not combine the two, and as a newer CRL of the same issuer it would hide
// what its base revokes, so it is never used: it is named instead. Copies of
// one CRL (the same bytes) are used once.
//
// Every byte of an ordinary file is accounted for: white space, CRLs, PEM
// blocks and DER objects read whole, and lines. Any other part (a block
// that does not decode or has no END line, bytes after a block's CRL, a
// block or object that holds a CRL or a PEM block not read, a SEQUENCE
// passed over by its length, a stretch up to the next BEGIN, a CRL not
// decoded for its elements), and the rest past a bound, may hide a CRL: the
// first is kept in notAccountedFor, and a check that requires revocation
// does not trust the file. Such a part that ends the file with
// fewer bytes than the smallest CRL the library decodes (21) cannot hide
// one, and is accounted for, though named: a trailing NUL, say, or an
// end-of-file byte (^Z).
//
// What reading costs is bounded where it is spent: every question the
// reader asks of the bytes (a search, a line scan, a header, an outline, a
// check for a CRL's outline, a decode) is charged with all it examined,
// whether it found what it looked for or not, a header with a few bytes
// more for its bookkeeping. Answers that could be asked again from inside
// the stretch they covered are kept instead: where a line scan stopped, and
// what an OCTET STRING holds. Reading stops, and names the rest as not read,
// after 1000 decodes that fail, or where the charges would pass 32 times the
// bytes and 1 MiB. Copies of a CRL are charged about 4 times their bytes,
// and each charge costs no more than a decoded CRL's bytes do, so no file
// costs more than a small multiple of what copies of a CRL of its size do.
// A CRL is decoded only where it holds at most one element (the values of
// the extensions the library decodes counted too, DerOutline.h) for every
// four of its bytes, and 64 more: the library holds each element in a
// structure of its own. So the CRLs read take memory
// within a bounded multiple of their bytes (about 9 times for an ordinary
// CRL: 151 MiB for one of 16 MiB).

#include "platform/CodeSigning/OpenSslHandles.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::CodeSigning {

// What a read cost, counted rather than timed.
struct CrlReadWork {
    // What the reader was charged: bytes scanned, searched, decoded from
    // base64 or given to a decode, and a few more for each header read.
    std::size_t bytesLookedAt = 0;
    // Decodes tried: of a DER object, or of a PEM block.
    std::size_t decodes = 0;
};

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
    // When reading stopped at a bound, the rest that was not read, for
    // people ("the part from offset 2000 (620 bytes) is not read: 1000
    // decodes before it failed").
    std::optional<std::string> notRead;
    // The first part whose bytes are not accounted for (see above), or the
    // rest not read, for people; none where every byte is.
    std::optional<std::string> notAccountedFor;
    CrlReadWork work;

    // Whether every part not used is a delta CRL and all was read.
    bool OnlyDeltasNotUsed() const { return deltas > 0 && deltas == notUsed.size() + moreNotUsed && !notRead; }
};

CrlFileContents ReadCrlFile(std::string_view bytes);

}  // namespace Platform::CodeSigning
