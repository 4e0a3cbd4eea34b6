/*
 * Drives the registry over real files in a private folder and checks its answers, its error texts,
 * the bytes it reads and the state it leaves the files in. The fixture points two environment
 * variables at that folder, so Create() works on files the tests can write, damage, remove and
 * parse again without the registry. Later tests add rivals: child processes, a writer thread on
 * the reader's processor, and a hook that changes or breaks a file just before a chosen read.
 * Where a test counts bytes to prove that content is kept, the file's stamps must first be older
 * than the clock, so waiting comes before measuring.
 */
#include "Utils/Registry/FileBasedRegistry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "AssertRecorder.h"
#include "FileReads.h"
#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "platform/PropertyList/PlistFile.h"
#include "platform/PropertyList/PropertyList.h"

namespace {

namespace fs = std::filesystem;
using Platform::PlistRead;
using Platform::PlistValue;
using Registry::HKCU;
using Registry::HKLM;
using Registry::KeyPath;
using TestSupport::ReadFileText;

// Shortens keys of the user's file. An empty path stands for the root dictionary of the file,
// which is how tests list top-level keys or put a value straight into the root.
KeyPath UserKey(const char* path)
{
    return KeyPath(HKCU, Base::FilePath(path));
}

// Rewrites in place: an existing file is truncated and keeps its inode, which the tests of changed
// files depend on. Missing parent folders are made first. The stream is a temporary, so the text
// is flushed and the file closed before the function returns, and a following rename or stat sees
// the finished file.
void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Wraps one element as a complete property list. The body is not checked, so a test can also build
// a well-formed file whose root is no dictionary, such as Plist("<array/>"), which the registry
// has to refuse.
std::string Plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// A change made by the registry renames a new file over the old one, so the same inode number
// before and after an operation is the sign that nothing was written.
ino_t Inode(const fs::path& path)
{
    struct stat status { };
    stat(path.c_str(), &status);
    return status.st_ino;
}

// The root dictionary of a registry file, read without the registry.
PlistValue::Dict ReadRoot(const fs::path& path)
{
    const auto root = Platform::ReadXmlPropertyList(ReadFileText(path));
    // A parse error is recorded as a test failure and answered with an empty dictionary, so the
    // calling test goes on to its own comparison instead of reading a result that does not exist.
    if (root.has_error()) {
        ADD_FAILURE() << root.get_error().description;
        return {};
    }
    const auto* dict = root->GetIf<PlistValue::Dict>();
    // GetIf points into the parsed document, which ends with this function, so the dictionary is
    // copied out. A root of another kind gives an empty dictionary without recording a failure.
    return dict ? *dict : PlistValue::Dict{};
}

// Starts `body` in a child process, which exits with its result.
pid_t StartChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        // _exit ends the child right here: it never returns into the rest of the test, runs no
        // exit handlers and does not flush output buffers inherited from the parent a second time.
        _exit(body());
    }
    return child;
}

