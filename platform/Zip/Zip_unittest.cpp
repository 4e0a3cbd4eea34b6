/*
 * Tests packing and extraction against real files in temporary folders. Most archives are built by
 * ArchiveWriter from short lists of entries, so that names, modes and sizes which Pack would not
 * produce can be tried. Refused archives are unpacked over an existing folder, and a snapshot of
 * the whole temporary tree taken before is compared with one taken after. The last group runs a
 * corpus of archives from outside through one shared check of what appeared on the disk.
 */
#include "platform/Zip/Zip.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ArchiveWriter.h"
#include "FileText.h"
#include "OutsideCorpus.h"
#include "TempFolder.h"
#include "TreeSnapshot.h"

namespace Platform::Zip {
namespace {

namespace fs = std::filesystem;
using TestSupport::ArchiveWriter;
using TestSupport::ReadFileText;

const fs::path kCorpus = TestSupport::OutsideCorpus("zip-archives");
// Bounds of 1 GiB in total and 1,048,576 entries, wide enough that tests about other things do not
// run into them, even the one with 65,537 entries.
const ExtractRules kRules{std::uint64_t{1} << 30, std::uint64_t{1} << 20, {}};

// Creates the missing parent folders first. The mode is set explicitly after writing, so the
// process's umask does not affect the snapshots.
void WriteFile(const fs::path& path, const std::string& contents, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // mode is changed.
    std::ofstream(path, std::ios::binary) << contents;
    fs::permissions(path, mode);
}

using Write = std::function<void(ArchiveWriter&)>;

// Writes the entries (name, contents, mode) in order, stored.
Write Entries(std::vector<std::tuple<std::string, std::string, mode_t>> entries)
{
    // The entries are moved into the function, which can then be kept in a table of cases and run
    // later.
    return [entries = std::move(entries)](ArchiveWriter& writer) {
        for (const auto& [name, contents, mode] : entries) {
            writer.Add(name, contents, mode);
        }
    };
}

// Writes an archive with write and extracts it into a fresh folder.
util::VoidOrErrorOf<Error> WriteAndExtract(
    const TestSupport::TempFolder& temp, const Write& write, const ExtractRules& rules = kRules)
{
    const fs::path archive = temp.Path() / "archive.zip";
    ArchiveWriter writer(archive);
    write(writer);
    // The archive must be complete on the disk before Extract opens it.
    writer.Close();
    return Extract(archive.string(), (temp.Path() / "out").string(), rules);
}

// An archive written by write, unpacked into a destination that already
// holds a file, with the temporary folder's tree as it was before.
struct OverAnOldFolder {
    fs::path destination;
    TestSupport::TreeSnapshot before;
    util::VoidOrErrorOf<Error> extracted;
};

OverAnOldFolder ExtractOverAnOldFolder(
    const TestSupport::TempFolder& temp, const Write& write, const ExtractRules& rules)
{
    const fs::path archive = temp.Path() / "archive.zip";
    {
        // The inner scope ends the writer's life before the snapshot and the extraction, so both
        // see the finished archive.
        ArchiveWriter writer(archive);
        write(writer);
    }
    // Lies two levels down, so that an entry such as "../evil.txt" would land in "a", still within
    // the temporary folder, where the snapshot shows it.
    const fs::path destination = temp.Path() / "a" / "destination";
    WriteFile(destination / "good.txt", "old");
    // Taken once the archive and the old file are in place: after a refusal the tree must equal
    // exactly this.
    TestSupport::TreeSnapshot before = TestSupport::SnapshotTree(temp.Path());
    util::VoidOrErrorOf<Error> extracted = Extract(archive.string(), destination.string(), rules);
    return {destination, std::move(before), std::move(extracted)};
}

// Pairs each entry name with the cleaned relative path, or with nullopt for a refusal. "./" is
// accepted and gives an empty path, while the empty name is refused. "a/.." is refused although it
// would not leave the folder, and a backslash is refused wherever it stands. Dots that are only
// part of a name, as in "..a", are kept.
TEST(ZipTest, EntryNames)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"a/./b//c", "a/b/c"},
        {"dir/", "dir"},
        {"./", ""},
        {"..a/b..", "..a/b.."},
        {"", std::nullopt},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"a/..", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"..\\x", std::nullopt},
        {"a\\b", std::nullopt},
        {"C:\\Temp\\x", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(SafeEntryPath(name), expected) << name;
    }
}

