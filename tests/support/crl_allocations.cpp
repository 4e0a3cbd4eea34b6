// Counts the library's allocations while it decodes CRLs: for each file
// named after the first argument, the DER of one CRL, writes a line to the
// file of the first argument: whether d2i_X509_CRL decodes it whole (1 or
// 0), then the allocations the decode made. The library's allocation
// functions can be replaced only before its first allocation, so this is a
// program of its own, which replaces them first thing.
//
//   crl_allocations OUTPUT CRL...

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

long g_allocations = 0;

void* Allocate(std::size_t size, const char*, int)
{
    ++g_allocations;
    return std::malloc(size);
}

void* Reallocate(void* memory, std::size_t size, const char*, int)
{
    ++g_allocations;
    return std::realloc(memory, size);
}

void Free(void* memory, const char*, int)
{
    std::free(memory);
}

}  // namespace

int main(int argc, char** argv)
{
    if (CRYPTO_set_mem_functions(Allocate, Reallocate, Free) != 1 || argc < 2) {
        return 2;
    }
    std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
    for (int i = 2; i < argc; ++i) {
        std::ifstream input(argv[i], std::ios::binary);
        const std::string der((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        const auto* const start = reinterpret_cast<const unsigned char*>(der.data());
        const unsigned char* end = start;
        const long before = g_allocations;
        X509_CRL* crl = d2i_X509_CRL(nullptr, &end, static_cast<long>(der.size()));
        const long allocations = g_allocations - before;
        output << (crl != nullptr && end == start + der.size() ? 1 : 0) << ' ' << allocations << '\n';
        X509_CRL_free(crl);
        ERR_clear_error();
    }
    return output ? 0 : 1;
}