// The child's exit status, or 128 + the signal that ended it.
int WaitForChild(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    // A child that returns 1 gives 1, and one ended by SIGKILL gives 128 + 9 = 137, so a test can
    // tell a kill from an ordinary exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A registry file whose key "Software/Corvane/QEL/Settings" holds `count`
// integers "v0", "v1", ... of their own index and the text "name".
std::string SettingsDocument(int count, const std::string& name)
{
    // With count 2 and name "A" the innermost dictionary holds v0 = 0, v1 = 1 and "name" = "A", in
    // that order, so "name" is at index 2 and an added value lands at index 3. Names of equal
    // length give documents of equal size, which lets a test change the content while the file's
    // size tells nothing.
    std::string settings;
    for (int i = 0; i < count; ++i) {
        settings += "<key>v" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    }
    settings += "<key>name</key><string>" + name + "</string>";
    return Plist(
        "<dict><key>Software</key><dict><key>Corvane</key><dict><key>QEL</key><dict><key>Settings</key><dict>" +
        settings + "</dict></dict></dict></dict></dict>");
}

// Names the dictionary that SettingsDocument fills, in the machine's file. That file suits tests
// of reading because the registry does not create it: its content is what the test wrote.
const KeyPath kMachineSettings(HKLM, Base::FilePath("Software/Corvane/QEL/Settings"));

// Keeps the full resolution of the stamp, so a test can save it, change the file and put back
// exactly the same time.
timespec ModificationTime(const fs::path& path)
{
    struct stat status { };
    stat(path.c_str(), &status);
    return status.st_mtim;
}

// Sets the access and modification times alike. The system moves the status-change time to the
// present whenever this is called, so a file whose modification time was put back still differs in
// that one stamp. The assertion leaves only this helper when it fails; the calling test continues.
void SetModificationTime(const fs::path& path, const timespec& time)
{
    const timespec times[2] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FileBasedRegistryTest : public testing::Test {
protected:
    // UserSupport() and MachineSupport() read m_folder, which is declared before m_environment and
    // so is already constructed here. The strings behind the c_str() pointers live until
    // m_environment's constructor has returned.
    FileBasedRegistryTest()
        : m_environment(
              {{"XDG_DATA_HOME", UserSupport().c_str()}, {"QEL_TEST_MACHINE_APP_SUPPORT", MachineSupport().c_str()}})
    {
    }

    fs::path UserSupport() const { return m_folder.Path() / "user"; }
    fs::path MachineSupport() const { return m_folder.Path() / "machine"; }
    // These two paths repeat the folder and file names that Create() works out from the
    // environment. If those names change in the registry, they must change here too, or the tests
    // would prepare files it never opens.
    fs::path UserFile() const { return UserSupport() / "Corvane/qel/FileRegistry.plist"; }
    fs::path MachineFile() const { return MachineSupport() / "Corvane/qel/FileRegistry.plist"; }

    // The test's own folder, where an unprivileged check can reach it
    // whatever the temporary folder's mode.
    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    // Declared after the folder, so it is destroyed first: the variables stop pointing at the
    // folder before the folder goes away.
    TestSupport::ScopedEnvironment m_environment;
};

// Also shows that constructing a registry leaves the machine's side untouched: not even its folder
// appears.
TEST_F(FileBasedRegistryTest, ConstructionCreatesAnEmptyUserFileOnly)
{
    // The expected mode must not depend on the mask of whoever runs the tests: under 022 a mode of
    // 0644 stays 0644, while under 077 it could come out as 0600. The old mask returns right after
    // the file is made, so later steps are not affected.
    const mode_t oldMask = umask(022);
    const auto registry = FileBasedRegistry::Create();
    umask(oldMask);

    struct stat status { };
    ASSERT_EQ(stat(UserFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_TRUE(ReadRoot(UserFile()).empty());
    EXPECT_FALSE(fs::exists(MachineSupport()));

    const std::string before = ReadFileText(UserFile());
    // Constructed over explicit paths while the first registry still exists. Unchanged text shows
    // that the constructor creates the user's file when it is missing but does not reset one that
    // is there.
    FileBasedRegistry again(Base::FilePath(MachineFile().string()), Base::FilePath(UserFile().string()));
    EXPECT_EQ(ReadFileText(UserFile()), before) << "an existing file is left alone";
}

// Covers text in both widths, creation of the dictionaries along a path, and the messages for a
// value that cannot be given.
TEST_F(FileBasedRegistryTest, SetAndGetNestedValues)
{
    const auto registry = FileBasedRegistry::Create();
    const KeyPath key(HKCU, GetRegistryKeyPath(SettingsRoot));
    // The bytes C3 A9 are the UTF-8 form of U+00E9. The narrow getter has to return the bytes as
    // they are, the wide one a single character for the two.
    ASSERT_FALSE(registry->SetStringValue(key, "Name", "caf\xC3\xA9").has_error());

    EXPECT_EQ(registry->GetStringValue(key, "Name").get_value(), "caf\xC3\xA9");
    EXPECT_EQ(registry->GetWStringValue(key, "Name").get_value(), L"caf\u00E9");
    // A value of the wrong kind is reported as not found, just like a missing one: "Name" exists
    // but holds text. The next check shows that a missing key gives the same message and not one
    // of its own.
    EXPECT_EQ(registry->GetIntValue(key, "Name").get_error(), "Value 'Name' not found in HKCU:Software/Corvane/QEL");
    EXPECT_EQ(registry->GetStringValue(UserKey("Software/Other"), "Name").get_error(),
        "Value 'Name' not found in HKCU:Software/Other");
    EXPECT_TRUE(registry->KeyExists(UserKey("Software/Corvane")).get_value());
    EXPECT_TRUE(registry->ValueExists(key, "Name").get_value());
    EXPECT_FALSE(registry->ValueExists(key, "Other").get_value());

    ASSERT_FALSE(registry->SetWStringValue(key, "Wide", L"\u20AC").has_error());
    EXPECT_EQ(registry->GetStringValue(key, "Wide").get_value(), "\xE2\x82\xAC");

    // Neither "Empty" nor "Key" exists yet, so CreateKey has to make the missing parent as well as
    // the last key.
    ASSERT_FALSE(registry->CreateKey(UserKey("Software/Empty/Key")).has_error());
    EXPECT_TRUE(registry->KeyExists(UserKey("Software/Empty/Key")).get_value());
}

TEST_F(FileBasedRegistryTest, NumbersConvertForTheIntegerAndBooleanGetters)
{
    const auto registry = FileBasedRegistry::Create();
    Write(UserFile(),
        Plist("<dict><key>K</key><dict>"
              "<key>five</key><integer>5</integer>"
              "<key>zero</key><integer>0</integer>"
              "<key>real</key><real>2.9</real>"
              "<key>negativeReal</key><real>-2.9</real>"
              "<key>half</key><real>0.5</real>"
              "<key>huge</key><real>1e300</real>"
              "<key>wide</key><integer>4294967298</integer>"
              "<key>yes</key><true/>"
              "<key>no</key><false/>"
              "</dict></dict>"));
    // Reals lose their fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. A real beyond the
    // range stops at INT32_MAX, while the integer 4294967298, which is 2^32 + 2, keeps its low 32
    // bits and gives 2. The boolean getter tests the stored number and not the converted one: 0.5
    // is 0 as an integer but true as a boolean.
    const struct {
        const char* name;
        std::int32_t integer;
        bool boolean;
    } cases[] = {
        {"five", 5, true},
        {"zero", 0, false},
        {"real", 2, true},
        {"negativeReal", -2, true},
        {"half", 0, true},
        {"huge", INT32_MAX, true},
        {"wide", 2, true},
        {"yes", 1, true},
        {"no", 0, false},
    };
    const KeyPath key = UserKey("K");
    for (const auto& c : cases) {
        EXPECT_EQ(registry->GetIntValue(key, c.name).get_value(), c.integer) << c.name;
        EXPECT_EQ(registry->GetBoolValue(key, c.name).get_value(), c.boolean) << c.name;
    }

    ASSERT_FALSE(registry->SetIntValue(key, "set", -7).has_error());
    EXPECT_TRUE(registry->GetBoolValue(key, "set").get_value());
    // A boolean reads back as the integer 1, so the two numeric getters accept what either setter
    // stored. The string getter does not convert and reports the same value as not found.
    ASSERT_FALSE(registry->SetBoolValue(key, "flag", true).has_error());
    EXPECT_EQ(registry->GetIntValue(key, "flag").get_value(), 1);
    EXPECT_EQ(registry->GetStringValue(key, "flag").get_error(), "Value 'flag' not found in HKCU:K");
}

// If the second write missed the existing entries, the file would hold two sets of keys differing
// only in letter case, and which one a read answers would depend on their order.
TEST_F(FileBasedRegistryTest, NamesMatchIgnoringCaseAndWritesReuseTheEntryFound)
{
    const auto registry = FileBasedRegistry::Create();
    ASSERT_FALSE(registry->SetStringValue(UserKey("Software/Corvane/QEL"), "Name", "first").has_error());
    ASSERT_FALSE(registry->SetStringValue(UserKey("SOFTWARE/corvane/qel"), "NAME", "second").has_error());

    EXPECT_EQ(registry->GetStringValue(UserKey("software/CORVANE/Qel"), "name").get_value(), "second");
    EXPECT_EQ(registry->GetSubKeys(UserKey("")).get_value(), std::vector<std::string>{"Software"});
    const PlistValue::Dict root = ReadRoot(UserFile());
    // Goes down through the first entry at each level: Software, Corvane, then QEL. The result
    // refers into root, so root has to stay a named variable and not a temporary.
    const auto& qel = *root[0]
                           .value.GetIf<PlistValue::Dict>()
                           ->at(0)
                           .value.GetIf<PlistValue::Dict>()
                           ->at(0)
                           .value.GetIf<PlistValue::Dict>();
    ASSERT_EQ(qel.size(), 1u);
    EXPECT_EQ(qel[0].key, "Name") << "the entry keeps the letter case of its first write";

    ASSERT_FALSE(registry->RemoveValue(UserKey("software/corvane/QEL"), "nAmE").has_error());
    EXPECT_FALSE(registry->ValueExists(UserKey("Software/Corvane/QEL"), "Name").get_value());

    ASSERT_FALSE(registry->DeleteKey(UserKey("software/CORVANE/qel")).has_error());
    EXPECT_FALSE(registry->KeyExists(UserKey("Software/Corvane/QEL")).get_value());
    EXPECT_TRUE(registry->KeyExists(UserKey("Software/Corvane")).get_value());
}

// The two removals treat absence differently: RemoveValue reports a missing value or key as an
// error, while DeleteKey succeeds when there is nothing to delete.
TEST_F(FileBasedRegistryTest, RemoveValueAndDeleteKey)
{
    const auto registry = FileBasedRegistry::Create();
    const KeyPath key = UserKey("A/B");
    ASSERT_FALSE(registry->SetIntValue(key, "v", 1).has_error());
    ASSERT_FALSE(registry->SetIntValue(UserKey("A/B/C"), "w", 2).has_error());

    // Taken before the three calls that find nothing to change. They must all leave the file in
    // place, since rewriting it for no reason would give it a new inode and make other processes
    // read it again.
    const ino_t before = Inode(UserFile());
    EXPECT_EQ(registry->RemoveValue(key, "missing").get_error(),
        "FileBasedRegistry::RemoveValue failed: missing does not exist in registry file");
    EXPECT_EQ(registry->RemoveValue(UserKey("X/Y"), "v").get_error(),
        "FileBasedRegistry::RemoveValue failed: v does not exist in registry file");
    EXPECT_FALSE(registry->DeleteKey(UserKey("X/Y")).has_error()) << "a missing parent is success";
    EXPECT_EQ(Inode(UserFile()), before) << "nothing was rewritten";

    // The trailing slash names the same key as "A/B". Deleting it takes the nested key "C" along,
    // while the parent "A" stays although it is now empty.
    ASSERT_FALSE(registry->DeleteKey(UserKey("A/B/")).has_error());
    EXPECT_FALSE(registry->KeyExists(key).get_value());
    EXPECT_FALSE(registry->KeyExists(UserKey("A/B/C")).get_value());
    EXPECT_TRUE(registry->KeyExists(UserKey("A")).get_value());
}

TEST_F(FileBasedRegistryTest, AValueOnTheKeyPathIsNotAKeyUntilASetterReplacesIt)
{
    const auto registry = FileBasedRegistry::Create();
    ASSERT_FALSE(registry->SetStringValue(UserKey("A"), "B", "text").has_error());
    EXPECT_FALSE(registry->KeyExists(UserKey("A/B")).get_value());
    EXPECT_FALSE(registry->KeyExists(UserKey("A/B/C")).get_value());

    // "B" holds text, so a path through it can exist only if that text gives way to a dictionary.
    // The setter does this silently and the old text is lost, as the last check of this test
    // confirms.
    ASSERT_FALSE(registry->SetStringValue(UserKey("A/B/C"), "n", "v").has_error());
    EXPECT_EQ(registry->GetStringValue(UserKey("A/B/C"), "n").get_value(), "v");
    EXPECT_TRUE(registry->GetStringValue(UserKey("A"), "B").has_error());
}

TEST_F(FileBasedRegistryTest, GetSubKeysListsOnlyDictionaries)
{
    const auto registry = FileBasedRegistry::Create();
    // A key that does not exist is an error here, so a caller can tell it from a key without
    // subkeys.
    EXPECT_EQ(registry->GetSubKeys(UserKey("X/Y")).get_error(), "Key not found: HKCU:X/Y");

    const KeyPath key = UserKey("K");
    ASSERT_FALSE(registry->SetIntValue(key, "one", 1).has_error());
    ASSERT_FALSE(registry->CreateKey(UserKey("K/Second")).has_error());
    ASSERT_FALSE(registry->SetStringValue(key, "two", "2").has_error());
    ASSERT_FALSE(registry->CreateKey(UserKey("K/First")).has_error());
    ASSERT_FALSE(registry->SetBoolValue(key, "three", true).has_error());
    // The names come in the order of the file, not sorted: "Second" was created before "First".
    // The number, the text and the boolean set between them are left out.
    EXPECT_EQ(registry->GetSubKeys(key).get_value(), (std::vector<std::string>{"Second", "First"}));
}

// ValueExists treats a missing machine file as "no such value" and logs it once. The record must
// appear again only after the file has been seen in between, or a program that polls would fill
// the log.
TEST_F(FileBasedRegistryTest, MissingMachineFileIsReportedOnceUntilItIsSeenAgain)
{
    TestSupport::TestLog log;
    const auto registry = FileBasedRegistry::Create();
    const KeyPath key(HKLM, Base::FilePath("K"));
    const std::string record = "REGISTRY | HKLM registry file missing: " + MachineFile().string();

    Write(MachineFile(), Plist("<dict><key>K</key><dict><key>v</key><true/></dict></dict>"));
    // This lookup makes the registry see the file, so the removal that follows is a real change
    // from present to missing.
    EXPECT_TRUE(registry->ValueExists(key, "V").get_value());
    fs::remove(MachineFile());
    EXPECT_FALSE(registry->ValueExists(key, "v").get_value());
    EXPECT_FALSE(registry->ValueExists(key, "v").get_value());
    const auto first = log.Messages();
    EXPECT_EQ(std::count(first.begin(), first.end(), record), 1);

    Write(MachineFile(), Plist("<dict/>"));
    // The answer is false because the file is empty, not because it is missing. This successful
    // read is what arms the report again, so the second removal adds a second record. Both counts
    // are taken over the whole log, hence 1 and then 2.
    EXPECT_FALSE(registry->ValueExists(key, "v").get_value());
    fs::remove(MachineFile());
    EXPECT_FALSE(registry->ValueExists(key, "v").get_value());
    const auto messages = log.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), record), 2);

    // A getter does not hide the missing file as ValueExists does: it returns the system's message
    // for the failed opening.
    EXPECT_EQ(registry->GetStringValue(key, "v").get_error(),
        "Failed to open registry file '" + MachineFile().string() + "': No such file or directory");
}

TEST_F(FileBasedRegistryTest, DamagedFileFailsEveryOperationAndIsLeftAsItIs)
{
    const auto registry = FileBasedRegistry::Create();
    // The error ends with what the reading step found: the parser's
    // description, never the system message of a stale error number.
    auto parserDescription = [](const std::string& content) {
        // The expected description comes from the same parser given the same text, so the test
        // checks that the registry passes it on without fixing the parser's wording.
        const auto read = Platform::ReadXmlPropertyList(content);
        EXPECT_TRUE(read.has_error());
        return read.has_error() ? read.get_error().description : std::string();
    };
    const struct {
        std::string content;
        std::string record;
        std::string problem;
    } cases[] = {
        {"", "| ERROR | REGISTRY | Failed to parse data as plist with code: '1' description: ", parserDescription("")},
        {"<plist><dict><key>a</key></plist>", "| ERROR | REGISTRY | Failed to parse data as plist with code: ",
            parserDescription("<plist><dict><key>a</key></plist>")},
        {Plist("<array/>"), "| ERROR | REGISTRY | File does not contain dictionary",
            "File does not contain dictionary"},
    };
    const std::string error = "Failed to read registry file '" + UserFile().string() + "': ";
    for (const auto& c : cases) {
        // A new log for each case, so a record left by an earlier case cannot satisfy the search
        // at the end of this one.
        TestSupport::TestLog log;
        Write(UserFile(), c.content);
        const KeyPath key = UserKey("K");
        ASSERT_FALSE(c.problem.empty());
        EXPECT_EQ(registry->KeyExists(key).get_error(), error + c.problem);
        // rfind with position 0 can match only at the start of the string, so this asks whether
        // the error begins with the expected text, whatever follows. RemoveValue puts its own
        // words in front, and its prefix is longer for that reason.
        EXPECT_EQ(registry->GetIntValue(key, "v").get_error().rfind(error, 0), 0u);
        EXPECT_EQ(registry->SetIntValue(key, "v", 1).get_error().rfind(error, 0), 0u);
        EXPECT_EQ(registry->DeleteKey(key).get_error().rfind(error, 0), 0u);
        EXPECT_EQ(
            registry->RemoveValue(key, "v").get_error().rfind("FileBasedRegistry::RemoveValue failed: " + error, 0),
            0u);
        // Checked after the setter and both removals: none of them may replace a damaged file with
        // a fresh one, since that would destroy whatever could still be recovered by hand.
        EXPECT_EQ(ReadFileText(UserFile()), c.content);
        const std::string text = log.Contents();
        EXPECT_NE(text.find(c.record), std::string::npos) << text;
    }
}

// A file that is not a regular one, or is larger than a registry may be,
// fails every operation at once, as a damaged file does, and stays as it is;
// opening a FIFO never waits for a writer.
TEST_F(FileBasedRegistryTest, FilesThatAreNotRegularOrTooLargeFailAsDamagedOnes)
{
    const auto registry = FileBasedRegistry::Create();
    const struct {
        std::string label;
        std::function<void(const fs::path&)> make;
        std::string problem;
    } cases[] = {
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
            "the file is not a regular file but a FIFO"},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
            "the file is not a regular file but a character device"},
        {"a sparse file of 1 GiB",
            [](const fs::path& file) {
                Write(file, Plist("<dict/>"));
                // The file starts with a valid document and is then extended to 2^30 bytes without
                // using that much disk space. The expected message names the limit of 33554432
                // bytes, which is 2^25, so the refusal rests on the size and not on a parser's
                // finding.
                fs::resize_file(file, std::uintmax_t{1} << 30);
            },
            "the file is larger than 33554432 bytes"},
    };
    // Runs the three cases for both roots, because a missing file is handled differently for the
    // two while an unusable one must fail alike.
    for (const fs::path& file : {UserFile(), MachineFile()}) {
        const KeyPath key(file == UserFile() ? HKCU : HKLM, Base::FilePath("K"));
        const std::string error = "Failed to read registry file '" + file.string() + "': ";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label + " as " + file.string());
            TestSupport::TestLog log;
            // Clears what the previous case left. A symbolic link is removed itself and not
            // followed, so /dev/zero is not touched.
            fs::remove_all(file);
            fs::create_directories(file.parent_path());
            c.make(file);
            // Looks at the link and not at its target. If the setter below replaced the link with
            // a regular file, the type compared afterwards would differ.
            const fs::file_status before = fs::symlink_status(file);
            EXPECT_EQ(registry->ValueExists(key, "v").get_error(), error + c.problem);
            EXPECT_EQ(registry->GetStringValue(key, "v").get_error(), error + c.problem);
            EXPECT_EQ(registry->SetIntValue(key, "v", 1).get_error(), error + c.problem);
            EXPECT_EQ(fs::symlink_status(file).type(), before.type());
            EXPECT_NE(log.Contents().find("| ERROR | REGISTRY | Failed to read plist file: " + c.problem + "\n"),
                std::string::npos)
                << log.Contents();
        }
        fs::remove_all(file);
    }
}

