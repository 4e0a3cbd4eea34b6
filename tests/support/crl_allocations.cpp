// Counts the library's allocations while it decodes CRLs: for each file
// named after the first argument, the DER of one CRL, writes a line to the
// file of the first argument: whether d2i_X509_CRL decodes it whole (1 or
// 0), the allocations the decode made, and the bytes it holds for the CRL
// decoded (as the allocator hands them out, malloc_usable_size). The
// library's allocation functions can be replaced only before its first
// allocation, so this is a program of its own, which replaces them first
// thing.
//
//   crl_allocations OUTPUT CRL...

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

long g_allocations = 0;
// The bytes the library's blocks take, as the allocator hands them out.
long g_held = 0;

void* Allocate(std::size_t size, const char*, int)
{
    ++g_allocations;
    void* const memory = std::malloc(size);
    g_held += static_cast<long>(malloc_usable_size(memory));
    return memory;
}

void* Reallocate(void* memory, std::size_t size, const char*, int)
{
    ++g_allocations;
    g_held -= static_cast<long>(malloc_usable_size(memory));
    void* const moved = std::realloc(memory, size);
    g_held += static_cast<long>(malloc_usable_size(moved));
    return moved;
}

void Free(void* memory, const char*, int)
{
    g_held -= static_cast<long>(malloc_usable_size(memory));
    std::free(memory);
}

// The DER in the file at `path`.
std::string ReadAll(const char* path)
{
    std::ifstream input(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

// Decodes `der` as a CRL: whether whole, and the CRL (null where none).
X509_CRL* Decode(const std::string& der, bool& whole)
{
    const auto* const start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = start;
    X509_CRL* const crl = d2i_X509_CRL(nullptr, &end, static_cast<long>(der.size()));
    whole = crl != nullptr && end == start + der.size();
    ERR_clear_error();
    return crl;
}

}  // namespace

int main(int argc, char** argv)
{
    if (CRYPTO_set_mem_functions(Allocate, Reallocate, Free) != 1 || argc < 2) {
        return 2;
    }
    std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
    // The library's first decode sets up tables it keeps: decoded once
    // before, so that no count holds them.
    bool whole = false;
    if (argc > 2) {
        X509_CRL_free(Decode(ReadAll(argv[2]), whole));
    }
    for (int i = 2; i < argc; ++i) {
        const std::string der = ReadAll(argv[i]);
        const long before = g_allocations;
        const long heldBefore = g_held;
        X509_CRL* const crl = Decode(der, whole);
        output << (whole ? 1 : 0) << ' ' << g_allocations - before << ' ' << g_held - heldBefore << '\n';
        X509_CRL_free(crl);
    }
    return output ? 0 : 1;
}
