#include "platform/CodeSigning/StretchReader.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <string>
#include <vector>

namespace Platform::CodeSigning::Ssl {
namespace {

// Texts a PEM reading meets: blocks one after another, lines longer than
// the reader's line buffer, CR LF, headers, no line end at the end, bad
// base64, no END line, NULs, and what is not PEM at all.
std::vector<std::string> Texts()
{
    const std::string body = "MIIBszCCAVmgAwIBAgIBAzAKBggqhkjOPQQDAjAlMSMwIQYDVQQDDBpDb3J2YW5l\n";
    const std::string block = "-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICATE-----\n";
    const std::string longLine = "-----BEGIN X509 CRL-----\n" + std::string(600, 'A') + "\n-----END X509 CRL-----\n";
    std::string crlf = block;
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
        crlf.insert(at, "\r");
    }
    return {
        block,
        block + "text between\n" + block + block,
        longLine,
        "-----BEGIN X509 CRL-----\n" + std::string(300, '-') + "\n-----END X509 CRL-----\n",
        crlf,
        block.substr(0, block.size() - 1),
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n" + body +
            "-----END RSA PRIVATE KEY-----\n",
        "-----BEGIN CERTIFICATE-----\nnot*base64!\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\n" + body,
        "-----BEGIN CERTIFICATE-----\n" + body + "-----END CRL-----\n",
        std::string("-----BEGIN CERTIFICATE-----\n\0\0\0\n-----END CERTIFICATE-----\n", 58),
        std::string(1000, '\n') + block,
        "no PEM here\n",
        "",
    };
}

struct Reading {
    int result = 0;
    std::string label;
    std::string header;
    std::string data;
    int reason = 0;

    bool operator==(const Reading&) const = default;
};

// Every PEM_read_bio of `bio` up to the first that fails.
std::vector<Reading> ReadAll(BIO* bio)
{
    std::vector<Reading> readings;
    for (;;) {
        char* label = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        Reading reading;
        reading.result = PEM_read_bio(bio, &label, &header, &data, &length);
        if (reading.result == 1) {
            reading.label = label;
            reading.header = header;
            reading.data.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        } else {
            reading.reason = ERR_GET_REASON(ERR_peek_last_error());
            ERR_clear_error();
        }
        OPENSSL_free(label);
        OPENSSL_free(header);
        OPENSSL_free(data);
        readings.push_back(reading);
        if (reading.result != 1) {
            return readings;
        }
    }
}

// One reader, pointed at each text in turn, reads each as a memory BIO of
// its own does.
TEST(StretchReaderTest, EachStretchIsReadAsAMemoryBioOverItReadsIt)
{
    StretchReader reader;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& text : Texts()) {
            SCOPED_TRACE(testing::PrintToString(text.substr(0, 80)));
            const Bio memory = MemoryReader(text);
            const std::vector<Reading> expected = ReadAll(memory.get());
            EXPECT_EQ(ReadAll(reader.Over(text)), expected);
        }
    }
}

// Line reads and reads of every size give the bytes, counts and end that a
// memory BIO's give.
TEST(StretchReaderTest, LinesAndReadsOfEverySizeAreAMemoryBiosOnes)
{
    StretchReader reader;
    const std::string text = Texts()[1] + "last line without an end";
    for (const int size : {1, 2, 3, 7, 64, 255, 4096}) {
        for (const bool lines : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (lines ? " gets" : " read"));
            const Bio memory = MemoryReader(text);
            BIO* const stretch = reader.Over(text);
            for (int step = 0;; ++step) {
                std::string expected(static_cast<std::size_t>(size) + 1, 'x');
                std::string got = expected;
                const int expectedCount = lines ? BIO_gets(memory.get(), expected.data(), size)
                                                : BIO_read(memory.get(), expected.data(), size);
                const int gotCount = lines ? BIO_gets(stretch, got.data(), size) : BIO_read(stretch, got.data(), size);
                ASSERT_EQ(gotCount, expectedCount) << "step " << step;
                ASSERT_EQ(got, expected) << "step " << step;
                if (expectedCount <= 0) {
                    break;
                }
            }
            EXPECT_EQ(BIO_eof(stretch), BIO_eof(memory.get()));
        }
    }
}

}  // namespace
}  // namespace Platform::CodeSigning::Ssl
