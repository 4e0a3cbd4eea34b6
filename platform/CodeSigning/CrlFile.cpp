#include "platform/CodeSigning/CrlFile.h"

#include "platform/CodeSigning/ByteRun.h"
#include "platform/CodeSigning/DerOutline.h"
#include "platform/CodeSigning/StretchReader.h"
#include "platform/CodeSigning/TextLine.h"

#include <openssl/asn1t.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace Platform::CodeSigning {

namespace {

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// Whether a byte is white space: a space, tab, LF, vertical tab, form feed
// or CR. Asked of one byte, or of each of a BytePiece's (SkipWhile).
constexpr auto kIsSpace = [](auto byte) {
    using Byte = decltype(byte);
    return (byte == Byte{} + ' ') | (static_cast<Byte>(byte - '\t') <= Byte{} + ('\r' - '\t'));
};

// Whether a byte is text: no control byte but tab, CR and LF. The same.
constexpr auto kIsText = [](auto byte) {
    using Byte = decltype(byte);
    return (byte >= Byte{} + 0x20) | (byte == Byte{} + '\t') | (byte == Byte{} + '\r') | (byte == Byte{} + '\n');
};

const unsigned char* Bytes(std::string_view bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Parts named one by one; the others are counted.
constexpr std::size_t kNamed = 10;
// An object is decoded only where its elements (those of the values of the
// extensions the library decodes too) average this many bytes or more,
// beyond a few: the library holds each element in a structure of its own,
// so what it holds stays within a bounded multiple of the bytes read. An
// ordinary CRL's entries average five bytes or more an element.
constexpr std::size_t kLeastBytesPerElement = 4;
constexpr std::size_t kElementAllowance = 64;
// What the library holds for a decoded CRL, measured (with what the
// allocator adds to each block), rounded up: a fixed part; a part for each
// element (its structure, and its value where short), twice as large for
// those of the extensions' values it decodes (a name in an issuing
// distribution point); a part for each byte of a long value, which it
// copies (a name's values more than once); and a copy of the CRL's bytes.
// The CRLs a file keeps take at most kMemoryPerByte times its bytes and
// kMemoryAllowance more, counted so.
constexpr std::size_t kCrlMemory = 1024;
constexpr std::size_t kElementMemory = 64;
constexpr std::size_t kLongValueMemory = 8;
constexpr std::size_t kMemoryPerByte = 20;
constexpr std::size_t kMemoryAllowance = std::size_t{64} << 10;
// The smallest CRL the library decodes: a SEQUENCE holding what is signed
// (an algorithm, an empty name and an empty time), an algorithm and a BIT
// STRING. Each of its nine elements takes a header of two bytes at least,
// and the library refuses an algorithm without its OID, an empty OID and
// an empty BIT STRING: 21 bytes (CrlFile_unittest builds it, and what is
// smaller).
constexpr std::size_t kSmallestCrl = 21;
// The library's reading of PEM reads a line in pieces of this many bytes.
constexpr std::size_t kPemLinePiece = 254;

// Where the BEGIN and END texts of a file stand, found in one pass. Each
// starts with five dashes and then a letter, so in a run of dashes only the
// last five may start one: each run is passed once. The file is read
// forward, so each question starts where the last one of its kind ended.
class PemTexts {
public:
    explicit PemTexts(std::string_view bytes) : m_size(bytes.size())
    {
        // The start of the line each BEGIN stands in: after the last LF
        // before it, looked for back to the BEGIN before it.
        std::size_t lineStart = 0;
        std::size_t searchedTo = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            const void* const dash = std::memchr(bytes.data() + at, '-', bytes.size() - at);
            if (dash == nullptr) {
                break;
            }
            const std::size_t run = static_cast<const char*>(dash) - bytes.data();
            std::size_t end = run;
            while (end < bytes.size() && bytes[end] == '-') {
                ++end;
            }
            if (end - run >= kDashes.size()) {
                const std::size_t text = end - kDashes.size();
                if (bytes.substr(text).starts_with(kPemBegin)) {
                    const std::string_view before = bytes.substr(searchedTo, text - searchedTo);
                    if (const std::size_t lf = before.rfind('\n'); lf != std::string_view::npos) {
                        lineStart = searchedTo + lf + 1;
                    }
                    searchedTo = text;
                    m_begins.push_back({text, (text - lineStart) % kPemLinePiece == 0});
                } else if (bytes.substr(text).starts_with(kPemEnd)) {
                    m_ends.push_back(text);
                }
            }
            at = end;
        }
    }

    // The first BEGIN at or after `from`, or the end of the bytes.
    std::size_t NextBegin(std::size_t from)
    {
        SkipBeginsBefore(from);
        return m_nextBegin < m_begins.size() ? m_begins[m_nextBegin].at : m_size;
    }

    // Where the last BEGIN in [from, to), the bytes of an object, has a PEM
    // block that may not be the object's own: none where the object holds
    // no BEGIN, or where the block is surely its own (it ends inside it, or
    // no END text comes before the next BEGIN); `to` where it is surely not
    // (a BEGIN where the library's reading of PEM starts a line piece, or
    // BEGIN text that runs on past `to`); else where the END text of the
    // last BEGIN's block stands, past `to`.
    std::optional<std::size_t> BlockNotOwn(std::size_t from, std::size_t to)
    {
        SkipBeginsBefore(from);
        std::size_t i = m_nextBegin;
        for (; i < m_begins.size() && m_begins[i].at < to; ++i) {
            if (m_begins[i].startsAPiece) {
                return to;
            }
        }
        if (i == m_nextBegin) {
            return std::nullopt;
        }
        const std::size_t last = m_begins[i - 1].at;
        if (last + kPemBegin.size() > to) {
            return to;
        }
        const std::size_t next = i < m_begins.size() ? m_begins[i].at : std::string_view::npos;
        const auto end = EndIn(last, next);
        return end && *end >= to ? end : std::nullopt;
    }

    // The first END in [from, to), or none.
    std::optional<std::size_t> EndIn(std::size_t from, std::size_t to)
    {
        while (m_nextEnd < m_ends.size() && m_ends[m_nextEnd] < from) {
            ++m_nextEnd;
        }
        return m_nextEnd < m_ends.size() && m_ends[m_nextEnd] < to ? std::optional(m_ends[m_nextEnd]) : std::nullopt;
    }

private:
    void SkipBeginsBefore(std::size_t from)
    {
        while (m_nextBegin < m_begins.size() && m_begins[m_nextBegin].at < from) {
            ++m_nextBegin;
        }
    }

    struct Begin {
        std::size_t at;
        // At the start, or a multiple of kPemLinePiece after a LF with no LF
        // between.
        bool startsAPiece;
    };
    std::size_t m_size;
    std::vector<Begin> m_begins;
    std::vector<std::size_t> m_ends;
    std::size_t m_nextBegin = 0;
    std::size_t m_nextEnd = 0;
};

// The SHA-1 digests of the CRLs a file holds, to keep each CRL once: a
// table of open addressing in two arrays, so that adding a digest costs the
// same however many are there, and no node is allocated or freed for one.
// A digest's slot comes from a hash keyed once per process (multiply-shift
// with random odd multipliers): CRLs made so that their digests share a slot
// in one process share none in another.
class DigestSet {
public:
    using Digest = std::array<unsigned char, SHA_DIGEST_LENGTH>;