// Carries an array, a date, data, a uid element and a number too large for the registry through a
// change that concerns none of them.
TEST_F(FileBasedRegistryTest, WritesKeepElementsOfOtherKindsAndTheFileMode)
{
    const auto registry = FileBasedRegistry::Create();
    const std::string others = "<key>list</key><array><string>x</string></array>"
                               "<key>when</key><date>2010-11-12T13:14:15Z</date>"
                               "<key>bytes</key><data>AAEC</data>"
                               "<key>uid</key><uid>7</uid>"
                               "<key>big</key><integer>18446744073709551615</integer>";
    Write(UserFile(), Plist("<dict>" + others + "</dict>"));
    // 0600 differs from the 0644 a new file gets, so finding it afterwards proves that the mode
    // was taken over from the replaced file.
    fs::permissions(UserFile(), fs::perms(0600));
    PlistValue::Dict expected = ReadRoot(UserFile());

    ASSERT_FALSE(registry->SetIntValue(UserKey(""), "added", 3).has_error());
    // The dictionary is an ordered list, so the comparison also checks that the old entries keep
    // their places and the new one goes to the end.
    expected.push_back({"added", PlistValue(std::int64_t{3})});
    EXPECT_EQ(ReadRoot(UserFile()), expected);
    EXPECT_EQ(fs::status(UserFile()).permissions(), fs::perms(0600));
    // 18446744073709551615 is 2^64 - 1, more than a signed 64-bit number can hold. The element
    // survives the rewrite, yet the integer getter does not offer a shortened value for it.
    EXPECT_TRUE(registry->GetIntValue(UserKey(""), "big").has_error()) << "not a number the registry can hold";
}

