#include "platform/PropertyList/PlistFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "FileReads.h"
#include "FileText.h"
#include "TempFolder.h"

namespace Platform {
namespace {

using Dict = PlistValue::Dict;
namespace fs = std::filesystem;

// A dictionary of `count` small dictionaries of every kind, with references
// and text beyond ASCII.
PlistValue Items(int count, const std::string& prefix)
{
    Dict items;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(i);
        items.push_back({prefix + id,
            PlistValue(Dict{{"name", PlistValue("<" + id + "> & \xE2\x82\xAC")}, {"n", PlistValue(std::int64_t{i})},
                {"on", PlistValue(i % 2 == 0)}, {"r", PlistValue(i / 4.0)},
                {"when", PlistValue(PlistDate{i * 86400LL})}, {"blob", PlistValue(PlistValue::Data{1, 2, 3})},
                {"list", PlistValue(PlistValue::Array{PlistValue(id), PlistValue(Dict{})})},
                {"empty", PlistValue()}})});
    }
    return PlistValue(std::move(items));
}

// Several dictionaries and an array larger than kPlistLazyBytes, at several
// depths, beside small values, a text longer than a piece the reader reads
// at once, and keys equal but for letter case.
std::string LargeDocument()
{
    const PlistValue root(Dict{
        {"Small", PlistValue(Dict{{"a", PlistValue(std::string("b"))}})},
        {"Items", Items(700, "Item-")},
        {"Long", PlistValue(std::string(100'000, 'x') + "&<>")},
        {"Nested", PlistValue(Dict{{"Inner", Items(700, "inner-")}, {"after", PlistValue(std::int64_t{7})}})},
        {"Array", PlistValue(PlistValue::Array(16'000, PlistValue(std::string("item"))))},
        {"items", PlistValue(Dict{{"second", PlistValue(true)}})},
    });
    const auto text = WriteXmlPropertyList(root);
    return text.has_value() ? text.get_value() : "";
}

// Visits every dictionary of `dict` and checks that it holds what `expected`
// holds, arrays standing in as empty.
void ExpectSame(const PlistFile::Dictionary& dict, const Dict& expected, const std::string& where)
{
    const auto read = dict.Entries();
    ASSERT_TRUE(read.has_value()) << where << ": " << read.get_error().description;
    const std::vector<PlistFile::Entry>* entries = read.get_value();
    ASSERT_EQ(entries->size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PlistFile::Entry& entry = (*entries)[i];
        const PlistValue::Entry& want = expected[i];
        const std::string path = where + "/" + want.key;
        ASSERT_EQ(entry.key, want.key) << where;
        if (const auto* inner = want.value.GetIf<Dict>()) {
            ASSERT_TRUE(entry.dictionary) << path;
            EXPECT_EQ(entry.value, PlistValue(Dict{})) << path;
            ExpectSame(*entry.dictionary, *inner, path);
        } else {
            EXPECT_FALSE(entry.dictionary) << path;
            EXPECT_EQ(entry.value, want.value.GetIf<PlistValue::Array>() ? PlistValue(PlistValue::Array{}) : want.value)
                << path;
        }
    }
}

class PlistFileTest : public testing::Test {
protected:
    fs::path Write(const std::string& text)
    {
        const fs::path file = m_folder.Path() / "file.plist";
        TestSupport::WriteFileText(file, text);
        return file;
    }

    static util::ValueOrError<std::unique_ptr<const PlistFile>, PlistError> ReadFile(const fs::path& file)
    {
        const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        auto read = PlistFile::Read(descriptor);
        close(descriptor);
        return read;
    }

    // Reads `text` from a file and checks that it gives what
    // ReadXmlPropertyList gives: the same value or the same error.
    void ExpectReadsAsText(const std::string& text, const std::string& label)
    {
        const auto file = ReadFile(Write(text));
        const auto value = ReadXmlPropertyList(text);
        if (value.has_error()) {
            ASSERT_TRUE(file.has_error()) << label;
            EXPECT_EQ(file.get_error().code, value.get_error().code) << label;
            EXPECT_EQ(file.get_error().description, value.get_error().description) << label;
            return;
        }
        ASSERT_TRUE(file.has_value()) << label << ": " << file.get_error().description;
        const auto* dict = value.get_value().GetIf<Dict>();
        ASSERT_EQ(file.get_value()->Root() != nullptr, dict != nullptr) << label;
        if (dict) {
            ExpectSame(*file.get_value()->Root(), *dict, label);
        }
    }

    TestSupport::TempFolder m_folder;
};

TEST_F(PlistFileTest, ReadsWhatTheTextReads)
{
    const std::string large = LargeDocument();
    const std::size_t inner = large.find("<key>Inner</key>");
    const std::size_t cases = large.find("<key>items</key>");
    // Faults in the large dictionary "Inner", which reading only checks.
    ASSERT_GT(large.find("<key>after</key>") - inner, kPlistLazyBytes);
    auto changed = [&](const std::string& at, const std::string& from, const std::string& to) {
        const std::size_t place = large.find(from, large.find(at));
        return large.substr(0, place) + to + large.substr(place + from.size());
    };
    const struct {
        std::string label;
        std::string text;
        bool damaged = false;
    } documents[] = {
        {"small", "<plist><dict><key>k</key><dict><key>K</key><true/></dict></dict></plist>"},
        {"root of another kind", "<plist><array><dict/></array></plist>"},
        {"large", large},
        {"large, a document type of its own", "<!DOCTYPE plist>" + large.substr(large.find("<plist"))},
        {"large, unusual (a comment)", large.substr(0, inner) + "<!-- c -->" + large.substr(inner)},
        {"an element of another kind", changed("<key>inner-680</key>", "<true/>", "<yes/>")},
        {"a bad number", changed("<key>inner-681</key>", "<integer>681", "<integer>6x1")},
        {"a bad date", changed("<key>inner-682</key>", "<date>19", "<date>19-")},
        {"an incomplete reference", changed("<key>inner-683</key>", "&amp;", "&amp")},
        {"text that is not UTF-8", changed("<key>inner-684</key>", "\xE2\x82\xAC", "\xE2\x82")},
        {"a key missing", changed("<key>inner-685</key>", "<key>on</key>", "")},
        {"cut short in a large dictionary", large.substr(0, large.find("<key>inner-686</key>"))},
        {"cut short after the large values", large.substr(0, cases)},
        {"empty", ""},
        {"an attribute without a name", "<plist =\"1\"><dict/></plist>"},
        {"a NUL byte in the XML declaration", std::string("<?xml version=\"1.0\"\0?><plist><dict/></plist>", 44)},
        {"a NUL byte in the document type", std::string("<!DOCTYPE plist\0><plist><dict/></plist>", 39)},
        {"a NUL byte in the plist attribute", std::string("<plist version=\"1\0\"><dict/></plist>", 35)},
        {"text before the root", "x<plist><dict/></plist>"},
        {"text after the root", "<plist><dict/></plist>\njunk\n", true},
        {"a NUL byte after the root", std::string("<plist><dict/></plist>\0junk", 27), true},
        {"large, text after the root", large + "junk", true},
        {"large, a NUL byte after the root", large + std::string(1, '\0'), true},
    };
    for (const auto& document : documents) {
        ExpectReadsAsText(document.text, document.label);
        if (document.damaged) {
            EXPECT_TRUE(ReadFile(Write(document.text)).has_error()) << document.label;
        }
    }
}

TEST_F(PlistFileTest, LargeDictionariesAreReadWhenVisited)
{
    const std::string text = LargeDocument();
    const fs::path file = Write(text);
    const std::uint64_t before = TestSupport::BytesReadByThisProcess();
    const auto read = ReadFile(file);
    ASSERT_TRUE(read.has_value());
    const std::vector<PlistFile::Entry>& root = *read.get_value()->Root()->Entries().get_value();
    ASSERT_EQ(root.size(), 6u);
    EXPECT_EQ(root[5].dictionary->Entries().get_value()->size(), 1u);
    const std::uint64_t bytes = TestSupport::BytesReadByThisProcess() - before;
    EXPECT_GE(bytes, 2 * text.size());
    // Read once and once more to check it; then the root's own entries are
    // read again, the large ones skipped.
    EXPECT_LT(bytes, 2 * text.size() + text.size() / 2);
}

TEST_F(PlistFileTest, AFileChangedInPlaceIsNotVisitedButAReplacedOneIs)
{
    const std::string text = LargeDocument();
    const fs::path file = Write(text);
    TestSupport::WaitUntilClockPassesChangeOf(file);

    // Replaced whole: the visits read the file that was read.
    auto replaced = ReadFile(file);
    ASSERT_TRUE(replaced.has_value());
    const fs::path next = file.string() + ".next";
    TestSupport::WriteFileText(next, "<plist><dict/></plist>");
    fs::rename(next, file);
    const auto entries = replaced.get_value()->Root()->Entries();
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries.get_value()->size(), 6u);

    // Changed in place, the same size: a visit finds it changed, then and
    // later.
    TestSupport::WriteFileText(file, text);
    TestSupport::WaitUntilClockPassesChangeOf(file);
    auto changed = ReadFile(file);
    ASSERT_TRUE(changed.has_value());
    std::string other = text;
    other.replace(other.find("<key>Items</key>"), 16, "<key>ITEMS</key>");
    TestSupport::WriteFileText(file, other);
    for (int visit = 0; visit < 2; ++visit) {
        const auto again = changed.get_value()->Root()->Entries();
        ASSERT_TRUE(again.has_error());
        EXPECT_EQ(again.get_error().code, PlistErrorCode::ChangedWhileRead);
    }
}

// A file system that keeps whole seconds gives every change within one
// second the same stamps: a visit could not tell such a change apart, so a
// file read within its stamps' resolution of its last change is kept whole.
TEST_F(PlistFileTest, AFileReadWithinItsStampsResolutionIsKeptWhole)
{
    const std::string text = LargeDocument();
    const fs::path file = Write(text);
    // Whole seconds of the coming minute, so that no delay makes them old.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const timespec times[] = {{now.tv_sec + 60, 0}, {now.tv_sec + 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto read = ReadFile(file);
    ASSERT_TRUE(read.has_value());

    std::string other = text;
    other.replace(other.find("<key>Items</key>"), 16, "<key>ITEMS</key>");
    TestSupport::WriteFileText(file, other);
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto entries = read.get_value()->Root()->Entries();
    ASSERT_TRUE(entries.has_value());
    const PlistFile::Entry& items = (*entries.get_value())[1];
    EXPECT_EQ(items.key, "Items");
    ASSERT_TRUE(items.dictionary);
    const auto inner = items.dictionary->Entries();
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner.get_value()->size(), 700u);
}

TEST(StampTest, AStampTellsChangesApartOnceOlderThanItsResolution)
{
    constexpr time_t kFirst = std::numeric_limits<time_t>::min();
    constexpr time_t kLast = std::numeric_limits<time_t>::max();
    const struct {
        timespec stamp;
        timespec moment;
        bool apart;
    } cases[] = {
        // Whole seconds: one or two seconds of resolution.
        {{100, 0}, {101, 999'999'999}, false},
        {{100, 0}, {102, 0}, true},
        // A finer stamp is a multiple of its resolution.
        {{100, 500'000'000}, {100, 599'999'999}, false},
        {{100, 500'000'000}, {100, 600'000'000}, true},
        {{100, 10'000'000}, {100, 19'999'999}, false},
        {{100, 10'000'000}, {100, 20'000'000}, true},
        {{100, 123'456'789}, {100, 123'456'789}, false},
        {{100, 123'456'789}, {100, 123'456'790}, true},
        // A stamp ahead of the clock.
        {{200, 0}, {102, 0}, false},
        // Times beyond what 64-bit nanoseconds hold (after 2262, before 1677).
        {{32'503'680'000, 0}, {1'800'000'000, 0}, false},
        {{32'503'680'000, 0}, {32'503'680'002, 0}, true},
        {{32'503'680'000, 999'999'999}, {32'503'680'001, 0}, true},
        {{-10'000'000'000, 0}, {1'800'000'000, 0}, true},
        {{1'800'000'000, 0}, {-10'000'000'000, 0}, false},
        {{kLast, 0}, {kLast, 999'999'999}, false},
        {{kLast - 2, 0}, {kLast, 0}, true},
        {{kFirst, 0}, {kFirst + 2, 0}, true},
        {{kFirst, 0}, {kLast, 0}, true},
        {{kLast, 999'999'999}, {kFirst, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StampTellsLaterChangesApart(c.stamp, c.moment), c.apart)
            << c.stamp.tv_sec << "." << c.stamp.tv_nsec << " at " << c.moment.tv_sec << "." << c.moment.tv_nsec;
    }
}

// What is not a regular file, or is larger than kMaxPlistFileBytes, is not
// read; a file stops being read at the first byte that cannot begin a
// document. Both readers of a descriptor answer alike.
TEST_F(PlistFileTest, OnlyRegularFilesOfBoundedSizeAreRead)
{
    const fs::path file = m_folder.Path() / "file.plist";
    const std::string zeros(2 * 1024 * 1024, '\0');
    const struct {
        std::string label;
        std::function<void()> make;
        PlistErrorCode code;
        std::string description;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, PlistErrorCode::ReadFailed,
            "the file is not a regular file but a FIFO"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, PlistErrorCode::ReadFailed,
            "the file is not a regular file but a character device"},
        {"a folder", [&] { fs::create_directory(file); }, PlistErrorCode::ReadFailed,
            "the file is not a regular file but a folder"},
        {"one byte too large",
            [&] {
                TestSupport::WriteFileText(file, "<plist><dict/></plist>");
                fs::resize_file(file, kMaxPlistFileBytes + 1);
            },
            PlistErrorCode::ReadFailed, "the file is larger than 33554432 bytes"},
        {"zeros", [&] { TestSupport::WriteFileText(file, zeros); }, PlistErrorCode::MalformedXml,
            "line 1, column 1: the document must begin with '<', not with the byte 0x00"},
        {"text after a byte order mark and space",
            [&] { TestSupport::WriteFileText(file, "\xEF\xBB\xBF \n x" + zeros); }, PlistErrorCode::MalformedXml,
            "line 2, column 2: the document must begin with '<', not with the byte 0x78"},
        {"text after white space longer than a piece read at once",
            [&] { TestSupport::WriteFileText(file, "\xEF\xBB\xBF" + std::string(200 * 1024, ' ') + "x" + zeros); },
            PlistErrorCode::MalformedXml,
            "line 1, column 204804: the document must begin with '<', not with the byte 0x78"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(file);
        c.make();
        const std::uint64_t before = TestSupport::BytesReadByThisProcess();
        const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        ASSERT_GE(descriptor, 0);
        const auto whole = ReadXmlPropertyListFile(descriptor);
        const auto visited = PlistFile::Read(descriptor);
        close(descriptor);
        // Each read, and the second read that checks it, stops at the
        // first byte that cannot begin a document.
        EXPECT_LT(TestSupport::BytesReadByThisProcess() - before, zeros.size());
        ASSERT_TRUE(whole.has_error());
        EXPECT_EQ(whole.get_error().code, c.code);
        EXPECT_EQ(whole.get_error().description, c.description);
        ASSERT_TRUE(visited.has_error());
        EXPECT_EQ(visited.get_error().code, c.code);
        EXPECT_EQ(visited.get_error().description, c.description);
    }
    // The text of a file that starts well reads to its end.
    TestSupport::WriteFileText(
        file, "\xEF\xBB\xBF \n<plist><string>" + std::string(3 * 64 * 1024, 'x') + "</string></plist>");
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const auto read = ReadXmlPropertyListFile(descriptor);
    close(descriptor);
    ASSERT_TRUE(read.has_value()) << read.get_error().description;
    EXPECT_EQ(read.get_value(), PlistValue(std::string(3 * 64 * 1024, 'x')));
}

}  // namespace
}  // namespace Platform