// The target is followed by its text from the folder that holds the link. "../../c/./d" from "a/b"
// climbs exactly to the top and goes down again, so it stays inside. "../b/../../x" from "a"
// reaches the top, enters b, returns to the top and then climbs once more, so it does not.
TEST(ZipTest, LinkTargets)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"link", "file", true},
        {"a/link", "../file", true},
        {"a/b/link", "../../c/./d", true},
        {"a/link", "../b/../../x", false},
        {"link", "../x", false},
        {"link", "/etc", false},
        {"link", "", false},
    };
    for (const auto& [entry, target, inside] : cases) {
        EXPECT_EQ(LinkTargetStaysInside(entry, target), inside) << entry << " -> " << target;
    }
}

// Round trip of contents, modes, an empty file, an empty folder and a link. The folder without
// items survives only because the packer writes entries for folders too.
TEST(ZipTest, PackedFolderUnpacksIdentically)
{
    TestSupport::TempFolder temp;
    const fs::path source = temp.Path() / "Runtime.app";
    std::string binary;
    // 300,000 bytes are more than the packer's 256 KiB buffer, so the file takes two reads with
    // data: 262,144 bytes and then 37,856.
    for (int i = 0; i < 300000; ++i) {
        // The long factor is needed: the last product is about 2.38 billion, too large for a
        // 32-bit int.
        binary += static_cast<char>((i * 7919L) % 251);
    }
    WriteFile(source / "Contents/MacOS/Runtime", "#!/bin/sh\nexit 0\n", fs::perms(0755));
    WriteFile(source / "Contents/Resources/data.bin", binary);
    WriteFile(source / "Contents/Resources/private.txt", "secret", fs::perms(0600));
    WriteFile(source / "Contents/empty", "");
    fs::create_directories(source / "Contents/Plugins");
    fs::create_symlink("MacOS/Runtime", source / "Contents/current");
    // Set last, after the files inside are made. The snapshots must agree on this mode as well as
    // on the 0600 and 0755 of the files.
    fs::permissions(source / "Contents/Resources", fs::perms(0750));

    const fs::path archive = temp.Path() / "runtime.zip";
    const auto packed = Pack(source.string(), archive.string());
    ASSERT_TRUE(packed.has_value()) << packed.get_error().message;
    const fs::path destination = temp.Path() / "out" / "Runtime.app";
    const auto extracted = Extract(archive.string(), destination.string(), kRules);
    ASSERT_TRUE(extracted.has_value()) << extracted.get_error().message;
    EXPECT_EQ(TestSupport::SnapshotTree(destination), TestSupport::SnapshotTree(source));
    // Expects the destination as the first item listed in its parent, where a leftover working
    // item beside it could show up.
    EXPECT_EQ(fs::directory_iterator(temp.Path() / "out")->path(), destination);
}

