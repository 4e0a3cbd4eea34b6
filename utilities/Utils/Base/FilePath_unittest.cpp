/*
 * Pins down the text rules of paths: how they split, join, trim, compare and convert to and from
 * wide characters. Most tests walk a table of literal inputs and expected texts, with SCOPED_TRACE
 * naming the row that failed. Expected paths are compared byte for byte, so one stray or missing
 * '/' fails a row. The paths are plain text here; no test creates them on disk.
 */
#include "Utils/Base/FilePath.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace Base {
namespace {

using Components = std::vector<std::string>;

// One input and its expected parts; in each row stem followed by extension spells baseName.
struct DecompositionCase {
    const char* path;
    const char* dirName;
    const char* baseName;
    const char* extension;
    const char* stem;
};

TEST(FilePathTest, DecompositionFollowsVersion3Rules)
{
    // "/a/b/" ends in '/', so its last component is "." and its parent is "/a/b", not "/a".
    // "//host" is all root name and has no parent, while "/a" has the parent "/".
    const DecompositionCase cases[] = {
        {"", "", "", "", ""},
        {"/", "", "/", "", "/"},
        {"//", "", "//", "", "//"},
        {"//host", "", "//host", "", "//host"},
        {"/a", "/", "a", "", "a"},
        {"a", "", "a", "", "a"},
        {"/a/b", "/a", "b", "", "b"},
        {"/a/b/", "/a/b", ".", "", "."},
        {"a//b", "a", "b", "", "b"},
        {"/a/..", "/a", "..", "", ".."},
        {"/x/b.tar.gz", "/x", "b.tar.gz", ".gz", "b.tar"},
        {"/x/.profile", "/x", ".profile", ".profile", ""},
        {"/x/b.", "/x", "b.", ".", "b"},
        {"/x/My.app", "/x", "My.app", ".app", "My"},
        {"a\\b", "", "a\\b", "", "a\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FilePath path(c.path);
        EXPECT_EQ(path.DirName(), FilePath(c.dirName));
        EXPECT_EQ(path.BaseName(), FilePath(c.baseName));
        EXPECT_EQ(path.Extension(), c.extension);
        EXPECT_EQ(path.Stem(), c.stem);
    }
}

TEST(FilePathTest, GetComponentsRootFirstWithoutOuterDots)
{
    // The final "." that "/a/b/" implies is dropped, while the inner "." of "a/./b" stays. A
    // network root is split here into "//" and "host", although BaseName keeps "//host" whole.
    const std::pair<const char*, Components> cases[] = {
        {"", {}},
        {"/", {"/"}},
        {"/Software/Corvane", {"/", "Software", "Corvane"}},
        {"Software/Corvane/QEL", {"Software", "Corvane", "QEL"}},
        {"a/b/", {"a", "b"}},
        {"/a/b/", {"/", "a", "b"}},
        {"./a", {"a"}},
        {"a/./b", {"a", ".", "b"}},
        {"a/../b", {"a", "..", "b"}},
        {"//host/a", {"//", "host", "a"}},
        {"//host", {"//", "host"}},
    };
    for (const auto& [path, components] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FilePath(path).GetComponents(), components);
    }
}

TEST(FilePathTest, ReplaceExtension)
{
    // Only the last extension goes: "/x/b.tar.gz" loses ".gz", and "zip" gains a dot, giving
    // "/x/b.tar.zip". The whole of ".profile" is an extension, so nothing of that name remains
    // before ".old".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/x/.profile", "old", "/x/.old"},
        {"/x/pkg.zip", "", "/x/pkg"},
        {"/x/app", ".old", "/x/app.old"},
        {"/x/app", "old", "/x/app.old"},
        {"/x/b.tar.gz", "zip", "/x/b.tar.zip"},
        {"/x/dir/", "old", "/x/dir/.old"},
    };
    for (const auto& [path, extension, expected] : cases) {
        // One operand must be a std::string, because two C strings cannot be joined with +.
        SCOPED_TRACE(std::string(path) + " + " + extension);
        EXPECT_EQ(FilePath(path).ReplaceExtension(extension), FilePath(expected));
    }
}

TEST(FilePathTest, AppendAddsOneSeparatorAndNeverReplaces)
{
    // An empty path gains no separator, as "/b" would turn a relative path into an absolute one.
    // When both sides bring a '/', both are kept, so "a/" and "/b" give "a//b".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/a", "", "/a"},
        {"", "b", "b"},
        {"/", "b", "/b"},
        {"/a", "b", "/a/b"},
        {"a/", "b", "a/b"},
        {"a", "/b", "a/b"},
        {"a/", "/b", "a//b"},
        {"/a", "b/c", "/a/b/c"},
    };
    for (const auto& [path, component, expected] : cases) {
        SCOPED_TRACE(std::string(path) + " + " + component);
        EXPECT_EQ(FilePath(path).Append(component), FilePath(expected));
        EXPECT_EQ(FilePath(path).Append(FilePath(component)), FilePath(expected));
        EXPECT_EQ(FilePath(path).AppendASCII(component), FilePath(expected));
    }
}

