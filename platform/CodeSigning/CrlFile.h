#pragma once

// The CRLs of a file of the CRL folder or of an answer from a distribution
// point. Such bytes may hold any number of CRLs, in PEM blocks or in DER form,
// among other things; each stretch is taken for what it is:
// - white space is nothing;
// - a PEM block runs from its BEGIN line to the end of its END line
//   ("-----END <label>-----"), or, where that line has no closing dashes, to
//   its line end or the next BEGIN, whichever comes first. An "X509 CRL"
//   block's CRL is read; a block of another kind that decodes (a
//   certificate, a key) is passed over; a block that does not decode, or that
//   has no END line before the next BEGIN (it then runs to that BEGIN), is
//   named;
// - a line of text outside the blocks (the lines tools write around a block,
//   ending in a line end) is passed over;
// - a DER object (a SEQUENCE whose length fits in the bytes) is read when it
//   is a CRL, and otherwise passed over by its length and named;
// - any other stretch runs to the next BEGIN (nothing marks where a DER CRL
//   would begin in it) and is named.
// After 1000 parts that are not used, the rest is not read, and is named.
// A delta CRL lists only what changed since its base CRL; the chain check does
// not combine the two, and as a newer CRL of the same issuer it would hide
// what its base revokes, so it is never used: it is named instead.

#include "platform/CodeSigning/OpenSslHandles.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::CodeSigning {

struct CrlFileContents {
    // The complete CRLs, in the order they stand.
    std::vector<Ssl::Crl> crls;
    // The parts that are not used, for people ("PEM block 2 ('X509 CRL') does
    // not decode"): the first ten, and how many more there were.
    std::vector<std::string> unread;
    std::size_t moreUnread = 0;
    // Whether a delta CRL was among the parts not used.
    bool holdsDelta = false;
};

CrlFileContents ReadCrlFile(std::string_view bytes);

}  // namespace Platform::CodeSigning