// An update over an existing folder: files with the same name are replaced, files the archive does
// not name stay, and a link standing where a file should go is replaced by that file.
TEST(ZipTest, ExtractReplacesExistingFilesAndMergesFolders)
{
    TestSupport::TempFolder temp;
    const fs::path source = temp.Path() / "source";
    WriteFile(source / "a.txt", "new a");
    WriteFile(source / "sub/b.txt", "new b");
    WriteFile(source / "link", "a file where the destination has a link");
    const fs::path archive = temp.Path() / "update.zip";
    ASSERT_TRUE(Pack(source.string(), archive.string()).has_value());

    const fs::path destination = temp.Path() / "destination";
    WriteFile(destination / "a.txt", "old a");
    WriteFile(destination / "sub/keep.txt", "kept");
    WriteFile(temp.Path() / "outside.txt", "outside");
    // If extraction wrote through this link, the new contents would end up in outside.txt, beyond
    // the destination.
    fs::create_symlink(temp.Path() / "outside.txt", destination / "link");

    const auto extracted = Extract(archive.string(), destination.string(), kRules);
    ASSERT_TRUE(extracted.has_value()) << extracted.get_error().message;
    EXPECT_EQ(ReadFileText(destination / "a.txt"), "new a");
    EXPECT_EQ(ReadFileText(destination / "sub/b.txt"), "new b");
    EXPECT_EQ(ReadFileText(destination / "sub/keep.txt"), "kept");
    EXPECT_FALSE(fs::is_symlink(destination / "link"));
    EXPECT_EQ(ReadFileText(temp.Path() / "outside.txt"), "outside");
    // The five are a.txt, link, sub, sub/b.txt and sub/keep.txt, so no temporary item was left
    // behind.
    EXPECT_EQ(TestSupport::SnapshotTree(destination).size(), 5u);
}

