/*
 * Provides a 64-bit hash of wide strings, and SHA-256 with an HMAC built on it. Update feeds bytes
 * through a block buffer into Compress, which folds each full block into m_state; GetDigest pads
 * and finishes a copy. m_total counts the bytes already compressed and m_fill those waiting in
 * m_block, so their sum is the message length. A Sha256 object must be Reset before it takes an
 * unrelated message.
 */
#include "Utils/Base/Hash.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kGoldenRatio = 0x9E3779B9;
constexpr std::uint64_t kMixMultiplier = 0x0E9846AF9B1A615D;

std::uint64_t Mix(std::uint64_t x)
{
    x ^= x >> 32;
    x *= kMixMultiplier;
    x ^= x >> 32;
    x *= kMixMultiplier;
    x ^= x >> 28;
    return x;
}

constexpr std::uint32_t kInitialState[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::uint32_t kRoundConstants[64] = {0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7,
    0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
    0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c,
    0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1 to 31, as a shift by 32 is undefined; the callers use 2 to 25.
std::uint32_t RotateRight(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Building the word from bytes gives the same value on any host byte order and needs no alignment,
// so Compress can read straight from the caller's data.
std::uint32_t LoadBigEndian(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
        std::uint32_t{bytes[3]};
}

void StoreBigEndian(std::uint32_t value, std::uint8_t* bytes)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

// Each character is mixed into the running seed, so order matters; an empty string gives 0.
std::uint64_t HashString(const std::wstring& text)
{
    std::uint64_t seed = 0;
    for (wchar_t c : text) {
        // Going through int32_t gives a character the same term whether wchar_t is an unsigned
        // 16-bit or a 32-bit type.
        const auto value = static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(c)});
        seed = Mix(seed + kGoldenRatio + value);
    }
    return seed;
}

Sha256::Sha256()
{
    Reset();
}

void Sha256::Reset()
{
    m_total = 0;
    m_fill = 0;
    std::memcpy(m_state, kInitialState, sizeof(m_state));
}

// Between calls m_fill stays below 64. Fed 100 bytes and then 30, the first call compresses 64 and
// keeps 36; the second tops the block up with 28, compresses it and keeps 2.
void Sha256::Update(const void* data, std::size_t length)
{
    auto input = static_cast<const std::uint8_t*>(data);
    if (m_fill > 0) {
        const std::size_t taken = std::min<std::size_t>(length, kBlockSize - m_fill);
        std::memcpy(m_block + m_fill, input, taken);
        m_fill += taken;
        input += taken;
        length -= taken;
        if (m_fill < kBlockSize) {
            return;
        }
        Compress(m_block);
        m_total += kBlockSize;
        m_fill = 0;
    }
    while (length >= kBlockSize) {
        Compress(input);
        m_total += kBlockSize;
        input += kBlockSize;
        length -= kBlockSize;
    }
    if (length > 0) {
        std::memcpy(m_block, input, length);
        m_fill = length;
    }
}

void Sha256::GetDigest(std::uint8_t* digest) const
{
    // Pad a copy, so the running context can be fed further.
    Sha256 final = *this;
    const std::uint64_t bitLength = (m_total + m_fill) * 8;
    final.m_block[final.m_fill++] = 0x80;
    // The length needs the last 8 bytes. With 55 bytes waiting, the marker makes 56 and one block
    // is enough; with 56 it makes 57, so this block is zero-filled and compressed, and the length
    // goes into a second one.
    if (final.m_fill > kBlockSize - 8) {
        std::memset(final.m_block + final.m_fill, 0, kBlockSize - final.m_fill);
        final.Compress(final.m_block);
        final.m_fill = 0;
    }
    std::memset(final.m_block + final.m_fill, 0, kBlockSize - 8 - final.m_fill);
    StoreBigEndian(static_cast<std::uint32_t>(bitLength >> 32), final.m_block + kBlockSize - 8);
    StoreBigEndian(static_cast<std::uint32_t>(bitLength), final.m_block + kBlockSize - 4);
    final.Compress(final.m_block);
    for (std::size_t i = 0; i < 8; ++i) {
        StoreBigEndian(final.m_state[i], digest + 4 * i);
    }
}

std::string Sha256::GetHexDigest() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::uint8_t digest[kDigestSize];
    GetDigest(digest);
    std::string hex;
    hex.reserve(2 * kDigestSize);
    for (std::uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

std::string Sha256::HashToHex(const std::string& data)
{
    return HashBytesToHex(data.data(), data.size());
}

// Reset drops whatever was fed before. The context still holds this data afterwards, so another
// Update would extend it.
std::string Sha256::HashBytesToHex(const void* data, std::size_t length)
{
    Reset();
    Update(data, length);
    return GetHexDigest();
}

void Sha256::Compress(const std::uint8_t* block)
{
    std::uint32_t w[64];
    for (std::size_t i = 0; i < 16; ++i) {
        w[i] = LoadBigEndian(block + 4 * i);
    }
    // The 16 words of the block are stretched to 64, one per round. Sums wrap modulo 2^32, as
    // SHA-256 requires.
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    std::uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
        const std::uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        // The values move from h down to a so that each variable takes its neighbour's old value;
        // e needs d before d is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The rounds' result is added to the state they started from, not stored over it; without the
    // addition a block's step could be run backwards.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

// Hashes the inner pad and the message, then the outer pad and that digest. keyBlock stays
// unchanged in between, as both pads are derived from it.
std::string HmacSha256Hex(std::string_view message, std::string_view key)
{
    constexpr std::size_t kBlockSize = 64;
    std::uint8_t keyBlock[kBlockSize] = {};
    Sha256 sha;
    // Keys above 64 bytes are replaced by their 32-byte digest; others are used as they are.
    // Either way the zeros from the initialiser fill the rest.
    if (key.size() > kBlockSize) {
        sha.Update(key.data(), key.size());
        sha.GetDigest(keyBlock);
    } else {
        std::copy(key.begin(), key.end(), keyBlock);
    }
    std::uint8_t pad[kBlockSize];
    std::uint8_t innerDigest[Sha256::kDigestSize];
    std::transform(keyBlock, keyBlock + kBlockSize, pad, [](std::uint8_t byte) { return byte ^ 0x36; });
    // A long key has already been fed to sha, so the context must be cleared first.
    sha.Reset();
    sha.Update(pad, kBlockSize);
    if (!message.empty()) {
        sha.Update(message.data(), message.size());
    }
    sha.GetDigest(innerDigest);
    std::transform(keyBlock, keyBlock + kBlockSize, pad, [](std::uint8_t byte) { return byte ^ 0x5c; });
    sha.Reset();
    sha.Update(pad, kBlockSize);
    sha.Update(innerDigest, Sha256::kDigestSize);
    return sha.GetHexDigest();
}
