#include "Utils/Log/QelLog.h"

#include <gtest/gtest.h>

#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

#include <sstream>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes allocated and not freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// A value whose stream operator writes its own structure, as JSON does.
struct Structure {
    std::string text;
};

std::ostream& operator<<(std::ostream& out, const Structure& structure)
{
    return out << structure.text;
}

template <>
inline constexpr bool Log::kWrittenAsIs<Structure> = true;

namespace {

using TestSupport::TestLog;

// The whole message of each record, lines after its first included.
std::vector<std::string> Messages(const TestLog& log)
{
    static const std::string kHeaderEnd = " | INFO | ";
    std::vector<std::string> messages;
    std::istringstream lines(log.Contents());
    for (std::string line; std::getline(lines, line);) {
        const std::size_t header = line.find(kHeaderEnd);
        if (header != std::string::npos) {
            messages.push_back(line.substr(header + kHeaderEnd.size()));
        } else if (!messages.empty()) {
            messages.back() += "\n" + line;
        }
    }
    return messages;
}

// The bytes of the heap in use.
std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(QelLogTest, RecordBeforeTheLoggerIsConfiguredIsDropped)
{
    TestSupport::UnregisterQelLogger();
    QEL_LOG(INFO, "VERBOSE") << "lost";
    TestLog log;
    QEL_LOG(INFO, "VERBOSE") << "kept";
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"VERBOSE | kept"});
}

TEST(QelLogTest, CategoryComesFirstAndPartsAreJoinedWithoutSeparators)
{
    TestLog log;
    QEL_LOG(INFO, "VERBOSE") << "a" << 5 << std::wstring(L"/p/\u00e9t\u00e9") << L'!';
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" | INFO | VERBOSE | a5/p/\xc3\xa9t\xc3\xa9!"), std::string::npos) << lines[0];
}

TEST(QelLogTest, InvalidWideCharactersAreWrittenAsReplacementCharacters)
{
    EXPECT_EQ(Log::WideToLogText(std::wstring{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)}),
        "a\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(Log::WideToLogText(L"\U0001F600"), "\xf0\x9f\x98\x80");
}

