#pragma once

// The cryptography of an application-log upload: random bytes from one
// process-wide auto-seeded pool, AES-CBC with PKCS #7 padding, RSAES-OAEP
// with SHA-1 under a Base64 DER (X.509 SubjectPublicKeyInfo) RSA key, and
// upper-case hexadecimal. Temporary copies of keys are zeroed before they are
// freed.

#include <cstddef>
#include <string>

namespace AppLogCrypto {

std::string GenerateRandomBytes(std::size_t count);
// The key's length chooses the AES variant; the first 16 bytes of iv are
// used.
std::string AesCbcEncrypt(const std::string& plain, const std::string& iv, const std::string& key);
// Throws on a key that is not an RSA public key and on a text longer than
// the modulus length less 42 bytes. Characters outside the Base64 alphabet
// in the key text are skipped.
std::string RsaOaepSha1Encrypt(const std::string& plain, const std::string& publicKey);
std::string HexEncode(const std::string& bytes);

}  // namespace AppLogCrypto
