/*
 * Wraps Crypto++ to produce random bytes, AES-CBC and RSA-OAEP ciphertext, and hex text, passing
 * binary data in std::string. The random bytes and the RSA padding draw on one process-wide
 * generator behind a mutex, because the generator is not safe for concurrent use. Failures in the
 * library surface as exceptions.
 */
#include "CorvaneApp/AppLogCrypto.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <mutex>
#include <stdexcept>

namespace AppLogCrypto {

namespace {

std::mutex& PoolMutex()
{
    // Guards the process-wide random pool.
    static std::mutex mutex;
    return mutex;
}

CryptoPP::AutoSeededRandomPool& Pool()
{
    // Created and seeded on first use; callers must hold PoolMutex() while using the returned
    // reference.
    static CryptoPP::AutoSeededRandomPool pool;
    return pool;
}

}  // namespace

std::string GenerateRandomBytes(std::size_t count)
{
    CryptoPP::SecByteBlock buffer(count);
    {
        const std::lock_guard<std::mutex> lock(PoolMutex());
        Pool().GenerateBlock(buffer, buffer.size());
    }
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// The key must have 16, 24 or 32 bytes, or Crypto++ throws. The iv must supply 16 bytes, since
// that many are read whatever its size. Default padding always adds bytes, so 16 bytes of text
// give 32 of ciphertext.
std::string AesCbcEncrypt(const std::string& plain, const std::string& iv, const std::string& key)
{
    const CryptoPP::SecByteBlock keyBlock(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption;
    encryption.SetKeyWithIV(
        keyBlock, keyBlock.size(), reinterpret_cast<const CryptoPP::byte*>(iv.data()), CryptoPP::AES::BLOCKSIZE);
    std::string ciphertext;
    CryptoPP::StringSource source(
        plain, true, new CryptoPP::StreamTransformationFilter(encryption, new CryptoPP::StringSink(ciphertext)));
    return ciphertext;
}

std::string RsaOaepSha1Encrypt(const std::string& plain, const std::string& publicKey)
{
    std::string der;
    CryptoPP::StringSource decoder(publicKey, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
    CryptoPP::RSA::PublicKey key;
    CryptoPP::StringSource keySource(der, true);
    key.Load(keySource);
    CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(key);
    // OAEP with SHA-1 costs 42 bytes, so a 2048-bit key takes at most 256 - 42 = 214 bytes.
    if (plain.size() > encryptor.FixedMaxPlaintextLength()) {
        throw std::length_error("The text is too long for the RSA key");
    }
    std::string ciphertext;
    // Held during encryption, which draws its random seed from the pool; key parsing above needs
    // no lock.
    const std::lock_guard<std::mutex> lock(PoolMutex());
    CryptoPP::StringSource source(
        plain, true, new CryptoPP::PK_EncryptorFilter(Pool(), encryptor, new CryptoPP::StringSink(ciphertext)));
    return ciphertext;
}

std::string HexEncode(const std::string& bytes)
{
    std::string hex;
    // The true passed to HexEncoder selects upper case, so byte 10 becomes "0A".
    CryptoPP::StringSource source(bytes, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true));
    return hex;
}

}  // namespace AppLogCrypto