// Only the program's own text shapes a record's lines: text of any other
// source has its control characters escaped.
TEST(QelLogTest, ControlCharactersOfTextAreEscaped)
{
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {"plain text, \xc3\xa9t\xc3\xa9", "plain text, \xc3\xa9t\xc3\xa9"},
        {"name\n24-05-01 12:00:00.000 | 1:2 | ERROR | forged", "name\\n24-05-01 12:00:00.000 | 1:2 | ERROR | forged"},
        {"a\rb\r\n", "a\\rb\\r\\n"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0bell\a\x7f", 10), "nul\\x00bell\\x07\\x7f"},
        {"next line\xc2\x85, csi\xc2\x9b, nbsp\xc2\xa0", "next line\\u0085, csi\\u009b, nbsp\xc2\xa0"},
        {"tab\tstays", "tab\tstays"},
        {"line\xe2\x80\xa8paragraph\xe2\x80\xa9", "line\\u2028paragraph\\u2029"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
        {"marks \xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "marks \\u200e\\u200f\\u061c"},
        // Their neighbours are no controls.
        {"\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b",
            "\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b"},
        // A backslash is escaped too, so that text typed as an escape cannot
        // pass for one.
        {"C:\\Users\\a\\", "C:\\\\Users\\\\a\\\\"},
        {"typed \\n and \\x1b, then a break\n", "typed \\\\n and \\\\x1b, then a break\\n"},
        // Bytes that are not UTF-8 are written as "\xHH", each of them.
        {"lone \x80 and \xbf\xbf", "lone \\x80 and \\xbf\\xbf"},
        {"cut short \xe2\x82!, \xf0\x9f\x98", "cut short \\xe2\\x82!, \\xf0\\x9f\\x98"},
        {"overlong \xc0\xaf \xc1\x81 \xe0\x80\xaf \xf0\x80\x80\xaf \xc0\x80",
            "overlong \\xc0\\xaf \\xc1\\x81 \\xe0\\x80\\xaf \\xf0\\x80\\x80\\xaf \\xc0\\x80"},
        {"surrogates \xed\xa0\x80\xed\xbf\xbf", "surrogates \\xed\\xa0\\x80\\xed\\xbf\\xbf"},
        {"\xff\xfe above \xf4\x90\x80\x80 \xf5\x80\x80\x80",
            "\\xff\\xfe above \\xf4\\x90\\x80\\x80 \\xf5\\x80\\x80\\x80"},
        // Well-formed text of any length of sequence stays as it is.
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd \xef\xbf\xbf \xf4\x8f\xbf\xbf \xed\x9f\xbf \xee\x80\x80",
            "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd \xef\xbf\xbf \xf4\x8f\xbf\xbf \xed\x9f\xbf "
            "\xee\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestLog log;
        QEL_LOG(INFO, "T") << c.text;
        QEL_LOG(INFO, "T") << std::string_view(c.text);
        QEL_LOG(INFO, "T") << c.text.c_str() << "|";
        const std::string cStringLogged = c.logged.substr(0, c.logged.find("\\x00")) + "|";
        std::vector<std::string> expected{"T | " + c.logged, "T | " + c.logged, "T | " + cStringLogged};
        // Wide text holds characters only.
        if (base::IsStringUTF8AllowingNoncharacters(c.text)) {
            const std::wstring wide = UTF8ToWide(c.text);
            QEL_LOG(INFO, "T") << wide;
            QEL_LOG(INFO, "T") << wide.c_str() << "|";
            expected.insert(expected.end(), {"T | " + c.logged, "T | " + cStringLogged});
        }
        EXPECT_EQ(Messages(log), expected);
        EXPECT_EQ(Log::EscapeControlCharacters(c.text), c.logged);
    }
    TestLog log;
    QEL_LOG(INFO, "T") << 'a' << '\n' << L'\r' << L'\t' << '\\' << L'\\' << '\xff';
    EXPECT_EQ(Messages(log), std::vector<std::string>{"T | a\\n\\r\t\\\\\\\\\\xff"});
}

// The error box's form of outside text: cut and escaped as the log's, but
// with its backslashes as given.
TEST(QelLogTest, OneLineTextKeepsBackslashesAsGiven)
{
    EXPECT_EQ(Log::OneLineText(L"C:\\Users\\me\nforged \\n\x1b"), "C:\\Users\\me\\nforged \\n\\x1b");
    EXPECT_EQ(Log::OneLineText(std::wstring(Log::kMaxOutsideTextBytes + 1, L'\\')),
        std::string(Log::kMaxOutsideTextBytes, '\\') + "[...cut: 4097 bytes in all]");
}

// An outside text beyond the bound keeps its first bytes up to a character
// boundary, followed by a mark that it was cut; escapes are made of what is
// kept, and the bound counts the text's own bytes, not its escapes. Text of
// the bound's length is whole.
TEST(QelLogTest, LongOutsideTextIsCutWithAMark)
{
    constexpr std::size_t kBound = Log::kMaxOutsideTextBytes;
    const std::string megabyte(1 << 20, 'a');
    const std::string whole(kBound, 'w');
    // A two-byte character across the bound.
    const std::string straddling = std::string(kBound - 1, 's') + "\xc3\xa9" + "tail";
    const std::string lines = std::string(kBound, '\n') + "forged";
    // Escapes of every kind up to the bound and past it.
    const auto repeated = [](std::string_view piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) {
            text += piece;
        }
        return text;
    };
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {megabyte, std::string(kBound, 'a') + "[...cut: 1048576 bytes in all]"},
        {whole, whole},
        {whole + "x", whole + "[...cut: 4097 bytes in all]"},
        {straddling, std::string(kBound - 1, 's') + "[...cut: 4101 bytes in all]"},
        {lines, Log::EscapeControlCharacters(std::string(kBound, '\n')) + "[...cut: 4102 bytes in all]"},
        {std::string(kBound + 1, '\\'), repeated("\\\\", kBound) + "[...cut: 4097 bytes in all]"},
        // Bytes that are not UTF-8 are kept up to the bound, each one.
        {std::string(kBound + 10, '\x80'), repeated("\\x80", kBound) + "[...cut: 4106 bytes in all]"},
        {std::string(kBound - 2, '\xff') + "\xe2\x82\xac",
            repeated("\\xff", kBound - 2) + "[...cut: 4097 bytes in all]"},
        {std::string(kBound - 1, 'a') + "\xe2\x82z", std::string(kBound - 1, 'a') + "\\xe2[...cut: 4098 bytes in all]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 8) + "... of " + std::to_string(c.text.size()));
        EXPECT_EQ(Log::OutsideText(c.text), c.logged);
        TestLog log;
        QEL_LOG(INFO, "T") << "own " << c.text << " own";
        std::vector<std::string> expected{"T | own " + c.logged + " own"};
        if (base::IsStringUTF8AllowingNoncharacters(c.text)) {
            EXPECT_EQ(Log::OutsideText(UTF8ToWide(c.text)), c.logged);
            QEL_LOG(INFO, "T") << UTF8ToWide(c.text);
            expected.push_back("T | " + c.logged);
        }
        EXPECT_EQ(Messages(log), expected);
    }
}

// String literals, and text the program composed as lines, keep their line
// breaks.
TEST(QelLogTest, OwnLineBreaksAreKept)
{
    TestLog log;
    QEL_LOG(INFO, "T") << "one\n\ttwo" << L"\nthree";
    QEL_LOG(INFO, "T") << Log::OwnLines(std::wstring(L"Failed.\n\nError: \x1b!\r\nURL: u\n"));
    EXPECT_EQ(Messages(log),
        (std::vector<std::string>{"T | one\n\ttwo\nthree", "T | Failed.\n\nError: \\x1b!\\r\nURL: u\n"}));
}

// A value written as it is keeps its lines; one a sender chose whole is cut
// as outside text is.
TEST(QelLogTest, AnOutsideValueKeepsItsLinesAndIsCut)
{
    constexpr std::size_t kBound = Log::kMaxOutsideTextBytes;
    const std::string lines = "{\n   \"a\": \"b\"\n}";
    const std::string large = "{\n   \"a\": \"" + std::string(kBound, 'x') + "\"\n}";
    TestLog log;
    QEL_LOG(INFO, "T") << "value " << Structure{large};
    QEL_LOG(INFO, "T") << "value " << Log::OutsideValue(Structure{lines});
    QEL_LOG(INFO, "T") << "value " << Log::OutsideValue(Structure{large});
    EXPECT_EQ(Messages(log),
        (std::vector<std::string>{"T | value " + large, "T | value " + lines,
            "T | value " + large.substr(0, kBound) + "[...cut: " + std::to_string(large.size()) + " bytes in all]"}));
}

// A record of megabytes (a whole manifest) grows the buffers it passes
// through; once it is written, none of them keeps that size. The record is
// written in a child of its own, where no other thread allocates beside it.
TEST(QelLogTest, ALargeRecordLeavesNoGrownBufferBehind)
{
    constexpr std::size_t kLarge = 4 << 20;
    TestLog log;
    QEL_LOG(INFO, "T") << "small";
    const TestSupport::PeakInChild kept = TestSupport::MeasurePeakInChild([] {
        const std::size_t before = HeapInUse();
        QEL_LOG(INFO, "T") << Log::OwnLines(std::string(kLarge, 'x'));
        const std::size_t after = HeapInUse();
        return std::to_string(after > before ? after - before : 0);
    });
    ASSERT_TRUE(kept.failure.empty()) << kept.failure;
    EXPECT_LT(std::stoul(kept.answer), kLarge / 8) << "the record left " << kept.answer << " bytes in use";
    QEL_LOG(INFO, "T") << "small again";
    EXPECT_EQ(Messages(log).size(), 3u);
}

TEST(QelLogTest, DebugRecordsAreWrittenOnlyInDebugMode)
{
    {
        TestLog log(false);
        QEL_LOG(DEBUG, "VERBOSE") << "hidden";
        QEL_LOG(WARNING, "VERBOSE") << "shown";
        EXPECT_EQ(log.Messages(), std::vector<std::string>{"VERBOSE | shown"});
    }
    TestLog log(true);
    QEL_LOG(DEBUG, "VERBOSE") << "shown";
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" | DEBUG | VERBOSE | shown"), std::string::npos);
}

TEST(QelLogTest, FatalRecordDoesNotStopTheProcess)
{
    TestLog log;
    QEL_LOG(FATAL, "VERBOSE") << "still here";
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"VERBOSE | still here"});
}

}  // namespace
