// Reads every parsing case of the outside JSON test suite through ParseJson.
// Accepted cases must parse; no case may crash, hang or trip a sanitizer; the
// rejected cases that are accepted anyway are pinned with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "FileText.h"
#include "OutsideCorpus.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/StringUtil.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFileText;

// Each file in this directory is one test case, and the prefix of its name carries the suite's
// verdict.
const fs::path kSuite = TestSupport::OutsideCorpus("json-test-suite/test_parsing");

// Text that is not UTF-8 is read one byte per character, so that it still
// reaches the reader.
std::wstring Decode(const std::string& bytes, bool& isUtf8)
{
    try {
        // Set before the conversion because a successful return leaves at once; the handler below
        // overwrites it only when UTF8ToWide throws.
        isUtf8 = true;
        return UTF8ToWide(bytes);
    } catch (const std::range_error&) {
        isUtf8 = false;
        // Builds one wide character for each byte, so the length equals the byte count and no
        // encoding error can arise here.
        return std::wstring(bytes.begin(), bytes.end());
    }
}

TEST(QelValueJsonConformanceTest, JsonTestSuiteParsingCases)
{
    QEL_NEEDS_CORPUS(kSuite);
    // Rejected by the suite, accepted here on purpose.
    const std::string kTrailing = "text after the first value is not read";
    const std::string kComment = "comments are allowed";
    // Maps a file name to the reason its text parses here. The final comparison uses both, so an
    // entry must go once its case is rejected again, and a newly accepted case needs an entry.
    const std::map<std::string, std::string> kAcceptedRejects = {
        {"n_array_comma_after_close.json", kTrailing},
        {"n_array_extra_close.json", kTrailing},
        {"n_multidigit_number_then_00.json", kTrailing},
        {"n_object_trailing_comment.json", kTrailing},
        {"n_object_trailing_comment_open.json", kTrailing},
        {"n_object_trailing_comment_slash_open.json", kTrailing},
        {"n_object_trailing_comment_slash_open_incomplete.json", kTrailing},
        {"n_object_with_trailing_garbage.json", kTrailing},
        {"n_string_with_trailing_garbage.json", kTrailing},
        {"n_structure_array_trailing_garbage.json", kTrailing},
        {"n_structure_array_with_extra_array_close.json", kTrailing},
        {"n_structure_close_unopened_array.json", kTrailing},
        {"n_structure_double_array.json", kTrailing},
        {"n_structure_number_with_trailing_garbage.json", kTrailing},
        {"n_structure_object_followed_by_closing_object.json", kTrailing},
        {"n_structure_object_with_comment.json", kComment},
        {"n_structure_object_with_trailing_garbage.json", kTrailing},
        {"n_structure_trailing_#.json", kTrailing},
    };

    std::vector<fs::path> files;
    // The iteration order of a directory is unspecified, so the paths are collected and sorted
    // first to keep the printed list and failures in a steady order.
    for (const auto& entry : fs::directory_iterator(kSuite)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    // The exact count catches an incomplete corpus, where missing y_ files would otherwise pass
    // unnoticed.
    ASSERT_EQ(files.size(), 318u);

    std::map<std::string, std::string> acceptedRejects;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        bool isUtf8 = true;
        const std::wstring text = Decode(ReadFileText(file), isUtf8);
        const auto result = Base::ParseJson(text);
        // A y_ file that had to be read byte by byte is only run, not judged, because the parser
        // did not get its real characters. Names with neither prefix are also run without a
        // verdict.
        if (name.starts_with("y_") && isUtf8) {
            // The message is built only on failure, so get_error is not called on a result that
            // holds a value.
            EXPECT_TRUE(result.has_value()) << name << ": " << result.get_error();
        }
        if (name.starts_with("n_") && result.has_value()) {
            const auto pinned = kAcceptedRejects.find(name);
            // An unpinned case is stored as well, so the comparison below fails and names it.
            acceptedRejects[name] = pinned == kAcceptedRejects.end() ? "NOT PINNED" : pinned->second;
        }
    }
    std::cout << acceptedRejects.size() << " rejected cases are accepted:\n";
    for (const auto& [name, reason] : acceptedRejects) {
        std::cout << "  " << name << ": " << reason << "\n";
    }
    EXPECT_EQ(acceptedRejects, kAcceptedRejects);
}

}  // namespace