    // Adds `digest`; answers false where it was there already.
    bool Insert(const Digest& digest)
    {
        if (2 * (m_digests.size() + 1) > m_slots.size()) {
            Grow();
        }
        const std::size_t slot = Probe(digest);
        if (m_slots[slot] != 0) {
            return false;
        }
        m_digests.push_back(digest);
        m_slots[slot] = m_digests.size();
        return true;
    }

private:
    struct Key {
        std::array<std::uint64_t, 3> multipliers{};

        Key()
        {
            std::random_device device;
            for (std::uint64_t& multiplier : multipliers) {
                multiplier = std::uint64_t{device()} << 32 | device() | 1;
            }
        }
    };

    std::size_t Slot(const Digest& digest) const
    {
        static const Key key;
        std::array<std::uint64_t, 3> words{};
        std::memcpy(words.data(), digest.data(), digest.size());
        const std::uint64_t hash =
            words[0] * key.multipliers[0] + words[1] * key.multipliers[1] + words[2] * key.multipliers[2];
        return static_cast<std::size_t>(hash >> (64 - m_bits));
    }

    // The slot that holds `digest`, or the empty one where it would go.
    std::size_t Probe(const Digest& digest) const
    {
        std::size_t slot = Slot(digest);
        while (m_slots[slot] != 0 && m_digests[m_slots[slot] - 1] != digest) {
            slot = (slot + 1) & (m_slots.size() - 1);
        }
        return slot;
    }

