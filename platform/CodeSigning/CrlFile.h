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
//   length too) is read wherever it stands;
// - text is passed over: lines of text characters (printable ASCII, tab,
//   CR, and UTF-8 sequences that are well formed), each up to its line end,
//   and text that runs into a BEGIN without one. A CRL is never text: the
//   second byte of one longer than 127 bytes (0x80 to 0x84) starts no UTF-8
//   sequence, and a shorter one holds a control byte early on;
// - any other DER object (a SEQUENCE with a definite length) is passed over
//   by its length and named;
// - any other stretch runs to the next BEGIN (nothing marks where a DER CRL
//   would begin in it) and is named.
// No search runs past the next BEGIN line: a DER object whose length would
// end beyond one is no object, and its bytes are a stretch of the last kind.
// A delta CRL lists only what changed since its base CRL; the chain check does
// not combine the two, and as a newer CRL of the same issuer it would hide
// what its base revokes, so it is never used: it is named instead.
// Reading stops after 1000 parts that are not used, or after 1000 CRLs used;
// the rest is then not read, and is named. Reading costs time linear in the
// bytes, and memory within a small multiple of them.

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
    // When reading stopped at a bound, the rest that was not read, for
    // people ("the part from offset 2000 (620 bytes) is not read: 1000
    // parts before it are not used").
    std::optional<std::string> notRead;

    // Whether every part not used is a delta CRL and all was read.
    bool OnlyDeltasNotUsed() const { return deltas > 0 && deltas == notUsed.size() + moreNotUsed && !notRead; }
};

CrlFileContents ReadCrlFile(std::string_view bytes);

}  // namespace Platform::CodeSigning