TEST(FilePathTest, AppendRelativePart)
{
    // Starting from "/out" shows that the remaining components "b" and "c" are appended to the
    // output and do not replace it.
    FilePath output("/out");
    EXPECT_TRUE(FilePath("/a").AppendRelativePart(FilePath("/a/b/c"), &output));
    EXPECT_EQ(output, FilePath("/out/b/c"));
    // A null output is accepted when only the answer matters; the doubled '/' does not disturb a
    // comparison by component.
    EXPECT_TRUE(FilePath("/a/").AppendRelativePart(FilePath("/a//b"), nullptr));

    const std::pair<const char*, const char*> refused[] = {
        {"/a", "/a"},  // not strictly below
        {"/a", "/a/"},  // the trailing "." is not a component
        {"/a/b", "/a"},  // above
        {"/a", "/ab/c"},  // compared by component, not by text
        {"/a", "a/b"},  // relative child of an absolute path
        {"", "a"},  // the empty path has no components
    };
    for (const auto& [parent, child] : refused) {
        SCOPED_TRACE(std::string(parent) + " / " + child);
        // Made anew for each row and not empty, so that a write on refusal would show.
        FilePath untouched("/out");
        EXPECT_FALSE(FilePath(parent).AppendRelativePart(FilePath(child), &untouched));
        EXPECT_EQ(untouched, FilePath("/out"));
    }
}

TEST(FilePathTest, StripTrailingSeparators)
{
    // The four-character limit shows in "/a/", which keeps its '/', and "/ab/", which loses it.
    // "///a" has three slashes and so no network root, and collapses to "/a".
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"//", "//"},
        {"a/", "a/"},
        {"/a/", "/a/"},
        {"/ab/", "/ab"},
        {"/a//b//", "/a/b"},
        {"///a", "/a"},
        {"//host//a/", "//host/a"},
        {"C:\\dir\\", "C:\\dir"},
        {"/abc", "/abc"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FilePath(path).StripTrailingSeparators(), FilePath(expected));
    }
}

TEST(FilePathTest, TrimTrailingSeparatorsKeepsRoot)
{
    // There is no length limit here, so "/a/" becomes "/a". Exactly two slashes are a root of
    // their own, but three shrink to "/".
    const std::pair<const char*, const char*> cases[] = {
        {"a//", "a"},
        {"/a/", "/a"},
        {"///", "/"},
        {"//", "//"},
        {"/", "/"},
        {"", ""},
        {"a", "a"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FilePath(path).TrimTrailingSeparators(), FilePath(expected));
    }
}

TEST(FilePathTest, SeparatorQueries)
{
    EXPECT_TRUE(FilePath::IsPathSeparator('/'));
    EXPECT_FALSE(FilePath::IsPathSeparator('\\'));
    EXPECT_FALSE(FilePath().HasTrailingSeparator());
    EXPECT_TRUE(FilePath("/a/").HasTrailingSeparator());
    // Adding a '/' to the empty path would turn "no path" into the root.
    EXPECT_EQ(FilePath().WithTrailingSeparator(), FilePath());
    EXPECT_EQ(FilePath("/a").WithTrailingSeparator(), FilePath("/a/"));
    EXPECT_EQ(FilePath("/a/").WithTrailingSeparator(), FilePath("/a/"));
    EXPECT_TRUE(FilePath().IsRelative());
    EXPECT_TRUE(FilePath("a/b").IsRelative());
    EXPECT_FALSE(FilePath("/a").IsRelative());
}

TEST(FilePathTest, EqualityIsByteWiseAndOrderingByComponent)
{
    EXPECT_NE(FilePath("/a/b"), FilePath("/a/b/"));
    EXPECT_NE(FilePath("/a//b"), FilePath("/a/b"));
    EXPECT_EQ(FilePath("/a/b"), FilePath::FromUTF8("/a/b"));
    EXPECT_TRUE(FilePath().empty());
    // Component order: "/a/b" sorts before "/a-b" although '-' < '/' as text.
    EXPECT_TRUE(FilePath("/a/b") < FilePath("/a-b"));
    // The components are "/", "a", "b" against "/", "a-b"; "a" is a prefix of "a-b" and sorts
    // first, which settles the order.
    EXPECT_FALSE(FilePath("/a-b") < FilePath("/a/b"));
}

TEST(FilePathTest, TextIsKeptUnchanged)
{
    // Holds a doubled '/', a "." and a final '/', each of which normalising would remove.
    const std::string text = "/x//y/./z/";
    const FilePath path = FilePath::FromString(text);
    EXPECT_EQ(path.value(), text);
    EXPECT_EQ(path.AsUTF8(), text);
    EXPECT_EQ(path.AsBoostPath().string(), text);
    EXPECT_EQ(FilePath::FromBoostPath(boost::filesystem::path(text)), path);
    std::ostringstream out;
    out << path;
    EXPECT_EQ(out.str(), text);
}

TEST(FilePathTest, WideFormsConvertThroughUTF8)
{
    // U+00F6 takes two bytes in UTF-8 and U+6587 three, as the escapes below spell out.
    const FilePath path = FilePath::FromWString(L"/Users/J\u00F6rg/\u6587");
    EXPECT_EQ(path.value(), "/Users/J\xC3\xB6rg/\xE6\x96\x87");
    EXPECT_EQ(FilePath::FromWide(L"/Users/J\u00F6rg/\u6587"), path);
    EXPECT_EQ(path.AsWString(), L"/Users/J\u00F6rg/\u6587");
    std::wostringstream out;
    out << path;
    EXPECT_EQ(out.str(), L"/Users/J\u00F6rg/\u6587");

    EXPECT_THROW(FilePath::FromWString(std::wstring(1, static_cast<wchar_t>(0xD800))), std::range_error);
    EXPECT_THROW(FilePath("/a/\xFF").AsWString(), std::range_error);
}

}  // namespace
}  // namespace Base
