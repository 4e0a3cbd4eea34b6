#pragma once

// Two hashes with different jobs.
//
// HashString is a fast 64-bit hash of wide text. Its values are stored on
// disk (state-cache keys, settings names), so they never change between
// builds or platforms: "A" hashes to 6247510324899128637 and the empty text
// to 0.
//
// Sha256 is SHA-256 (FIPS 180-4). A context can be fed in any number of
// pieces; asking for the digest does not end the hash, so more bytes may be
// fed afterwards and a later digest covers everything since the last Reset.
// Hashing allocates nothing apart from returned text.
//
// HmacSha256Hex is HMAC (RFC 2104) over Sha256, as analytics batches are
// signed: the key's bytes are used as they are, hashed first only when they
// are longer than the 64-byte block.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

std::uint64_t HashString(const std::wstring& text);

class Sha256 {
public:
    static constexpr std::size_t kDigestSize = 32;

    Sha256();

    void Reset();
    void Update(const void* data, std::size_t length);

    // The 32 digest bytes of everything fed since the last Reset.
    void GetDigest(std::uint8_t* digest) const;
    // The same as 64 lower-case hexadecimal digits.
    std::string GetHexDigest() const;

    // Reset, feed, and return the hexadecimal digest.
    std::string HashToHex(const std::string& data);
    std::string HashBytesToHex(const void* data, std::size_t length);

private:
    static constexpr std::size_t kBlockSize = 64;

    void Compress(const std::uint8_t* block);

    std::uint64_t m_total = 0;  // bytes already compressed
    std::uint64_t m_fill = 0;  // bytes waiting in m_block
    std::uint8_t m_block[kBlockSize] = {};
    std::uint32_t m_state[8] = {};
};

// 64 lower-case hexadecimal digits.
std::string HmacSha256Hex(std::string_view message, std::string_view key);