    void Grow()
    {
        ++m_bits;
        m_slots.assign(std::size_t{1} << m_bits, 0);
        for (std::size_t index = 0; index < m_digests.size(); ++index) {
            m_slots[Probe(m_digests[index])] = index + 1;
        }
    }

    std::vector<Digest> m_digests;
    // One past an index into m_digests; 0 for an empty slot.
    std::vector<std::size_t> m_slots;
    int m_bits = 3;
};

std::string Where(std::size_t at, std::size_t size)
{
    return " at offset " + std::to_string(at) + " (" + std::to_string(size) + " bytes)";
}

template <typename Object>
using Decoder = Object* (*)(Object**, const unsigned char**, long);

// Gives `der` to the library's decode `d2i`: what it made, and how many of
// the bytes it took.
template <typename Object, typename Free>
std::unique_ptr<Object, Free> DecodeFrom(std::string_view der, Decoder<Object> d2i, std::size_t& taken)
{
    const auto* const start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = start;
    std::unique_ptr<Object, Free> object(d2i(nullptr, &end, static_cast<long>(der.size())));
    taken = object ? static_cast<std::size_t>(end - start) : 0;
    return object;
}

// The same, where it took the bytes whole; none otherwise.
template <typename Object, typename Free>
std::unique_ptr<Object, Free> DecodeWhole(std::string_view der, Decoder<Object> d2i)
{
    std::size_t taken = 0;
    auto object = DecodeFrom<Object, Free>(der, d2i, taken);
    return taken == der.size() ? std::move(object) : nullptr;
}

// What the library's decodes made of some DER: the first that took it
// whole. No DER is taken whole by two of them: they start differently.
struct Decoded {
    enum class Kind { None, Crl, Certificate, Pkcs7 };
    Kind kind = Kind::None;
    // A CRL's, or a PKCS#7's CRLs.
    std::vector<Ssl::Crl> crls;
    // Where no decode took it whole: the CRL the CRL decode read from its
    // start, and the bytes after it.
    Ssl::Crl firstCrl;
    std::size_t afterFirstCrl = 0;
};

// The CRLs of a PKCS#7 (of the signed kinds, which carry them).
std::vector<Ssl::Crl> CrlsOf(PKCS7* pkcs7)
{
    STACK_OF(X509_CRL)* list = nullptr;
    if (PKCS7_type_is_signed(pkcs7) && pkcs7->d.sign != nullptr) {
        list = pkcs7->d.sign->crl;
    } else if (PKCS7_type_is_signedAndEnveloped(pkcs7) && pkcs7->d.signed_and_enveloped != nullptr) {
        list = pkcs7->d.signed_and_enveloped->crl;
    }
    std::vector<Ssl::Crl> crls;
    for (int i = 0; i < sk_X509_CRL_num(list); ++i) {
        X509_CRL* const crl = sk_X509_CRL_value(list, i);
        if (X509_CRL_up_ref(crl) == 1) {
            crls.emplace_back(crl);
        }
    }
    return crls;
}

// A certificate as the library's d2i_X509 reads it, but for its public key,
// which is read as an algorithm and a BIT STRING and not decoded: d2i_X509
// takes the same bytes whole (it keeps a key it cannot decode), but its
// decode of a key through the library's providers costs some fifteen times
// the rest of the certificate.
struct CertificateKey {
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* key;
};
struct CertificateInfo {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serial;
    X509_ALGOR* signature;
    X509_NAME* issuer;
    X509_VAL* validity;
    X509_NAME* subject;
    CertificateKey* key;
    ASN1_BIT_STRING* issuerUid;
    ASN1_BIT_STRING* subjectUid;
    STACK_OF(X509_EXTENSION) * extensions;
};
struct CertificateShape {
    CertificateInfo* info;
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* signature;
};

// clang-format off
ASN1_SEQUENCE(CertificateKey) = {
    ASN1_SIMPLE(CertificateKey, algorithm, X509_ALGOR),
    ASN1_SIMPLE(CertificateKey, key, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(CertificateKey)

ASN1_SEQUENCE(CertificateInfo) = {
    ASN1_EXP_OPT(CertificateInfo, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(CertificateInfo, serial, ASN1_INTEGER),
    ASN1_SIMPLE(CertificateInfo, signature, X509_ALGOR),
    ASN1_SIMPLE(CertificateInfo, issuer, X509_NAME),
    ASN1_SIMPLE(CertificateInfo, validity, X509_VAL),
    ASN1_SIMPLE(CertificateInfo, subject, X509_NAME),
    ASN1_SIMPLE(CertificateInfo, key, CertificateKey),
    ASN1_IMP_OPT(CertificateInfo, issuerUid, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(CertificateInfo, subjectUid, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(CertificateInfo, extensions, X509_EXTENSION, 3),
} ASN1_SEQUENCE_END(CertificateInfo)

ASN1_SEQUENCE(CertificateShape) = {
    ASN1_SIMPLE(CertificateShape, info, CertificateInfo),
    ASN1_SIMPLE(CertificateShape, algorithm, X509_ALGOR),
    ASN1_SIMPLE(CertificateShape, signature, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(CertificateShape)

// Whether the library's decode of a certificate takes `der` whole: a
// certificate's (CertificateShape), or, with `trusted`, one with its trust
// settings after it (d2i_X509_AUX, for a "TRUSTED CERTIFICATE" block).
bool IsCertificate(std::string_view der, bool trusted)
{
    if (trusted) {
        return DecodeWhole<X509, Ssl::X509Free>(der, d2i_X509_AUX) != nullptr;
    }
    const auto* const start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = start;
    ASN1_VALUE* const certificate =
        ASN1_item_d2i(nullptr, &end, static_cast<long>(der.size()), ASN1_ITEM_rptr(CertificateShape));
    ASN1_item_free(certificate, ASN1_ITEM_rptr(CertificateShape));
    return certificate != nullptr && end == start + der.size();
}
// clang-format on

// Which certificates a PEM block of this label may hold: none, plain ones,
// or trusted ones.
enum class Certificates { None, Plain, Trusted };

Certificates CertificatesOf(const char* label)
{
    if (std::strcmp(label, PEM_STRING_X509) == 0 || std::strcmp(label, PEM_STRING_X509_OLD) == 0) {
        return Certificates::Plain;
    }
    return std::strcmp(label, PEM_STRING_X509_TRUSTED) == 0 ? Certificates::Trusted : Certificates::None;
}

// The fewest elements a CRL or a certificate the library decodes holds
// (the smallest CRL's nine, CrlFile_unittest), and a PKCS#7 (a SEQUENCE
// and its content type): DER of fewer is given to no such decode.
constexpr std::size_t kFewestCrlElements = 9;
constexpr std::size_t kFewestPkcs7Elements = 2;

// Gives `der`, of `elements` elements, to the library's decodes, each over
// exactly its bytes: a CRL, a certificate (of the kind `certificates` tells,
// where any) and a PKCS#7. A PEM block labelled as a certificate is given
// to the certificate decode first: no DER is taken whole by two decodes, so
// the order only saves the CRL decode's failing on a certificate.
Decoded Decode(std::string_view der, std::size_t elements, Certificates certificates, bool certificateFirst)
{
    Decoded decoded;
    if (elements < kFewestPkcs7Elements) {
        return decoded;
    }
    const auto isCertificate = [&] {
        return certificates != Certificates::None && elements >= kFewestCrlElements &&
            IsCertificate(der, certificates == Certificates::Trusted);
    };
    if (certificateFirst && isCertificate()) {
        decoded.kind = Decoded::Kind::Certificate;
        return decoded;
    }
    std::size_t taken = 0;
    Ssl::Crl crl =
        elements >= kFewestCrlElements ? DecodeFrom<X509_CRL, Ssl::CrlFree>(der, d2i_X509_CRL, taken) : nullptr;
    if (crl && taken == der.size()) {
        decoded.kind = Decoded::Kind::Crl;
        decoded.crls.push_back(std::move(crl));
        return decoded;
    }
    decoded.firstCrl = std::move(crl);
    decoded.afterFirstCrl = der.size() - taken;
    if (!certificateFirst && isCertificate()) {
        decoded.kind = Decoded::Kind::Certificate;
    } else if (auto pkcs7 = DecodeWhole<PKCS7, Ssl::Pkcs7Free>(der, d2i_PKCS7)) {
        decoded.kind = Decoded::Kind::Pkcs7;
        decoded.crls = CrlsOf(pkcs7.get());
    }
    return decoded;
}

// Whether a PEM block of this label holds a key or parameters ("PRIVATE
// KEY", "EC PARAMETERS"): such a block is accounted for where its base64
// decodes. A block of any other label is where a decode takes its data.
bool IsKeyOrParameters(std::string_view label)
{
    return label.ends_with("KEY") || label.ends_with("PARAMETERS");
}

// Reads a file a stretch at a time, each once (see CrlFile.h).
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes), m_texts(bytes) { }

    CrlFileContents Read() &&
    {
        for (std::size_t at = 0; at < m_bytes.size();) {
            if (kIsSpace(Byte(at))) {
                at = SpaceEnd(at);
                m_after = After::Space;
            } else if (m_texts.NextBegin(at) == at) {
                at = PemBlock(at);
                m_after = After::Block;
            } else if (const auto objectEnd = Byte(at) == 0x30 && at >= m_triedTo ? DerObject(at) : std::nullopt) {
                at = *objectEnd;
            } else {
                at = Line(at);
            }
        }
        ERR_clear_error();
        return std::move(m_contents);
    }

private:
    // What the stretch being read comes after.
    enum class After { Start, Space, LineEnd, Block, ObjectRead, Other };

    // What a part that is not used is: its bytes accounted for (a delta CRL,
    // a certificate, a line that is not text), or bytes that may hide a CRL.
    enum class Part { AccountedFor, MayHideACrl };

    unsigned char Byte(std::size_t at) const { return static_cast<unsigned char>(m_bytes[at]); }

    // The end of the white space at `at`.
    std::size_t SpaceEnd(std::size_t at) const
    {
        const unsigned char* const start = Bytes(m_bytes);
        return static_cast<std::size_t>(SkipWhile(start + at, start + m_bytes.size(), kIsSpace) - start);
    }

    // Names the part [from, to), not used (the first ten; the others are
    // counted). One that may hide a CRL is accounted for all the same where
    // it ends the file shorter than the smallest CRL, after white space, a
    // line end, a PEM block or an object read whole: no CRL starts in it.
    template <typename Describe>
    void Name(Part part, std::size_t from, std::size_t to, const Describe& describe)
    {
        const bool shortTail = to == m_bytes.size() && to - from < kSmallestCrl &&
            (m_after == After::Space || m_after == After::LineEnd || m_after == After::Block ||
                m_after == After::ObjectRead);
        if (part == Part::MayHideACrl && !shortTail && !m_contents.notAccountedFor) {
            m_contents.notAccountedFor = describe();
        }
        if (m_contents.notUsed.size() < kNamed) {
            m_contents.notUsed.push_back(describe());
        } else {
            ++m_contents.moreNotUsed;
        }
    }

    // Why DER of `size` bytes, outlined as `outline`, is not decoded, or none
    // where it may be: the library would hold more than it should be asked
    // to for its bytes, or more than the CRLs kept before leave of the
    // memory given to the file.
    std::optional<std::string> NotDecoded(std::size_t size, const DerOutline& outline) const
    {
        if (outline.elements > size / kLeastBytesPerElement + kElementAllowance) {
            return " holds more than one element for every " + std::to_string(kLeastBytesPerElement) +
                " of its bytes, so it is not decoded";
        }
        if (m_memory + Memory(size, outline) > kMemoryPerByte * m_bytes.size() + kMemoryAllowance) {
            return " is not decoded: with the CRLs read before it, it would take more than " +
                std::to_string(kMemoryPerByte) + " times the file's bytes";
        }
        return std::nullopt;
    }

    // What the library holds for a decoded CRL (or what decoding any object
    // takes) of `size` bytes, as `outline` tells its elements.
    static std::size_t Memory(std::size_t size, const DerOutline& outline)
    {
        return kCrlMemory + kElementMemory * (outline.elements + outline.extensionElements) +
            kLongValueMemory * outline.longValueBytes + size;
    }

    // Keeps the CRLs decoded from an object or block of `size` bytes,
    // outlined as `outline`, each distinct one once however many copies of it
    // stand in the file (the library keeps each CRL's SHA-1); names a delta
    // CRL, which is not used.
    template <typename Describe>
    void Take(std::vector<Ssl::Crl> crls, std::size_t size, const DerOutline& outline, std::size_t from, std::size_t to,
        const Describe& describe)
    {
        bool kept = false;
        for (Ssl::Crl& crl : crls) {
            if (X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) >= 0) {
                ++m_contents.deltas;
                Name(Part::AccountedFor, from, to, [&] { return describe() + " is a delta CRL, which is not used"; });
                continue;
            }
            DigestSet::Digest digest{};
            unsigned int length = 0;
            if (X509_CRL_digest(crl.get(), EVP_sha1(), digest.data(), &length) == 1 && !m_taken.Insert(digest)) {
                continue;
            }
            m_contents.crls.push_back(std::move(crl));
            kept = true;
        }
        if (kept) {
            m_memory += Memory(size, outline);
        }
    }

    // The DER object at `at`, which starts with 0x30, where its length fits:
    // read whole where a decode takes it, else passed over by its length.
    // Answers the offset after it; none where there is no such object, or
    // where its bytes are to be read as lines.
    std::optional<std::size_t> DerObject(std::size_t at)
    {
        const std::string_view rest = m_bytes.substr(at);
        const auto header = ReadDerHeader(rest);
        if (!header) {
            return std::nullopt;
        }
        if (header->length && *header->length <= rest.size() - header->size &&
            IsText(rest.substr(0, header->size + *header->length))) {
            // Text is no CRL, certificate or PKCS#7: each holds an OBJECT
            // IDENTIFIER, whose tag is a control byte. It is read as lines.
            // (An object of an indefinite length ends in two zero bytes, so
            // it is never text.)
            Tried(at + header->size + *header->length);
            return std::nullopt;
        }
        const DerOutline outline = OutlineDer(header->length ? rest.substr(0, header->size + *header->length) : rest);
        if (!outline.size) {
            // An indefinite length that does not end: what its walk read
            // counts as tried.
            m_triedTo = at + outline.walked;
            return std::nullopt;
        }
        const std::size_t size = *outline.size;
        const std::size_t end = at + size;
        Tried(end);
        const std::string_view der = rest.substr(0, size);
        const auto notDecoded = NotDecoded(size, outline);
        Decoded decoded = notDecoded ? Decoded{} : Decode(der, outline.elements, Certificates::Plain, false);
        if (decoded.kind == Decoded::Kind::None) {
            if (m_texts.NextBegin(at) < end) {
                return std::nullopt;
            }
            Name(Part::MayHideACrl, at, end, [&] {
                return "the DER object" + Where(at, size) +
                    notDecoded.value_or(" is not a CRL, a certificate or a PKCS#7 that the library decodes");
            });
            m_after = After::Other;
            return end;
        }
        const std::string what = decoded.kind == Decoded::Kind::Crl ? "the CRL"
            : decoded.kind == Decoded::Kind::Pkcs7                  ? "the PKCS#7"
                                                                    : "the certificate";
        if (decoded.kind == Decoded::Kind::Certificate) {
            Name(Part::AccountedFor, at, end, [&] { return what + Where(at, size) + " is not a CRL"; });
        }
        Take(std::move(decoded.crls), size, outline, at, end, [&] { return what + Where(at, size); });
        // BEGIN text inside the object is its own (a CRL may carry a PEM
        // block in an extension); but where the library's reading of PEM
        // starts a line there, it may read a block that is not read here;
        // and a block that runs on past the object's end is not its own,
        // unless its END text lies in an object read whole after it (a CRL
        // may carry END text too): that is told where the END text is read.
        const auto holdsABlock = [&] { return what + Where(at, size) + " holds a PEM block, which is not read"; };
        if (const auto blockEnd = m_texts.BlockNotOwn(at, end); blockEnd == end) {
            Name(Part::MayHideACrl, at, end, holdsABlock);
        } else if (blockEnd) {
            m_blockPastAnObject = {*blockEnd, holdsABlock()};
        }
        m_after = After::ObjectRead;
        return end;
    }

    // Objects are tried from `end` on. A block whose BEGIN is in an object
    // read whole and whose END text is before `end` is forgotten: that END
    // text is this object's own, or inside one passed over.
    void Tried(std::size_t end)
    {
        m_triedTo = end;
        if (m_blockPastAnObject && m_blockPastAnObject->endText < end) {
            m_blockPastAnObject.reset();
        }
    }

    // Whether bytes are text.
    static bool IsText(std::string_view bytes)
    {
        return SkipWhile(Bytes(bytes), Bytes(bytes) + bytes.size(), kIsText) == Bytes(bytes) + bytes.size();
    }

    // The line at `at`: up to and with its LF, or up to the next BEGIN or
    // the end. Answers the offset after it.
    std::size_t Line(std::size_t at)
    {
        const std::size_t limit = m_texts.NextBegin(at);
        const TextLine line = ReadTextLine({m_bytes.data() + at, limit - at});
        std::size_t end = at + line.size;
        if (m_blockPastAnObject && m_blockPastAnObject->endText < end) {
            // The END text of a block whose BEGIN is in an object read whole
            // is in this line: the lines before it were the block's.
            const std::string described = std::move(m_blockPastAnObject->described);
            m_blockPastAnObject.reset();
            Name(Part::MayHideACrl, at, end, [&] { return described; });
        }
        if (line.stop == TextLine::Stop::OtherByte) {
            const std::size_t lineEnd = m_bytes.substr(0, limit).find('\n', end);
            end = lineEnd == std::string_view::npos ? limit : lineEnd + 1;
            Name(Part::MayHideACrl, at, end, [&] { return "the line" + Where(at, end - at) + " holds control bytes"; });
        } else if (!line.text) {
            Name(Part::AccountedFor, at, end, [&] { return "the line" + Where(at, end - at) + " is not text"; });
        }
        m_after = m_bytes[end - 1] == '\n' ? After::LineEnd : After::Other;
        return end;
    }

    // The label of the PEM block whose BEGIN line starts at `at`, for
    // people: printable, and cut at 64 characters.
    std::string PemLabel(std::size_t at) const
    {
        std::string label;
        for (std::size_t i = at + kPemBegin.size(); i < m_bytes.size() && label.size() < 64; ++i) {
            const char c = m_bytes[i];
            if (c == '\n' || c == '\r' || m_bytes.substr(i).starts_with(kDashes)) {
                break;
            }
            label += c >= ' ' && c <= '~' ? c : '?';
        }
        return label;
    }

    // Reads the PEM block whose BEGIN line starts at `at`: up to the end of
    // its END line ("-----END <label>-----"), or, where that line has no
    // closing dashes, to its line end; up to the next BEGIN where no END
    // comes before it. Answers the offset after it.
    std::size_t PemBlock(std::size_t at)
    {
        const int number = ++m_blocks;
        auto describe = [&] { return "PEM block " + std::to_string(number) + " ('" + PemLabel(at) + "')"; };
        const std::size_t next = m_texts.NextBegin(at + kPemBegin.size());
        const auto endLine = m_texts.EndIn(at + kPemBegin.size(), next);
        if (!endLine) {
            Name(Part::MayHideACrl, at, next, [&] { return describe() + " has no END line"; });
            return next;
        }
        const std::size_t lineEnd = std::min(m_bytes.substr(0, next).find('\n', *endLine), next);
        const std::size_t dashes = m_bytes.substr(0, lineEnd).find(kDashes, *endLine + kPemEnd.size());
        const std::size_t blockEnd = dashes == std::string_view::npos ? lineEnd : dashes + kDashes.size();

        BIO* const bio = m_blockReader.Over(m_bytes.substr(at, blockEnd - at));
        char* label = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio, &label, &header, &data, &length) != 1) {
            Name(Part::MayHideACrl, at, blockEnd, [&] { return describe() + " does not decode"; });
        } else {
            ReadPemData(
                at, blockEnd, label, {reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)}, describe);
        }
        OPENSSL_free(label);
        OPENSSL_free(header);
        OPENSSL_free(data);
        return blockEnd;
    }

    // Reads the data `der` of the PEM block [from, to), of that label.
    template <typename Describe>
    void ReadPemData(
        std::size_t from, std::size_t to, const char* label, std::string_view der, const Describe& describe)
    {
        const DerOutline outline = OutlineDer(der);
        if (const auto notDecoded = NotDecoded(der.size(), outline)) {
            Name(Part::MayHideACrl, from, to, [&] { return describe() + *notDecoded; });
            return;
        }
        const Certificates certificates = CertificatesOf(label);
        Decoded decoded = Decode(der, outline.elements, certificates, certificates != Certificates::None);
        if (decoded.kind == Decoded::Kind::None && decoded.firstCrl && std::strcmp(label, PEM_STRING_X509_CRL) == 0) {
            // The library's reading of such a block takes the CRL at its
            // start, whatever follows it: it is used, but what follows may
            // hide another.
            Name(Part::MayHideACrl, from, to, [&] {
                return describe() + " holds " + std::to_string(decoded.afterFirstCrl) + " bytes after its CRL";
            });
            decoded.crls.push_back(std::move(decoded.firstCrl));
            Take(std::move(decoded.crls), der.size(), outline, from, to, describe);
            return;
        }
        if (decoded.kind == Decoded::Kind::None && !IsKeyOrParameters(label)) {
            Name(Part::MayHideACrl, from, to, [&] { return describe() + " does not decode"; });
        }
        Take(std::move(decoded.crls), der.size(), outline, from, to, describe);
    }

    std::string_view m_bytes;
    PemTexts m_texts;
    CrlFileContents m_contents;
    After m_after = After::Start;
    // Objects are tried from here on: the bytes before were tried.
    std::size_t m_triedTo = 0;
    // The END text of a PEM block whose BEGIN text is in an object read
    // whole, past the object's end, and the object described as holding it.
    struct BlockPastAnObject {
        std::size_t endText;
        std::string described;
    };
    std::optional<BlockPastAnObject> m_blockPastAnObject;
    // What the library holds for the CRLs kept, counted as Memory does.
    std::size_t m_memory = 0;
    int m_blocks = 0;
    // The BIO each PEM block is read through in turn.
    Ssl::StretchReader m_blockReader;
    DigestSet m_taken;
};

}  // namespace

CrlFileContents ReadCrlFile(std::string_view bytes)
{
    return Reader(bytes).Read();
}

}  // namespace Platform::CodeSigning
