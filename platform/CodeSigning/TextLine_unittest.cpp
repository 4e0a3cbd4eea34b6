#include "platform/CodeSigning/TextLine.h"

#include "TextBytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Platform::CodeSigning {
namespace {

using TestSupport::IsText;

// Lines of every byte value, and of the two to four byte sequences around
// the edges of UTF-8's ranges (overlong forms, surrogates, past U+10FFFF,
// cut by the line end or the end): where the line ends is where its first
// LF is, no line where a control byte comes first, and it is text where the
// C library reads it as UTF-8 and it holds no control character (DEL). The
// scan reads sixteen bytes at once where it can, so each byte also stands
// at every place of a line's first three such pieces, after plain text and
// after a Latin-1 byte.
TEST(TextLineTest, ALineEndsAtItsFirstLineEndAndIsTextWhereTheLibraryReadsItAsUtf8)
{
    std::vector<std::string> lines;
    for (int byte = 0; byte < 256; ++byte) {
        lines.push_back(std::string("# a") + static_cast<char>(byte) + "z\n");
        for (std::size_t place = 0; place < 48; ++place) {
            lines.push_back(std::string(place, '#') + static_cast<char>(byte) + std::string(20, 'z') + "\n");
            lines.push_back("\xe9" + std::string(place, '#') + static_cast<char>(byte) + "z\n");
        }
    }
    const unsigned char edges[] = {0x00, 0x0a, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff};
    for (int lead = 0xc0; lead < 0x100; ++lead) {
        for (const unsigned char second : edges) {
            for (const unsigned char third : {0x80, 0xbf, 0x41, 0x0a}) {
                const std::string sequence = {static_cast<char>(lead), static_cast<char>(second),
                    static_cast<char>(third), static_cast<char>(0x80)};
                for (std::size_t cut = 1; cut <= sequence.size(); ++cut) {
                    for (const std::size_t before : {1, 15, 31}) {
                        lines.push_back(std::string(before, 'x') + sequence.substr(0, cut) + "y\n");
                        lines.push_back(std::string(before, 'x') + sequence.substr(0, cut));
                    }
                }
            }
        }
    }
    lines.push_back("tabs\tand CR\r\n");
    lines.push_back("no line end");
    lines.push_back("\n");
    lines.push_back("");
    for (const std::string& bytes : lines) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const std::size_t lineEnd = bytes.find('\n');
        const std::size_t size = lineEnd == std::string::npos ? bytes.size() : lineEnd + 1;
        const std::string line = bytes.substr(0, size);
        std::optional<std::size_t> control;
        for (std::size_t i = 0; i < line.size() && !control; ++i) {
            const char c = line[i];
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') {
                control = i;
            }
        }
        const TextLine read = ReadTextLine(bytes);
        if (control || bytes.empty()) {
            EXPECT_FALSE(read.IsLine());
            // The scan tells all it examined: up to and with that byte.
            EXPECT_EQ(read.Examined(), control ? *control + 1 : 0);
            continue;
        }
        ASSERT_TRUE(read.IsLine());
        EXPECT_EQ(read.size, size);
        EXPECT_EQ(read.text, IsText(line));
    }
}

}  // namespace
}  // namespace Platform::CodeSigning
