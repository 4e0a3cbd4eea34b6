#pragma once

// CityHash64, version 1.1 of the published algorithm: a fast, non-
// cryptographic 64-bit hash of a byte string. Its values name files that
// outlive the process, so they never change between builds or platforms; the
// empty string hashes to 0x9ae16a3b2f90404f. Multi-byte words are read
// little-endian whatever the host's byte order.

#include <cstdint>
#include <string_view>

std::uint64_t CityHash64(std::string_view bytes);