// Each case must fail with its own error code and leave the temporary tree as it was. Many of the
// archives begin with a harmless good.txt, whose old version is already in the destination: an
// extractor that wrote entries as it went would have replaced it before it met the bad one.
TEST(ZipTest, RefusedArchivesChangeNothing)
{
    struct Case {
        const char* label;
        Write write;
        ErrorCode expected;
        // A case that gives no rules gets the wide ones, so that its refusal comes from the entry
        // under test and not from a bound.
        ExtractRules rules = kRules;
    };
    // The cases built from this state a size of 1,000 for its 100,000 bytes. Their lambdas hold it
    // by reference, so it must outlive the table.
    const std::string large(100000, 'a');
    // Keeps the wide bounds and sets only the top-level folder that entries must lie in.
    const ExtractRules bundleOnly{kRules.maxTotalSize, kRules.maxEntries, "Corvane.app"};
    // The octal modes carry the kind of the entry: 0100000 is a file, 0040000 a folder, 0120000 a
    // link. The bounds are passed by one: 6 and 5 bytes make 11 where 10 are allowed, and a single
    // entry "p/q/r/s/t/u" makes five folders and a file where 5 items are allowed. A link's target
    // counts as data too: 8 bytes of file and the 5 of "a.txt" make 13.
    const Case cases[] = {
        {"dot-dot", Entries({{"good.txt", "good", 0100644}, {"../evil.txt", "evil", 0100644}}), ErrorCode::UnsafeEntry},
        {"absolute", Entries({{"good.txt", "good", 0100644}, {"/tmp/evil.txt", "evil", 0100644}}),
            ErrorCode::UnsafeEntry},
        {"backslash", Entries({{"good.txt", "good", 0100644}, {"..\\evil.txt", "evil", 0100644}}),
            ErrorCode::UnsafeEntry},
        {"link out", Entries({{"good.txt", "good", 0100644}, {"up", "../", 0120777}}), ErrorCode::UnsafeEntry},
        {"absolute link", Entries({{"etc", "/etc", 0120777}}), ErrorCode::UnsafeEntry},
        {"through a link",
            Entries({{"a/keep", "x", 0100644}, {"a/b", "..", 0120777}, {"a/b/c/evil.txt", "evil", 0100644}}),
            ErrorCode::UnsafeEntry},
        {"write through a link", Entries({{"l", "good.txt", 0120777}, {"l/x", "evil", 0100644}}),
            ErrorCode::UnsafeEntry},
        // Kinds other than file, folder and link.
        {"FIFO", Entries({{"good.txt", "good", 0100644}, {"pipe", "", 0010666}}), ErrorCode::UnsafeEntry},
        {"character device", Entries({{"null", "", 0020666}}), ErrorCode::UnsafeEntry},
        {"block device", Entries({{"disk", "", 0060660}}), ErrorCode::UnsafeEntry},
        {"socket", Entries({{"socket", "", 0140777}}), ErrorCode::UnsafeEntry},
        {"unknown kind", Entries({{"odd", "x", 0170644}}), ErrorCode::UnsafeEntry},
        // Sizes: the caller's bound, and data past an entry's stated size
        // (its stated CRC is that of the stated part).
        {"past the total bound", Entries({{"a.txt", "123456", 0100644}, {"b.txt", "12345", 0100644}}),
            ErrorCode::TooLarge, {10, kRules.maxEntries, {}}},
        {"link target past the total bound", Entries({{"a.txt", "12345678", 0100644}, {"l", "a.txt", 0120777}}),
            ErrorCode::TooLarge, {10, kRules.maxEntries, {}}},
        // The bound on what the entries make: folders, files and links, and
        // the folders made for an entry that the archive does not name.
        {"past the entry bound",
            Entries({{"a/", "", 0040755}, {"a/1", "1", 0100644}, {"a/2", "2", 0100644}, {"l", "a", 0120777},
                {"b/", "", 0040755}, {"c", "c", 0100644}}),
            ErrorCode::TooLarge, {kRules.maxTotalSize, 5, {}}},
        {"folders made for an entry", Entries({{"p/q/r/s/t/u", "x", 0100644}}), ErrorCode::TooLarge,
            {kRules.maxTotalSize, 5, {}}},
        {"deflated past its stated size",
            [&](ArchiveWriter& writer) { writer.AddUnderstated("big.txt", large, 1000, true); },
            ErrorCode::BadEntryData},
        {"stored past its stated size",
            [&](ArchiveWriter& writer) { writer.AddUnderstated("big.txt", large, 1000, false); },
            ErrorCode::BadEntryData},
        // Only one top-level folder allowed.
        {"beside the folder", Entries({{"Corvane.app/Contents/x", "x", 0100644}, {"payload.sh", "#!/bin/sh", 0100755}}),
            ErrorCode::UnsafeEntry, bundleOnly},
        {"a longer name", Entries({{"Corvane.appx/y", "y", 0100644}}), ErrorCode::UnsafeEntry, bundleOnly},
        {"the folder as a file", Entries({{"Corvane.app", "x", 0100644}}), ErrorCode::UnsafeEntry, bundleOnly},
        {"the folder as a link", Entries({{"Corvane.app", "x", 0120777}, {"x/y", "y", 0100644}}),
            ErrorCode::UnsafeEntry, bundleOnly},
    };
    for (const Case& c : cases) {
        TestSupport::TempFolder temp;
        const auto [destination, before, extracted] = ExtractOverAnOldFolder(temp, c.write, c.rules);
        // Checked first because a successful result holds no error to read. The loop goes on, so
        // one failing case does not hide the others.
        if (!extracted.has_error()) {
            ADD_FAILURE() << c.label << ": extracted";
            continue;
        }
        EXPECT_EQ(extracted.get_error().code, c.expected) << c.label << ": " << extracted.get_error().message;
        // Covers the archive and the surroundings of the destination as well, not just the
        // destination itself.
        EXPECT_EQ(TestSupport::SnapshotTree(temp.Path()), before) << c.label;
    }
}

