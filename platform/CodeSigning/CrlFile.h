#pragma once

// The CRLs of a file of the CRL folder or of an answer from a distribution
// point. Such bytes may hold any number of CRLs, in PEM blocks or in DER form,
// among other things; each stretch is taken for what it holds:
// - white space is nothing;
// - a PEM block runs from its BEGIN line to the end of its END line
//   ("-----END <label>-----"), or, where that line has no closing dashes, to
//   its line end or the next BEGIN, whichever comes first. An "X509 CRL"
//   block's CRL is read; a block of another kind that decodes (a
//   certificate, a key) is passed over; a block that does not decode, or that
//   has no END line before the next BEGIN (it then runs to that BEGIN), is
//   named;
// - a CRL in DER form (or in BER, as the library reads it: an indefinite
//   length too) is read where a stretch starts: at the start, after white
//   space, after each line end (LF) and after each part read. It is tried
//   before text, as its first bytes may read as text;
// - a line of text is passed over: text characters (printable ASCII, tab,
//   CR, and UTF-8 sequences that are well formed) up to its line end, or
//   up to a BEGIN on that line;
// - a line of other bytes from 0x20 up (Latin-1, say), or of tabs and CRs
//   among them, is named, up to its line end (or the next BEGIN);
// - any other DER object (a SEQUENCE with a definite length) is passed over
//   by its length and named;
// - any other stretch runs to the next BEGIN (nothing marks where a DER CRL
//   would begin in it) and is named. So no CRL is looked for inside it, nor
//   after text that has no line end (or only CRs) before a byte below 0x20.
// A DER object whose length runs past the next BEGIN is read whole where it
// decodes as a CRL (or is passed over whole as a certificate): its own bytes
// may hold BEGIN text. But where the block of the last BEGIN before the
// object's end has its END line at or past that end, the block is real and
// the object is cut: its bytes up to the first BEGIN are then a stretch of
// the last kind, and so is an object past a BEGIN that decodes as neither.
// A delta CRL lists only what changed since its base CRL; the chain check does
// not combine the two, and as a newer CRL of the same issuer it would hide
// what its base revokes, so it is never used: it is named instead.
//
// Reading stops, and names the rest as not read, after 1000 parts that are
// not used (those named, blocks of other kinds passed over, and lines of
// text that start like a CRL but do not decode as one), after 1000 CRLs
// used, or where a decode would take the bytes given to decodes past twice
// the bytes and 1 MiB. A DER decode is tried only where the bytes have the
// outline of a signed object (a SEQUENCE of a SEQUENCE, a SEQUENCE and a BIT
// STRING), as the library would ask too. So reading costs work linear in
// the bytes, with at most 3000 decodes (one for each CRL used, at most two
// for each part not used). Memory is what the CRLs read take as the library holds them: about
// 9 times their bytes (151 MiB for one CRL of 16 MiB).

#include "platform/CodeSigning/OpenSslHandles.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::CodeSigning {

// What a read cost, counted rather than timed.
struct CrlReadWork {
    // Bytes scanned, searched, decoded from base64 or given to a decode.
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
    // parts before it are not used").
    std::optional<std::string> notRead;
    CrlReadWork work;

    // Whether every part not used is a delta CRL and all was read.
    bool OnlyDeltasNotUsed() const { return deltas > 0 && deltas == notUsed.size() + moreNotUsed && !notRead; }
};

CrlFileContents ReadCrlFile(std::string_view bytes);

}  // namespace Platform::CodeSigning