TEST_F(FileBasedRegistryTest, BackslashInAKeyPathIsReportedAndUsedUnchanged)
{
    const auto registry = FileBasedRegistry::Create();
    TestSupport::AssertRecorder recorder;
    ASSERT_FALSE(registry->SetIntValue(UserKey("A\\B"), "v", 1).has_error());
    // One set passes through two functions that check the path, so it gives two reports. The count
    // is checked before GetSubKeys is called, so reports of later calls do not matter here.
    ASSERT_EQ(recorder.Reports().size(), 2u);
    EXPECT_EQ(recorder.Reports()[0].message, L"A\\B");
    EXPECT_EQ(recorder.Reports()[0].function, "ReadFileAndGoToRegKey");
    EXPECT_EQ(recorder.Reports()[1].function, "SetValueInPlistFile");
    // The backslash does not separate keys: the result is a single key whose name contains it, not
    // "B" inside "A".
    EXPECT_EQ(registry->GetSubKeys(UserKey("")).get_value(), std::vector<std::string>{"A\\B"});
}

TEST_F(FileBasedRegistryTest, TextThatCannotBeStoredIsRefusedAndTheFileStaysReadable)
{
    const auto registry = FileBasedRegistry::Create();
    const std::string error =
        "Setting value in registry file: '" + UserFile().string() + "' failed: a name or a text is not valid UTF-8";
    // The three calls put the bad text in different places: the byte FF in a value, C0 in the name
    // of a key, and a lone surrogate D800, which has no UTF-8 form, in a wide text. The refusal
    // must come before anything is stored, so the key "K" does not exist afterwards.
    EXPECT_EQ(registry->SetStringValue(UserKey("K"), "n", "\xFF").get_error(), error);
    EXPECT_EQ(registry->SetIntValue(UserKey("K\xC0"), "n", 1).get_error(), error);
    EXPECT_EQ(registry->SetWStringValue(UserKey("K"), "n", std::wstring(1, wchar_t(0xD800))).get_error(), error);
    EXPECT_FALSE(registry->KeyExists(UserKey("K")).get_value());
}

TEST_F(FileBasedRegistryTest, UserFileMissingFailsAtOpening)
{
    const auto registry = FileBasedRegistry::Create();
    fs::remove(UserFile());
    const std::string error = "Failed to open registry file '" + UserFile().string() + "': No such file or directory";
    // Unlike for the machine's file, a missing user file is an error even for a question such as
    // KeyExists, because construction should have made it.
    EXPECT_EQ(registry->KeyExists(UserKey("K")).get_error(), error);
    EXPECT_EQ(registry->SetIntValue(UserKey("K"), "v", 1).get_error(), error);
    EXPECT_FALSE(fs::exists(UserFile())) << "only construction creates the user file";
}

// Without a lock held from the read to the rename, each process could write back a document that
// lacks what the other has just added. Such a loss would show as a missing value among the 80
// expected.
TEST_F(FileBasedRegistryTest, TwoProcessesSettingValuesAtTheSameTimeBothSurvive)
{
    constexpr int kValuesPerProcess = 40;
    // Makes the file before the children start, so they compete over setting values and not over
    // creating it. The returned registry is dropped at once.
    FileBasedRegistry::Create();
    const auto setValues = [](const std::string& prefix) {
        // The prefix is captured by value because the returned function runs after this call has
        // ended, when a reference to the parameter would no longer be valid.
        return [prefix] {
            const auto registry = FileBasedRegistry::Create();
            for (int i = 0; i < kValuesPerProcess; ++i) {
                if (registry->SetIntValue(UserKey("Shared/Key"), prefix + std::to_string(i), i).has_error()) {
                    return 1;
                }
            }
            return 0;
        };
    };
    const pid_t first = StartChild(setValues("first"));
    const pid_t second = StartChild(setValues("second"));
    EXPECT_EQ(WaitForChild(first), 0);
    EXPECT_EQ(WaitForChild(second), 0);

    const auto registry = FileBasedRegistry::Create();
    for (int i = 0; i < kValuesPerProcess; ++i) {
        for (const std::string prefix : {"first", "second"}) {
            const auto value = registry->GetIntValue(UserKey("Shared/Key"), prefix + std::to_string(i));
            ASSERT_TRUE(value.has_value()) << value.get_error();
            EXPECT_EQ(value.get_value(), i);
        }
    }
}