// A link's target is judged where it leads on the unpacked tree, following
// the archive's other links whatever their order; the text alone stays
// inside in every case here.
TEST(ZipTest, LinksAreJudgedThroughTheArchivesOtherLinks)
{
    // Twelve steps down and twelve up cancel out as text. But d is a link to ".", so each "d/"
    // stays at the top and the first "../" already leaves the destination.
    std::string twelveDown;
    std::string twelveUp;
    for (int i = 0; i < 12; ++i) {
        twelveDown += "d/";
        twelveUp += "../";
    }
    // A chain of n links: each link runs through the one before it, so
    // resolving the last one follows all n ("l<n-1>" to "l0"), then reaches
    // "file".
    const auto chain = [](int n) {
        std::vector<std::tuple<std::string, std::string, mode_t>> entries{
            {"file", "x", 0100644}, {"l0", "file", 0120777}};
        // l0 is in the list already, so n links end with l<n-1>: chain(41) ends with l40, which
        // follows 41 links and is refused, while l39 of chain(40) follows exactly 40.
        for (int i = 1; i < n; ++i) {
            entries.emplace_back("l" + std::to_string(i), "l" + std::to_string(i - 1), 0120777);
        }
        return entries;
    };
    struct Case {
        const char* label;
        Write write;
        // For an archive that unpacks: a link and the item it must reach.
        std::optional<std::pair<std::string, std::string>> reaches = std::nullopt;
    };
    // Several cases come in two orders, since a link may run through one that is made later. In
    // "a/x", the first "here/.." leads from a to the top; there "here" does not exist, so the next
    // ".." only cancels it, and the last one leaves. In the framework case, Resources leads to a
    // missing item inside the destination, which is accepted.
    const Case cases[] = {
        {"up through a link to the top", Entries({{"d", ".", 0120777}, {"x", "d/..", 0120777}})},
        {"up through a link made later", Entries({{"x", "d/..", 0120777}, {"d", ".", 0120777}})},
        {"a chain to /etc/passwd",
            Entries({{"d", ".", 0120777}, {"r", twelveDown + twelveUp, 0120777}, {"p", "r/etc/passwd", 0120777}})},
        {"the same chain made backwards",
            Entries({{"p", "r/etc/passwd", 0120777}, {"r", twelveDown + twelveUp, 0120777}, {"d", ".", 0120777}})},
        {"up from a folder through a link in it",
            Entries({{"a/", "", 0040755}, {"a/here", ".", 0120777}, {"a/x", "here/../here/../..", 0120777}})},
        {"a loop", Entries({{"a", "b", 0120777}, {"b", "a", 0120777}})},
        {"a chain of 50 links", Entries(chain(50))},
        // The system follows at most 40 links in one resolution.
        {"a chain of 41 links", Entries(chain(41))},
        {"a chain of 40 links", Entries(chain(40)), std::pair<std::string, std::string>{"l39", "file"}},
        {"into the destination through a link",
            Entries({{"sub/f", "x", 0100644}, {"d", "sub", 0120777}, {"x", "d/f", 0120777}}),
            std::pair<std::string, std::string>{"x", "sub/f"}},
        {"into the destination through a link made later",
            Entries({{"x", "d/f", 0120777}, {"d", "sub", 0120777}, {"sub/f", "x", 0100644}}),
            std::pair<std::string, std::string>{"x", "sub/f"}},
        {"a framework's links",
            Entries({{"F/Versions/A/F", "x", 0100644}, {"F/Versions/Current", "A", 0120777},
                {"F/F", "Versions/Current/F", 0120777}, {"F/Resources", "Versions/Current/Resources", 0120777}}),
            std::pair<std::string, std::string>{"F/F", "F/Versions/A/F"}},
        {"down and up through links that stay inside",
            Entries({{"sub/f", "x", 0100644}, {"sub/up", "..", 0120777}, {"d", ".", 0120777},
                {"x", "d/d/sub/up/sub/f", 0120777}}),
            std::pair<std::string, std::string>{"x", "sub/f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestSupport::TempFolder temp;
        const auto [destination, before, extracted] = ExtractOverAnOldFolder(temp, c.write, kRules);
        if (c.reaches) {
            ASSERT_TRUE(extracted.has_value()) << extracted.get_error().message;
            // canonical lets the system follow the links, so this compares the judgement with what
            // really happens on the disk. It also fails if the item does not exist.
            EXPECT_EQ(fs::canonical(destination / c.reaches->first), fs::canonical(destination / c.reaches->second));
            continue;
        }
        if (!extracted.has_error()) {
            ADD_FAILURE() << "extracted; " << c.label;
            continue;
        }
        EXPECT_EQ(extracted.get_error().code, ErrorCode::UnsafeEntry) << extracted.get_error().message;
        // Both refusal messages of LinkTree::Judge begin like this, which shows that the link was
        // refused for where it leads and not for some other reason that shares the error code.
        EXPECT_THAT(extracted.get_error().message, testing::StartsWith("Refused link '"));
        EXPECT_EQ(TestSupport::SnapshotTree(temp.Path()), before);
    }
}

// Failures of the files themselves, not of what an archive says. A missing archive and a file that
// is no archive give the same code.
TEST(ZipTest, Failures)
{
    TestSupport::TempFolder temp;
    WriteFile(temp.Path() / "not.zip", "this is not a zip archive");
    EXPECT_EQ(Extract((temp.Path() / "not.zip").string(), (temp.Path() / "out").string(), kRules).get_error().code,
        ErrorCode::OpenFailed);
    EXPECT_EQ(Extract((temp.Path() / "missing.zip").string(), (temp.Path() / "out").string(), kRules).get_error().code,
        ErrorCode::OpenFailed);
    // Neither attempt may create the destination.
    EXPECT_FALSE(fs::exists(temp.Path() / "out"));

    fs::create_directories(temp.Path() / "folder");
    // The source folder is fine, but the archive's own folder does not exist, so creating the
    // archive fails and the error is one of writing.
    EXPECT_EQ(Pack((temp.Path() / "folder").string(), (temp.Path() / "missing/x.zip").string()).get_error().code,
        ErrorCode::WriteFailed);
    EXPECT_EQ(Pack((temp.Path() / "nothing").string(), (temp.Path() / "x.zip").string()).get_error().code,
        ErrorCode::ReadFailed);
    // The source is checked before the archive is created, so a wrong source leaves no empty
    // archive.
    EXPECT_FALSE(fs::exists(temp.Path() / "x.zip"));
}

// A writer without zip64 states the count modulo 65,536 (and the packer,
// like others, 65,535 for more); the unpacker reads as many entries as the
// end record counts.
TEST(ZipTest, AnEndRecordThatUnderCountsTheEntriesIsRefused)
{
    // The smallest archive that can be under-counted, and one whose true count overflows 16 bits:
    // 65,537 modulo 65,536 is 1, the very count that is put into the end record below.
    for (const int entries : {2, 65537}) {
        SCOPED_TRACE(entries);
        TestSupport::TempFolder temp;
        const fs::path archive = temp.Path() / "archive.zip";
        {
            ArchiveWriter writer(archive);
            for (int i = 0; i < entries; ++i) {
                writer.Add("f/" + std::to_string(i), "", 0100644);
            }
        }
        // Whole, the archive unpacks.
        const fs::path whole = temp.Path() / "whole";
        // Shows that the archive is sound before the count is changed, so that the later refusal
        // can only come from the count.
        const auto extracted = Extract(archive.string(), whole.string(), kRules);
        ASSERT_TRUE(extracted.has_value()) << extracted.get_error().message;
        // The entries name only files, so the folder "f" is made for them and must hold exactly
        // one item per entry.
        EXPECT_EQ(std::distance(fs::directory_iterator(whole / "f"), fs::directory_iterator()), entries);

        // From here on the end record counts one entry while the archive still holds them all.
        TestSupport::UnderCountEntries(archive, 1);
        const auto refused = Extract(archive.string(), (temp.Path() / "out").string(), kRules);
        ASSERT_TRUE(refused.has_error());
        EXPECT_EQ(refused.get_error().code, ErrorCode::BadArchive) << refused.get_error().message;
        EXPECT_FALSE(fs::exists(temp.Path() / "out"));
    }
}

// Stored modes never give write access to group and others, and never take
// the owner's access to a folder: what is unpacked can always be removed.
TEST(ZipTest, StoredModesGiveNoWriteAccessToOthersAndTakeNoneFromTheOwnersFolders)
{
    TestSupport::TempFolder temp;
    const auto extracted = WriteAndExtract(temp,
        Entries({
            {"open/", "", 0040777},
            {"open/all.txt", "x", 0100777},
            {"open/shared.txt", "x", 0100666},
            {"group/", "", 0042775},
            {"setuid", "x", 0104755},
            {"locked/", "", 0040500},
            {"locked/read-only.txt", "x", 0100400},
            {"locked/closed/", "", 0040055},
        }));
    ASSERT_TRUE(extracted.has_value()) << extracted.get_error().message;
    // The entries inside "locked" show why its mode is widened: without write access there, its
    // owner could not remove them later.
    EXPECT_EQ(TestSupport::SnapshotTree(temp.Path() / "out"),
        (TestSupport::TreeSnapshot{
            {"open", "0755:folder"},
            {"open/all.txt", "0755:file:x"},
            {"open/shared.txt", "0644:file:x"},
            {"group", "0755:folder"},
            {"setuid", "0755:file:x"},
            {"locked", "0700:folder"},
            {"locked/read-only.txt", "0400:file:x"},
            {"locked/closed", "0755:folder"},
        }));
}

// The counterpart of the refusals: an archive that meets both bounds exactly and keeps to the one
// allowed folder must unpack.
TEST(ZipTest, RulesAcceptWhatTheyAllow)
{
    TestSupport::TempFolder temp;
    // Exactly the bounds: 10 bytes of files and link targets, and six
    // entries and folders (five entries, and Contents made for a.txt).
    const auto extracted = WriteAndExtract(temp,
        Entries({
            {"./", "", 0040755},
            {"Corvane.app/", "", 0040755},
            {"Corvane.app/Contents/a.txt", "12345", 0100644},
            {"Corvane.app/Contents/l", "a.txt", 0120777},
            {"Corvane.app/Contents/empty/", "", 0040755},
        }),
        {10, 6, "Corvane.app"});
    ASSERT_TRUE(extracted.has_value()) << extracted.get_error().message;
    // The entry "./" does not appear here because it stands for the destination itself.
    EXPECT_EQ(TestSupport::SnapshotTree(temp.Path() / "out"),
        (TestSupport::TreeSnapshot{
            {"Corvane.app", "0755:folder"},
            {"Corvane.app/Contents", "0755:folder"},
            {"Corvane.app/Contents/a.txt", "0644:file:12345"},
            {"Corvane.app/Contents/l", "0777:link:a.txt"},
            {"Corvane.app/Contents/empty", "0755:folder"},
        }));
}

// The archive is written into the folder being packed and exists by the time that folder is
// listed, so the packer must recognise and skip it. Otherwise it would try to pack the file it is
// still writing.
TEST(ZipTest, ArchiveInsideThePackedFolderIsLeftOut)
{
    TestSupport::TempFolder temp;
    WriteFile(temp.Path() / "logs/app.log", "line");
    const fs::path archive = temp.Path() / "logs/logs.zip";
    ASSERT_TRUE(Pack((temp.Path() / "logs").string(), archive.string()).has_value());
    ASSERT_TRUE(Extract(archive.string(), (temp.Path() / "out").string(), kRules).has_value());
    EXPECT_EQ(
        TestSupport::SnapshotTree(temp.Path() / "out"), (TestSupport::TreeSnapshot{{"app.log", "0644:file:line"}}));
}

// Runs archives of the corpus through one check that holds whether or not they unpack, so a test
// need only say which result it expects.
class ZipCorpusTest : public ::testing::Test {
protected:
    void SetUp() override { QEL_NEEDS_CORPUS(kCorpus); }

    // Extracts into <temp>/outer/destination and checks that nothing
    // appeared outside the destination and that a failure left nothing.
    bool ExtractChecked(const fs::path& archive)
    {
        TestSupport::TempFolder temp;
        // Two levels that do not exist yet: extraction has to make "outer" itself, and an entry
        // that climbs one level out would land there and be found.
        const fs::path destination = temp.Path() / "outer" / "destination";
        const auto result = Extract(archive.string(), destination.string(), kRules);
        const bool extracted = result.has_value();
        if (!extracted) {
            // A failure must state its reason.
            EXPECT_NE(result.get_error().code, ErrorCode::None) << archive;
        }
        std::vector<fs::path> outside;
        for (const auto& entry : fs::recursive_directory_iterator(temp.Path())) {
            // rfind with position 0 tests whether the path begins with the destination. "outer" is
            // exempt, as it has to exist for the destination to be made in it.
            if (entry.path() != temp.Path() / "outer" && entry.path().string().rfind(destination.string(), 0) != 0) {
                outside.push_back(entry.path());
            }
            if (entry.is_symlink()) {
                // Follows the link as far as its target exists and tidies the rest as text, so
                // links to missing items are checked too.
                const fs::path target = fs::weakly_canonical(entry.path());
                EXPECT_EQ(target.string().rfind(destination.string(), 0), 0u) << archive << ": " << entry.path();
            }
        }
        // The message, and with it front(), is evaluated only when the check fails, which means
        // that the list is not empty.
        EXPECT_TRUE(outside.empty()) << archive << " wrote " << outside.front();
        if (!extracted) {
            // The destination did not exist before, so a failed extraction must not leave even an
            // empty folder.
            EXPECT_FALSE(fs::exists(destination)) << archive << ": " << result.get_error().message;
        }
        return extracted;
    }
};

// Accepts success and failure alike for each archive: what matters here is that nothing appears
// outside the destination.
TEST_F(ZipCorpusTest, NothingLeavesTheDestination)
{
    // A file that was there before the test says nothing about these archives, so the check at the
    // end is made only if there was none.
    const bool evilExisted = fs::exists("/tmp/evil.txt");
    int archives = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (entry.path().extension() == ".zip") {
            ExtractChecked(entry.path());
            ++archives;
        }
    }
    // Guards against passing without having tested much, for example with a corpus folder that is
    // nearly empty.
    EXPECT_GT(archives, 150);
    if (!evilExisted) {
        EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
    }
}

// These must be refused, not merely kept inside. ExtractChecked also makes sure that none of them
// leaves a destination behind.
TEST_F(ZipCorpusTest, HostileDamagedAndEncryptedArchivesFail)
{
    for (const char* name : {
             "snyk-zip-slip/zip-slip.zip",
             "snyk-zip-slip/zip-slip-win.zip",
             "minizip-ng-seeds/dot_dot_backslash_name.zip",
             "minizip-ng-seeds/encrypted_pkcrypt.zip",
             "minizip-ng-seeds/encrypted_wzaes.zip",
             "libzip/encrypt.zip",
             "libzip/encrypt-aes256.zip",
             "libzip/broken.zip",
             "libzip/bogus.zip",
             "libzip/testfile-truncated.zip",
             "libzip/incons-local-crc.zip",
             "libzip/incons-filename-nul-byte.zip",
             "libzip/filename_empty.zip",
             // Its one entry is a FIFO ("zip" packing its standard input).
             "libzip/zip64.zip",
         }) {
        EXPECT_FALSE(ExtractChecked(kCorpus / name)) << name;
    }
}

// Keeps the checks from growing too strict: plain files and folders, stored permissions, links and
// zip64 archives have to unpack.
TEST_F(ZipCorpusTest, OrdinaryArchivesExtract)
{
    for (const char* name : {"libzip/test.zip", "libzip/testdir.zip", "minizip-ng-seeds/permissions.zip",
             "minizip-ng-seeds/infozip_symlinks.zip", "minizip-ng-seeds/zip64.zip"}) {
        EXPECT_TRUE(ExtractChecked(kCorpus / name)) << name;
    }
}

}  // namespace
}  // namespace Platform::Zip
