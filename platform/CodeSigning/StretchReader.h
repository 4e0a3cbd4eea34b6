#pragma once

// A BIO that reads one stretch of bytes after another, so that a file of
// many PEM blocks is read through one BIO rather than a new one a block.

#include "platform/CodeSigning/OpenSslHandles.h"

#include <string_view>

namespace Platform::CodeSigning::Ssl {

// Reads the stretch it is pointed at, of bytes that outlive it, as a
// read-only memory BIO over them reads them (BIO_read, BIO_gets); pointed at
// another, it reads that one from its start.
class StretchReader {
public:
    StretchReader();
    StretchReader(const StretchReader&) = delete;
    StretchReader& operator=(const StretchReader&) = delete;

    // Points the BIO at `bytes` and answers it; none where it could not be
    // made.
    BIO* Over(std::string_view bytes);

private:
    // What is left to read; the BIO's data.
    std::string_view m_rest;
    Bio m_bio;
};

}  // namespace Platform::CodeSigning::Ssl