TEST_F(FileBasedRegistryTest, ProcessKilledWhileWritingLeavesTheOldOrTheNewFile)
{
    // A value of 1 MiB makes each write long enough for a kill at a random moment to have a fair
    // chance of landing inside one.
    constexpr std::size_t kLength = 1 << 20;
    const KeyPath key = UserKey("K");
    const auto registry = FileBasedRegistry::Create();
    ASSERT_FALSE(registry->SetStringValue(key, "big", std::string(kLength, 'a')).has_error());

    // The fixed seed gives the same row of delays in each run, between 20 and 99 milliseconds,
    // though where the kill lands still depends on scheduling.
    std::mt19937 random(12345);
    for (int round = 0; round < 8; ++round) {
        const pid_t child = StartChild([&] {
            const auto writer = FileBasedRegistry::Create();
            // The letters run from 'b' to 'u' and start over after 20 writes. Each value is one
            // letter repeated, so a file put together from two writes would show two letters.
            for (int i = 0;; ++i) {
                (void)writer->SetStringValue(key, "big", std::string(kLength, static_cast<char>('b' + i % 20)));
            }
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        kill(child, SIGKILL);
        // Confirms that the child was still writing when it was killed. An earlier exit of its own
        // would give another status and make the round meaningless.
        EXPECT_EQ(WaitForChild(child), 128 + SIGKILL);

        const auto value = registry->GetStringValue(key, "big");
        ASSERT_TRUE(value.has_value()) << "round " << round << ": " << value.get_error();
        const std::string& text = value.get_value();
        ASSERT_EQ(text.size(), kLength);
        // The old and the new value are both acceptable; the first letter tells which one it is,
        // and any other letter after it means a torn file.
        EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos) << "round " << round;
    }
}

TEST_F(FileBasedRegistryTest, AnOrdinaryUserReadsTheMachineFileButCannotWriteIt)
{
    const KeyPath key(HKLM, Base::FilePath("Policies"));
    Write(MachineFile(), Plist("<dict><key>Policies</key><dict><key>v</key><string>on</string></dict></dict>"));
    if (geteuid() == 0) {
        // A write by the administrator leaves a lock file only root can open.
        const auto administrator = FileBasedRegistry::Create();
        ASSERT_FALSE(administrator->SetStringValue(key, "w", "x").has_error());
    }
    // Walks up from the file's folder to the test's own folder, that one included. Mode 0555 takes
    // away the right to create files there, so neither a lock file nor a temporary file can be
    // made beside the registry file, and reading has to work without them.
    for (fs::path folder = MachineFile().parent_path(); folder != m_folder.Path().parent_path();
         folder = folder.parent_path()) {
        fs::permissions(folder, fs::perms(0555));
    }
    fs::permissions(MachineFile(), fs::perms(0444));

    const std::string file = MachineFile().string();
    const int status = TestSupport::RunUnprivileged([&] {
        // The user's file cannot be created at this path. The constructor only logs that, so the
        // object can still be used for the machine's file.
        FileBasedRegistry registry(Base::FilePath(file), Base::FilePath("/nonexistent/FileRegistry.plist"));
        const auto value = registry.GetStringValue(key, "V");
        if (!value.has_value() || value.get_value() != "on") {
            return 11;
        }
        const auto written = registry.SetStringValue(key, "v", "off");
        // The whole text is compared, so the test also fixes which file the message names: the
        // registry file, not the lock file beside it.
        if (written.get_error() != "Failed to open registry file '" + file + "': Permission denied") {
            return 12;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "11: read failed, 12: unexpected write result";
    // Gives write permission back so that the folder can be cleared away. The iterator does not
    // visit the folder it starts from, so that one is handled first and on its own.
    fs::permissions(m_folder.Path(), fs::perms(0700));
    for (const auto& entry : fs::recursive_directory_iterator(m_folder.Path())) {
        fs::permissions(entry.path(), fs::perms(0700));
    }
}

TEST_F(FileBasedRegistryTest, ReadsOfAnUnchangedFileParseItOnce)
{
    const auto registry = FileBasedRegistry::Create();
    Write(MachineFile(), SettingsDocument(5000, "machine"));
    // Content read while the stamps are still fresh is not kept. Without this wait the lookups
    // could read the file again and again, and the upper bound below would fail by chance.
    TestSupport::WaitUntilClockPassesChangeOf(MachineFile());
    const std::uint64_t size = fs::file_size(MachineFile());

    const std::uint64_t before = TestSupport::BytesReadByThisProcess();
    for (int i = 0; i < 100; ++i) {
        const std::string name = "v" + std::to_string(i);
        ASSERT_TRUE(registry->ValueExists(kMachineSettings, name).get_value());
        ASSERT_EQ(registry->GetIntValue(kMachineSettings, "V" + std::to_string(i)).get_value(), i);
        // Goes to the other root between two lookups in the machine's file. Each root keeps its
        // own document, so this must not push out the large one; if it did, the byte count would
        // rise with every round.
        ASSERT_FALSE(registry->ValueExists(UserKey("Software/Corvane/QEL/Settings"), name).get_value());
    }
    EXPECT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), "machine");
    EXPECT_EQ(registry->GetBoolValue(kMachineSettings, "v1").get_value(), true);
    EXPECT_TRUE(registry->KeyExists(KeyPath(HKLM, Base::FilePath("Software/Corvane"))).get_value());
    EXPECT_EQ(registry->GetSubKeys(KeyPath(HKLM, Base::FilePath("Software/Corvane"))).get_value(),
        std::vector<std::string>{"QEL"});
    const std::uint64_t read = TestSupport::BytesReadByThisProcess() - before;
    // Once, and once more to check what was read.
    EXPECT_GE(read, 2 * size);
    EXPECT_LT(read, 3 * size) << "the file was read " << read / size << " times";
}

// Each way of changing the file leaves different traces: the size, the modification time, the
// status-change time or the inode. A check that left one of them out could go on answering from
// old content.
TEST_F(FileBasedRegistryTest, AChangedFileIsReadAgain)
{
    const auto registry = FileBasedRegistry::Create();
    const fs::path file = MachineFile();
    // Every change keeps the file's size but the first.
    const struct {
        const char* change;
        std::function<void(const std::string&)> write;
    } changes[] = {
        {"grown in place", [&](const std::string& text) { Write(file, text + "\n"); }},
        {"rewritten in place", [&](const std::string& text) { Write(file, text); }},
        {"rewritten in place, its modification time put back",
            [&](const std::string& text) {
                // Putting the modification time back hides the change from that stamp. The
                // status-change time, which no program can set at will, still gives it away.
                const timespec modified = ModificationTime(file);
                Write(file, text);
                SetModificationTime(file, modified);
            }},
        {"replaced by a new file of the same modification time",
            [&](const std::string& text) {
                // The new file gets the old one's modification time and then takes its name, so
                // its identity and its status-change time are what tell it apart.
                const fs::path next = file.string() + ".next";
                Write(next, text);
                SetModificationTime(next, ModificationTime(file));
                fs::rename(next, file);
            }},
    };
    Write(file, SettingsDocument(2, "name-0"));
    int round = 0;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        TestSupport::WaitUntilClockPassesChangeOf(file);
        const std::string kept = "name-" + std::to_string(round);
        // The first lookup fills the kept content and the second can be answered from it, so the
        // change that follows meets a registry that really has something outdated to drop.
        ASSERT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), kept);
        ASSERT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), kept);
        const std::string next = "name-" + std::to_string(++round);
        c.write(SettingsDocument(2, next));
        EXPECT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), next);
    }

    // A change within the clock tick of the read before it, whose stamps may
    // all equal those that read saw.
    for (int i = 0; i < 20; ++i) {
        Write(file, SettingsDocument(2, "tick-a"));
        ASSERT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), "tick-a");
        // Index 2 is the row that puts the modification time back, so the order of the table
        // matters. There is no wait before it: both versions may carry identical stamps, and the
        // right answer is possible only if the first read was not kept.
        changes[2].write(SettingsDocument(2, "tick-b"));
        ASSERT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), "tick-b") << "round " << i;
    }
}

// On a file system that keeps whole seconds, a change within the second of
// the last read leaves the stamps as they were: a file whose stamps are not
// older than a read by their resolution is read again by the next operation.
TEST_F(FileBasedRegistryTest, AFileOfRecentWholeSecondStampsIsReadAtEveryOperation)
{
    const auto registry = FileBasedRegistry::Create();
    Write(MachineFile(), SettingsDocument(2, "name"));
    // Whole seconds of the coming minute, so that no delay makes them old;
    // its status-change time, which no call can set, is made old by waiting.
    timespec now{};
    // This is the coarse clock the system uses to stamp files. The finer clock runs slightly ahead
    // of it and would make a fresh stamp look older than it is.
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    SetModificationTime(MachineFile(), {now.tv_sec + 60, 0});
    struct stat status { };
    ASSERT_EQ(stat(MachineFile().c_str(), &status), 0);
    // Waits until the status-change time alone would allow the content to be kept. From then on
    // the modification time, still up to a minute ahead, is the only reason left to read the file
    // again.
    while (!Platform::StampTellsLaterChangesApart(status.st_ctim, now)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
    }
    const std::uint64_t size = fs::file_size(MachineFile());

    const std::uint64_t before = TestSupport::BytesReadByThisProcess();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), "name");
    }
    // Had the first lookup's content been kept, the total would be about twice the size: one read
    // and one check. At least three times the size therefore shows that later lookups read the
    // file too.
    EXPECT_GE(TestSupport::BytesReadByThisProcess() - before, 3 * size);
}

