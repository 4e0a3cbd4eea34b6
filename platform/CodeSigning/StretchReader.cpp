#include "platform/CodeSigning/StretchReader.h"

#include <algorithm>
#include <cstring>

namespace Platform::CodeSigning::Ssl {

namespace {

std::string_view& Rest(BIO* bio)
{
    return *static_cast<std::string_view*>(BIO_get_data(bio));
}

// Takes up to `size` bytes.
int Read(BIO* bio, char* out, int size)
{
    BIO_clear_retry_flags(bio);
    std::string_view& rest = Rest(bio);
    if (out == nullptr || size <= 0) {
        return 0;
    }
    const std::size_t taken = std::min(rest.size(), static_cast<std::size_t>(size));
    std::memcpy(out, rest.data(), taken);
    rest.remove_prefix(taken);
    return static_cast<int>(taken);
}

// Takes a line, its LF included, of at most `size` - 1 bytes, and ends it
// with a NUL; none at the end.
int Gets(BIO* bio, char* out, int size)
{
    BIO_clear_retry_flags(bio);
    std::string_view& rest = Rest(bio);
    if (out == nullptr || size <= 0) {
        return 0;
    }
    const std::size_t most = std::min(rest.size(), static_cast<std::size_t>(size) - 1);
    const void* const lineEnd = std::memchr(rest.data(), '\n', most);
    const std::size_t taken = lineEnd ? static_cast<const char*>(lineEnd) - rest.data() + 1 : most;
    std::memcpy(out, rest.data(), taken);
    out[taken] = '\0';
    rest.remove_prefix(taken);
    return static_cast<int>(taken);
}

long Control(BIO* bio, int command, long, void*)
{
    switch (command) {
    case BIO_CTRL_EOF:
        return Rest(bio).empty() ? 1 : 0;
    case BIO_CTRL_PENDING:
        return static_cast<long>(Rest(bio).size());
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

int Create(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* Method()
{
    // Made once, and kept for the process's life.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* const made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "stretch reader");
        if (made != nullptr) {
            BIO_meth_set_read(made, Read);
            BIO_meth_set_gets(made, Gets);
            BIO_meth_set_ctrl(made, Control);
            BIO_meth_set_create(made, Create);
        }
        return made;
    }();
    return method;
}

}  // namespace

StretchReader::StretchReader() : m_bio(Method() ? BIO_new(Method()) : nullptr)
{
    if (m_bio) {
        BIO_set_data(m_bio.get(), &m_rest);
    }
}

BIO* StretchReader::Over(std::string_view bytes)
{
    m_rest = bytes;
    return m_bio.get();
}

}  // namespace Platform::CodeSigning::Ssl
