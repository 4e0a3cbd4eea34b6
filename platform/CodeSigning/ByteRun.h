#pragma once

// Runs of one kind of byte, read sixteen bytes at a time: a CRL file may be
// megabytes of white space or text, and a byte at a time costs several
// instructions a byte where this costs about one.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Platform::CodeSigning {

// Sixteen bytes, asked at once.
using BytePiece = unsigned char __attribute__((vector_size(16)));

// The first byte of [byte, end) that `is` not, or `end`. `is` answers for one
// byte, and for each byte of a BytePiece (as a mask, 0xff where it is): it is
// written once for both, with operators that read the same on a byte and on
// a piece. Where a piece holds a byte that `is` not, the mask tells which
// byte comes first.
template <typename Is>
const unsigned char* SkipWhile(const unsigned char* byte, const unsigned char* end, Is is)
{
    for (; end - byte >= static_cast<std::ptrdiff_t>(sizeof(BytePiece)); byte += sizeof(BytePiece)) {
        BytePiece piece;
        std::memcpy(&piece, byte, sizeof piece);
        const auto mask = is(piece);
        std::array<std::uint64_t, 2> words{};
        static_assert(sizeof mask == sizeof words);
        std::memcpy(words.data(), &mask, sizeof words);
        if ((words[0] & words[1]) == ~std::uint64_t{0}) {
            continue;
        }
        if constexpr (std::endian::native == std::endian::little) {
            // The first byte of the piece is the lowest of the first word,
            // and a byte that `is` not reads 0x00 in the mask.
            const std::uint64_t missesInFirstWord = ~words[0];
            return missesInFirstWord != 0 ? byte + std::countr_zero(missesInFirstWord) / 8
                                          : byte + sizeof(std::uint64_t) + std::countr_zero(~words[1]) / 8;
        }
        break;
    }
    while (byte != end && is(*byte)) {
        ++byte;
    }
    return byte;
}

}  // namespace Platform::CodeSigning