// A file larger than the reader keeps whole answers as a small one does,
// reading its large dictionaries only where a lookup goes.
TEST_F(FileBasedRegistryTest, ALargeFileAnswersAsASmallOne)
{
    const auto registry = FileBasedRegistry::Create();
    std::string inventory;
    for (int i = 0; i < 20000; ++i) {
        inventory += "<key>item-" + std::to_string(i) + "</key><dict><key>n</key><integer>" + std::to_string(i) +
            "</integer><key>path</key><string>/Applications/Tool " + std::to_string(i) + ".app</string></dict>\n";
    }
    // The document holds "QEL" and "qel" side by side, with a very large dictionary between them.
    // A lookup ignoring case must settle on the first in file order, even though both names match.
    Write(MachineFile(),
        Plist("<dict><key>Software</key><dict><key>Corvane</key><dict>"
              "<key>QEL</key><dict><key>Settings</key><dict><key>name</key><string>first</string></dict></dict>"
              "<key>Inventory</key><dict>" +
            inventory +
            "</dict><key>qel</key><dict><key>Settings</key><dict><key>name</key><string>second</string>"
            "<key>other</key><true/></dict></dict></dict></dict></dict>"));
    TestSupport::WaitUntilClockPassesChangeOf(MachineFile());
    const std::uint64_t size = fs::file_size(MachineFile());
    ASSERT_GT(size, 2'000'000u);

    const std::uint64_t before = TestSupport::BytesReadByThisProcess();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(registry->GetStringValue(kMachineSettings, "NAME").get_value(), "first");
        // "other" exists only in the second match. A lookup that went on to "qel" after failing in
        // "QEL" would wrongly find it.
        EXPECT_FALSE(registry->ValueExists(kMachineSettings, "other").get_value());
        EXPECT_EQ(registry->GetSubKeys(KeyPath(HKLM, Base::FilePath("software/corvane"))).get_value(),
            (std::vector<std::string>{"QEL", "Inventory", "qel"}));
    }
    // Read once, and once more to check what was read.
    EXPECT_LT(TestSupport::BytesReadByThisProcess() - before, 2 * size + size / 10);

    // The last entry and the number one past it check both sides of the large dictionary's end,
    // which is looked at here for the first time.
    EXPECT_EQ(
        registry->GetIntValue(KeyPath(HKLM, Base::FilePath("Software/Corvane/Inventory/item-19999")), "n").get_value(),
        19999);
    EXPECT_FALSE(
        registry->KeyExists(KeyPath(HKLM, Base::FilePath("Software/Corvane/Inventory/item-20000"))).get_value());
    // A change has to write back the dictionaries that lookups had left unread. Finding "item-7"
    // with its path afterwards shows that the large one was not lost in the rewrite.
    ASSERT_TRUE(registry->SetStringValue(kMachineSettings, "name", "changed").has_value());
    EXPECT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), "changed");
    EXPECT_EQ(registry->GetStringValue(KeyPath(HKLM, Base::FilePath("Software/Corvane/Inventory/item-7")), "path")
                  .get_value(),
        "/Applications/Tool 7.app");
}

// A registry file of about 20 KB whose value "name" of kMachineSettings is
// the letter repeated over most of it; the letters' documents have one size.
std::string LetteredDocument(char letter)
{
    return SettingsDocument(2, std::string(20 * 1024, letter));
}

// What a value of a LetteredDocument is: one letter's ("A", "B"), or "mixed".
std::string LetterOf(const std::string& value)
{
    // The length is tested first, which also keeps front() from being called on an empty text. A
    // value cut short counts as "mixed" even if its letters are all the same.
    if (value.size() != 20 * 1024 || value.find_first_not_of(value.front()) != std::string::npos) {
        return "mixed";
    }
    return std::string(1, value.front());
}

// The value of the entry named `name` in `dict`, or null.
const PlistValue* FindValue(const PlistValue::Dict& dict, const std::string& name)
{
    // Compares names exactly, unlike the registry, so these checks do not depend on the code they
    // test. The pointer is valid only while the dictionary exists unchanged.
    const auto found =
        std::find_if(dict.begin(), dict.end(), [&](const PlistValue::Entry& entry) { return entry.key == name; });
    return found == dict.end() ? nullptr : &found->value;
}

// The dictionary of kMachineSettings in a registry file's root, or null.
const PlistValue::Dict* SettingsOf(const PlistValue::Dict& root)
{
    const PlistValue::Dict* dict = &root;
    for (const char* name : {"Software", "Corvane", "QEL", "Settings"}) {
        const PlistValue* value = FindValue(*dict, name);
        dict = value ? value->GetIf<PlistValue::Dict>() : nullptr;
        // Stops at the first name that is missing or is no dictionary, so the next step never
        // follows a null pointer. The result points into root, which the caller has to keep alive.
        if (!dict) {
            break;
        }
    }
    return dict;
}

// Counts of outcomes, printed one a line.
std::string Print(const std::map<std::string, int>& counts)
{
    std::string text;
    for (const auto& [outcome, times] : counts) {
        text += "\n  " + std::to_string(times) + " x " + outcome;
    }
    return text;
}

// Pins the calling thread to the first processor it may run on, and gives it
// back its processors when destroyed. Threads pinned with the same CPU share
// one processor.
class PinnedToOneCpu {
public:
    PinnedToOneCpu()
    {
        // The mask is saved before it is narrowed, since the destructor needs it to give the
        // thread its processors back.
        sched_getaffinity(0, sizeof(m_allowed), &m_allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_allowed)) {
                m_cpu = cpu;
                break;
            }
        }
        Pin(m_cpu);
    }
    ~PinnedToOneCpu() { sched_setaffinity(0, sizeof(m_allowed), &m_allowed); }
    int Cpu() const { return m_cpu; }

    static void Pin(int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        // Process number 0 means the calling thread, not the whole process. The writer therefore
        // has to call Pin from inside its own thread.
        EXPECT_EQ(sched_setaffinity(0, sizeof(one), &one), 0) << std::strerror(errno);
    }

private:
    cpu_set_t m_allowed{};
    int m_cpu = 0;
};

// Another program that rewrites a registry file without pause, on the given
// processor, alternating LetteredDocument('A') and ('B'): in place, the whole
// text in one write through a descriptor kept open on the file, or by writing
// a new file beside it and renaming it over the file.
class LetterWriter {
public:
    enum class Way { InPlace, ByRename };

