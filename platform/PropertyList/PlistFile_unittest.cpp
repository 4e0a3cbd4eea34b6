#include "platform/PropertyList/PlistFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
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
    const std::vector<PlistFile::Entry>* entries = dict.Entries();
    ASSERT_TRUE(entries) << where;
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
    };
    for (const auto& document : documents) {
        ExpectReadsAsText(document.text, document.label);
    }
}

TEST_F(PlistFileTest, LargeDictionariesAreReadWhenVisited)
{
    const std::string text = LargeDocument();
    const fs::path file = Write(text);
    const std::uint64_t before = TestSupport::BytesReadByThisProcess();
    const auto read = ReadFile(file);
    ASSERT_TRUE(read.has_value());
    const std::vector<PlistFile::Entry>& root = *read.get_value()->Root()->Entries();
    ASSERT_EQ(root.size(), 6u);
    EXPECT_EQ(root[5].dictionary->Entries()->size(), 1u);
    const std::uint64_t bytes = TestSupport::BytesReadByThisProcess() - before;
    EXPECT_GE(bytes, text.size());
    // The root's own entries are read again, the large ones skipped.
    EXPECT_LT(bytes, text.size() + text.size() / 2);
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
    const auto* entries = replaced.get_value()->Root()->Entries();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 6u);

    // Changed in place, the same size: a visit gives null, then and later.
    TestSupport::WriteFileText(file, text);
    TestSupport::WaitUntilClockPassesChangeOf(file);
    auto changed = ReadFile(file);
    ASSERT_TRUE(changed.has_value());
    std::string other = text;
    other.replace(other.find("<key>Items</key>"), 16, "<key>ITEMS</key>");
    TestSupport::WriteFileText(file, other);
    EXPECT_EQ(changed.get_value()->Root()->Entries(), nullptr);
    EXPECT_EQ(changed.get_value()->Root()->Entries(), nullptr);
}

}  // namespace
}  // namespace Platform