    LetterWriter(const fs::path& file, Way way, int cpu)
    {
        // Opened here and not in the thread, so the descriptor belongs to the file present at
        // construction. If the registry later renames a new file into place, this writer goes on
        // with the old one and cannot spoil the result. The file must already exist, as the flags
        // do not create it.
        const int descriptor = way == Way::InPlace ? open(file.c_str(), O_WRONLY | O_CLOEXEC) : -1;
        EXPECT_TRUE(way != Way::InPlace || descriptor >= 0) << std::strerror(errno);
        // The arguments are captured by value because the thread outlives the constructor. It also
        // uses this, which is sound since both counters are declared before m_thread and are
        // initialized by then.
        m_thread = std::thread([this, file, way, cpu, descriptor] {
            PinnedToOneCpu::Pin(cpu);
            const std::string texts[] = {LetteredDocument('A'), LetteredDocument('B')};
            const fs::path next = file.string() + ".next";
            for (std::size_t i = 0; !m_stop; ++i) {
                const std::string& text = texts[i % 2];
                if (way == Way::InPlace) {
                    // Writes over the text from its start without truncating. Both letters'
                    // documents have the same size, so no tail of the other version can remain
                    // after a complete write.
                    if (pwrite(descriptor, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
                        ADD_FAILURE() << "pwrite: " << std::strerror(errno);
                        break;
                    }
                } else {
                    // The temporary stream is closed at the end of this statement, before the
                    // rename, so the name never points to a file still being written.
                    std::ofstream(next, std::ios::binary | std::ios::trunc) << text;
                    fs::rename(next, file);
                }
                ++m_writes;
            }
            if (descriptor >= 0) {
                close(descriptor);
            }
        });
        // Returns only once a write has been made, so the caller's first read already meets a busy
        // writer. Yielding matters because both threads share one processor and plain spinning
        // would keep the writer waiting.
        while (m_writes == 0) {
            std::this_thread::yield();
        }
    }
    ~LetterWriter()
    {
        // The flag must be set before the join, or the loop would never end. After the join the
        // file no longer changes through this writer.
        m_stop = true;
        m_thread.join();
    }
    int Writes() const { return m_writes; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_writes{0};
    std::thread m_thread;
};

// Another program rewrites the file without pause while the registry reads
// it, on the reader's processor, so that the writer often stops in the midst
// of a write: a lookup answers one whole version of the file, and a change
// (set, remove, delete) writes back one whole version with the change.
// Either may fail as on a file that kept changing (on a busy machine a third
// of the reads may), but most answer. A file replaced by rename while it is
// read is a whole version: those reads all answer.
TEST_F(FileBasedRegistryTest, AFileRewrittenWhileReadGivesOneWholeVersion)
{
    const auto registry = FileBasedRegistry::Create();
    const std::string changing =
        "Failed to read registry file '" + MachineFile().string() + "': the file kept changing while it was read";
    const auto outcome = [&](const util::ValueOrError<std::string>& value) {
        return value.has_value()            ? LetterOf(value.get_value())
            : value.get_error() == changing ? "kept changing"
                                            : value.get_error();
    };
    // Declared before the writers and kept for the whole test. It pins the reading thread, and its
    // number is passed on so that the writers run on the same processor.
    const PinnedToOneCpu pinned;
    constexpr int kReads = 300;

    // An in-place writer may defeat up to half of the 300 lookups with the "kept changing" error,
    // so 150 whole answers are enough. A rename never alters the file being read, so there all 300
    // must answer.
    const struct {
        LetterWriter::Way way;
        const char* name;
        int leastWhole;
    } writers[] = {
        {LetterWriter::Way::InPlace, "in place", kReads / 2},
        {LetterWriter::Way::ByRename, "by rename", kReads},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        Write(MachineFile(), LetteredDocument('A'));
        std::map<std::string, int> answers;
        {
            const LetterWriter writer(MachineFile(), w.way, pinned.Cpu());
            for (int i = 0; i < kReads; ++i) {
                ++answers[outcome(registry->GetStringValue(kMachineSettings, "name"))];
            }
            // Guards against a hollow success: with hardly any writes during the reads, finding no
            // mixed value would prove nothing. More than 30 are required.
            EXPECT_GT(writer.Writes(), kReads / 10) << "the writer hardly ran";
        }
        EXPECT_EQ(answers["mixed"], 0) << "reads:" << Print(answers);
        EXPECT_GE(answers["A"] + answers["B"], w.leastWhole) << "reads:" << Print(answers);
    }

    // The document has no such key, so the delete reads the file under a busy writer and has
    // nothing to take out. Success is then recognized by all three entries still being there.
    const KeyPath changedKey(HKLM, Base::FilePath("Software/Corvane/QEL/Settings/gone"));
    const struct {
        const char* name;
        std::function<util::VoidOrError(int)> change;
        std::function<bool(const PlistValue::Dict&, int)> made;
    } changes[] = {
        {"set", [&](int round) { return registry->SetIntValue(kMachineSettings, "other", round); },
            [](const PlistValue::Dict& settings, int round) {
                // v0, v1 and "name" fill the first three places, so the new value must be the
                // fourth. Its number is the round's, which rules out a result left from an earlier
                // round.
                const auto* other = settings.size() == 4 ? settings[3].value.GetIf<std::int64_t>() : nullptr;
                return other && *other == round;
            }},
        {"remove", [&](int) { return registry->RemoveValue(kMachineSettings, "v1"); },
            [](const PlistValue::Dict& settings, int) { return settings.size() == 2 && settings[0].key == "v0"; }},
        {"delete", [&](int) { return registry->DeleteKey(changedKey); },
            [](const PlistValue::Dict& settings, int) { return settings.size() == 3; }},
    };
    constexpr int kRounds = 60;
    std::map<std::string, int> written;
    int whole = 0;
    int mixed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto& c = changes[round % 3];
        Write(MachineFile(), LetteredDocument('B'));
        // Given a value first because the real result is assigned inside the block. The block ends
        // the writer before the outcome is looked at, so the file is at rest when it is parsed.
        util::VoidOrError changed = util::Success();
        {
            const LetterWriter writer(MachineFile(), LetterWriter::Way::InPlace, pinned.Cpu());
            changed = c.change(round);
        }
        if (changed.has_error()) {
            // Searches within the message instead of comparing it whole, because RemoveValue puts
            // its own words in front of the reading error.
            const bool kept = changed.get_error().find(changing) != std::string::npos;
            ++written[kept ? "kept changing" : changed.get_error()];
            continue;
        }
        // The writer went on writing the file it opened, which the change
        // replaced.
        const PlistValue::Dict root = ReadRoot(MachineFile());
        const PlistValue::Dict* settings = SettingsOf(root);
        const PlistValue* name = settings ? FindValue(*settings, "name") : nullptr;
        const std::string letter =
            name && name->GetIf<std::string>() ? LetterOf(*name->GetIf<std::string>()) : "no name";
        const bool made = settings && c.made(*settings, round);
        ++written[std::string(c.name) + ": " + letter + (made ? "" : ", not made")];
        // A round with one clean letter but without its change counts neither as whole nor as
        // mixed. It is caught below, where whole rounds and refused ones must together make up all
        // 60; an unexpected error breaks the same sum.
        whole += (letter == "A" || letter == "B") && made ? 1 : 0;
        mixed += letter == "A" || letter == "B" ? 0 : 1;
    }
    EXPECT_EQ(mixed, 0) << "values written back:" << Print(written);
    EXPECT_EQ(whole + written["kept changing"], kRounds) << "values written back:" << Print(written);
    EXPECT_GE(whole, kRounds / 2) << "values written back:" << Print(written);
}

// Runs a step before each read of a file's text while the object lives.
class ReadStep {
public:
    explicit ReadStep(std::function<void(PlistRead read, int descriptor)> step)
    {
        // The step is set for the whole process and not for one registry, so only one ReadStep
        // should live at a time. It should also be gone before a test looks at results, or those
        // reads would run it too.
        Platform::SetBeforeReadForTesting(std::move(step));
    }
    ~ReadStep() { Platform::SetBeforeReadForTesting({}); }
    // A copy's destructor would remove the step while the first object still counts on it.
    ReadStep(const ReadStep&) = delete;
    ReadStep& operator=(const ReadStep&) = delete;
};

// The letter of the value "name" of kMachineSettings, or the lookup's error.
std::string LookUpName(const FileBasedRegistry& registry)
{
    const auto value = registry.GetStringValue(kMachineSettings, "name");
    return value.has_value() ? LetterOf(value.get_value()) : value.get_error();
}

// Sets the value "other" of kMachineSettings to 7: nothing, or the error.
std::string SetOther(const FileBasedRegistry& registry)
{
    const auto set = registry.SetIntValue(kMachineSettings, "other", 7);
    return set.has_value() ? "" : set.get_error();
}

// The file changes exactly once while it is read, between the read and the
// second read that checks it: changed in place with its modification time put
// back, at its size, grown at its end or completed where the first read found
// it cut short, the read is taken again and answers the new version; replaced
// by rename, the read answers the version it read whole.
TEST_F(FileBasedRegistryTest, AFileChangedOnceWhileReadIsAnsweredWhole)
{
    const auto registry = FileBasedRegistry::Create();
    const fs::path file = MachineFile();
    const std::string whole = LetteredDocument('A');
    // Half a document does not parse. A registry that judged the text before checking it with the
    // second read would report a damaged file, although the file was merely unfinished at that
    // moment.
    const std::string cutShort = whole.substr(0, whole.size() / 2);
    // Writes the text over the file in place and puts its modification
    // time back.
    const auto overwrite = [&](const std::string& text) {
        // The text goes over the old one without truncation, so it must be at least as long as the
        // file. That holds for the three uses: the same size, one line feed more, and the whole
        // over its first half.
        const timespec modified = ModificationTime(file);
        const int descriptor = open(file.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_EQ(pwrite(descriptor, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        close(descriptor);
        SetModificationTime(file, modified);
    };
    const auto inPlace = [&] { overwrite(LetteredDocument('B')); };
    const auto grown = [&] { overwrite(whole + "\n"); };
    const auto completed = [&] { overwrite(whole); };
    // The registry still has the old file open, so its second read agrees with the first and
    // nothing is read again. For a change this means that version A with the new value then takes
    // the place of the B file just put there.
    const auto byRename = [&] {
        Write(file.string() + ".next", LetteredDocument('B'));
        fs::rename(file.string() + ".next", file);
    };
    const struct {
        const char* name;
        const std::string& first;
        std::function<void()> change;
        bool lookup;
        const char* answered;
        int reads;
    } rows[] = {
        {"lookup, in place", whole, inPlace, true, "B", 2},
        {"lookup, grown in place", whole, grown, true, "A", 2},
        {"lookup, completed in place", cutShort, completed, true, "A", 2},
        {"lookup, by rename", whole, byRename, true, "A", 1},
        {"change, in place", whole, inPlace, false, "B", 2},
        {"change, grown in place", whole, grown, false, "A", 2},
        {"change, completed in place", cutShort, completed, false, "A", 2},
        {"change, by rename", whole, byRename, false, "A", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Write(file, row.first);
        int reads = 0;
        std::string answer;
        {
            const ReadStep step([&](PlistRead read, int) {
                // Only the first checking read triggers the change, so the repeated read finds the
                // file at rest. The counter goes on, which gives 2 where the text had to be read
                // again and 1 where the first read stood.
                if (read == PlistRead::Checking && reads++ == 0) {
                    row.change();
                }
            });
            answer = row.lookup ? LookUpName(*registry) : SetOther(*registry);
        }
        // An empty answer means the change succeeded. What it wrote is then looked up after the
        // step has gone, so these reads are neither counted nor disturbed.
        if (answer.empty()) {
            const auto other = registry->GetIntValue(kMachineSettings, "other");
            EXPECT_TRUE(other.has_value() && other.get_value() == 7);
            const auto name = registry->GetStringValue(kMachineSettings, "name");
            answer = name.has_value() ? LetterOf(name.get_value()) : name.get_error();
        }
        EXPECT_EQ(answer, row.answered);
        EXPECT_EQ(reads, row.reads);
    }
}

// Any read of the file's text that fails ends the operation at once with the
// system's message and an ERROR record, whichever read it is: the first, the
// second that checks it, a visit of a large dictionary of a file read
// earlier, the whole read of a document of another shape, or a read taken
// again after the file changed. It is never taken for a change of the file.
TEST_F(FileBasedRegistryTest, AReadThatFailsGivesTheSystemsMessage)
{
    const auto registry = FileBasedRegistry::Create();
    const fs::path file = MachineFile();
    // Reading through a descriptor opened only for writing fails with EBADF. This gives a
    // dependable read error on a regular file without any special file system.
    const std::string problem = std::strerror(EBADF);
    const std::string small = SettingsDocument(2, "A");
    const std::string changed = SettingsDocument(2, "B");
    // Every dictionary on the key's path is larger than the reader keeps.
    const std::string large = SettingsDocument(20'000, "A");
    ASSERT_GT(large.size(), 2 * Platform::kPlistLazyBytes);
    // A comment: read whole, through the XML tree.
    const std::string otherShape =
        small.substr(0, small.find("<dict>")) + "<!-- c -->" + small.substr(small.find("<dict>"));
    const struct {
        const char* name;
        bool lookup;
        const std::string& document;
        PlistRead failing;
        // How many reads of that kind pass before it fails; it fails from
        // then on.
        int passing;
        // Whether the first checking read finds the file changed in place.
        bool changedFirst;
        // The reads made, in order.
        const char* reads;
    } rows[] = {
        {"lookup, first read", true, small, PlistRead::First, 0, false, "first"},
        {"lookup, checking read", true, small, PlistRead::Checking, 0, false, "first checking"},
        {"lookup, visit", true, large, PlistRead::Visit, 0, false, "first checking visit"},
        {"lookup, visit from a visited dictionary", true, large, PlistRead::Visit, 1, false,
            "first checking visit visit"},
        {"lookup, another shape, whole read", true, otherShape, PlistRead::First, 1, false, "first first"},
        {"lookup, another shape, checking read", true, otherShape, PlistRead::Checking, 0, false,
            "first first checking"},
        {"lookup, read again after a change", true, small, PlistRead::First, 1, true, "first checking first"},
        {"change, first read", false, small, PlistRead::First, 0, false, "first"},
        {"change, checking read", false, small, PlistRead::Checking, 0, false, "first checking"},
        {"change, read again after a change", false, small, PlistRead::First, 1, true, "first checking first"},
    };
    const auto operate = [&](bool lookup) -> std::string {
        if (lookup) {
            const auto value = registry->GetStringValue(kMachineSettings, "name");
            return value.has_value() ? value.get_value() : value.get_error();
        }
        const auto set = registry->SetIntValue(kMachineSettings, "other", 7);
        return set.has_value() ? "set" : set.get_error();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Write(file, row.document);
        // A visit reads only a file stamped before the read by the stamps'
        // resolution.
        TestSupport::WaitUntilClockPassesChangeOf(file);
        // What the file must hold after the failure: the version written during the read where the
        // row makes such a change, otherwise the document it started with.
        const std::string& text = row.changedFirst ? changed : row.document;
        std::string reads;
        std::map<PlistRead, int> made;
        bool changeMade = false;
        std::string answer;
        TestSupport::TestLog log;
        {
            const ReadStep step([&](PlistRead read, int descriptor) {
                static const std::map<PlistRead, const char*> kNames = {
                    {PlistRead::First, "first"}, {PlistRead::Checking, "checking"}, {PlistRead::Visit, "visit"}};
                // The read is noted before the step interferes, so the list also contains the one
                // that is about to fail and shows that no further read followed it.
                reads += (reads.empty() ? "" : " ") + std::string(kNames.at(read));
                if (row.changedFirst && read == PlistRead::Checking && !changeMade) {
                    changeMade = true;
                    const timespec modified = ModificationTime(file);
                    const int writing = open(file.c_str(), O_WRONLY | O_CLOEXEC);
                    EXPECT_EQ(pwrite(writing, changed.data(), changed.size(), 0), static_cast<ssize_t>(changed.size()));
                    close(writing);
                    SetModificationTime(file, modified);
                }
                // The descriptor is put on the file opened for writing only.
                if (read == row.failing && made[read]++ >= row.passing) {
                    const int writing = open(file.c_str(), O_WRONLY | O_CLOEXEC);
                    // Replaces the file behind the reader's own descriptor number, so the reader
                    // notices nothing until its next read fails. The number stays the same and the
                    // reader can close it as usual.
                    EXPECT_EQ(dup3(writing, descriptor, O_CLOEXEC), descriptor);
                    close(writing);
                }
            });
            answer = operate(row.lookup);
        }
        EXPECT_EQ(answer, "Failed to read registry file '" + file.string() + "': " + problem);
        EXPECT_EQ(reads, row.reads);
        const std::vector<std::string> lines = log.Lines();
        // Exactly one record is expected: none would hide the failure from the log, and two would
        // mean that it was tried again or reported at two levels.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) {
                          return line.ends_with("| ERROR | REGISTRY | Failed to read plist file: " + problem);
                      }),
            1)
            << log.Contents();
        EXPECT_EQ(ReadFileText(file), text);
        // Nothing of the failed read stays: the next operation reads the file.
        EXPECT_EQ(operate(row.lookup), row.lookup ? (row.changedFirst ? "B" : "A") : "set");
    }
}

// A file stamped beyond the range of 64-bit nanoseconds (after 2262) is read
// and changed as any other.
TEST_F(FileBasedRegistryTest, AFileStampedFarInTheFutureIsRead)
{
    const auto registry = FileBasedRegistry::Create();
    Write(MachineFile(), SettingsDocument(2, "future"));
    // 3000-01-01; a file system may hold a nearer time (ext4: 2446).
    SetModificationTime(MachineFile(), {32'503'680'000, 0});
    // A signed 64-bit count of nanoseconds ends at about 9.22 billion seconds after 1970. The
    // limit of 9.3 billion lies just beyond, so a file system that shortens the year 3000 to a
    // nearer time still serves as long as its stamp would overflow such a count.
    if (ModificationTime(MachineFile()).tv_sec < 9'300'000'000) {
        GTEST_SKIP() << "the file system keeps no time after 2262";
    }

    // A stamp ahead of the clock is not older than the read, so no lookup here may rely on kept
    // content; each has to read the file and still give the right answer.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), "future");
        EXPECT_EQ(registry->GetIntValue(kMachineSettings, "v1").get_value(), 1);
    }
    ASSERT_TRUE(registry->SetStringValue(kMachineSettings, "name", "now").has_value());
    EXPECT_EQ(registry->GetStringValue(kMachineSettings, "name").get_value(), "now");
}

}  // namespace
