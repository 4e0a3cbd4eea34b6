/*
 * Keeps registry keys and values in two property list files, one for HKLM and one for HKCU, with
 * each key a nested dictionary. Lookups pass through FindKey, which reuses a parsed document while
 * the file's stat data stays the same and otherwise reads the file again. Changes pass through
 * ReadFileAndGoToRegKey, which locks the ".lock" file beside the data exclusively and parses
 * afresh; the whole file is then replaced before that lock is released. The kept documents are
 * shared between threads under m_keptMutex.
 */
#include "Utils/Registry/FileBasedRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/AtomicFileWriter.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/SpecialDirectory.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Common/ScopedHandle.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PlatformPaths.h"
#include "platform/FileLock/FileLock.h"
#include "platform/PropertyList/PlistFile.h"
#include "platform/PropertyList/PropertyList.h"

using Platform::PlistFile;
using Platform::PlistValue;
using Dict = PlistValue::Dict;
using Entries = std::vector<PlistFile::Entry>;

namespace {

constexpr const char* kCategory = "REGISTRY";
constexpr const char* kRegistryFileName = "FileRegistry.plist";
constexpr mode_t kNewFileMode = 0644;

// Whether the missing HKLM file has been reported since it was last seen.
std::atomic<bool> s_machineFileMissingReported{false};

std::string Quoted(const Base::FilePath& file)
{
    return "'" + file.AsUTF8() + "'";
}

std::string OpenError(const Base::FilePath& file, const std::string& message)
{
    return "Failed to open registry file " + Quoted(file) + ": " + message;
}

// A plain function with one parameter, so that std::all_of can take it as its predicate.
bool IsUtf8(const std::string& text)
{
    return base::IsStringUTF8AllowingNoncharacters(text);
}

// The first entry, in the dictionary's order, whose name equals `name`
// ignoring ASCII letter case. `D` is Dict or const Dict.
template <typename D>
auto* FindEntryIgnoringCase(D& dict, const std::string& name)
{
    // The pointer returned leads into the dictionary itself and is good only until entries are
    // added or erased.
    for (auto& entry : dict) {
        if (EqualsCaseInsensitive(entry.key, name)) {
            return &entry;
        }
    }
    // The cast gives null the same pointer type as the return above, const or not, as the deduced
    // return type requires. The dictionary may be empty, since decltype does not evaluate front().
    return static_cast<decltype(&dict.front())>(nullptr);
}

// The dictionary named `name` in `dict`: the entry found ignoring case, made
// a dictionary when it held another kind, or a new entry.
Dict& GetOrCreateDictionary(Dict& dict, const std::string& name)
{
    PlistValue::Entry* entry = FindEntryIgnoringCase(dict, name);
    if (!entry) {
        // Adding an entry can move the others in memory, so the pointer is taken from back()
        // afterwards.
        dict.push_back({name, PlistValue(Dict{})});
        entry = &dict.back();
    } else if (!entry->value.GetIf<Dict>()) {
        // A plain value that stands where the path needs a key is lost here: creating A/B over a
        // string named A replaces the string.
        entry->value = PlistValue(Dict{});
    }
    return *entry->value.GetIf<Dict>();
}

// Booleans count as numbers, so a stored true can be read as the integer 1. NumberToInt and
// NumberToBool rely on this check having passed, because their last line dereferences the boolean
// without testing it.
bool IsNumber(const PlistValue& value)
{
    return value.GetIf<std::int64_t>() || value.GetIf<double>() || value.GetIf<bool>();
}

// Integers keep their low 32 bits; reals are truncated toward zero and held
// to the 32-bit range.
std::int32_t NumberToInt(const PlistValue& value)
{
    if (const auto* integer = value.GetIf<std::int64_t>()) {
        // 4294967295 has all of its low 32 bits set and becomes -1.
        return static_cast<std::int32_t>(*integer);
    }
    if (const auto* real = value.GetIf<double>()) {
        // std::clamp would let NaN through, and converting NaN to an integer is undefined.
        if (std::isnan(*real)) {
            return 0;
        }
        constexpr double kMin = std::numeric_limits<std::int32_t>::min();
        constexpr double kMax = std::numeric_limits<std::int32_t>::max();
        // The clamp comes before the cast because converting a real outside the target range is
        // undefined. So 3e9 gives 2147483647 and -2.7 gives -2.
        return static_cast<std::int32_t>(std::trunc(std::clamp(*real, kMin, kMax)));
    }
    return *value.GetIf<bool>() ? 1 : 0;
}

bool NumberToBool(const PlistValue& value)
{
    if (const auto* integer = value.GetIf<std::int64_t>()) {
        return *integer != 0;
    }
    if (const auto* real = value.GetIf<double>()) {
        // The real is not truncated first: 0.5 is true here although NumberToInt makes it 0.
        return *real != 0;
    }
    return *value.GetIf<bool>();
}

// What went wrong reading a registry file; writes it as an ERROR record.
std::string ReportProblem(const Platform::PlistError& error)
{
    if (error.code == Platform::PlistErrorCode::ReadFailed) {
        QEL_LOG(ERROR, kCategory) << "Failed to read plist file: " << error.description;
    } else {
        QEL_LOG(ERROR, kCategory) << "Failed to parse data as plist with code: '" << static_cast<int>(error.code)
                                  << "' description: " << error.description;
    }
    return error.description;
}

std::string ReportNoDictionary()
{
    const std::string problem = "File does not contain dictionary";
    QEL_LOG(ERROR, kCategory) << problem;
    return problem;
}

// The root dictionary of the file open on `descriptor`, or nothing when the
// file changed while it was read. On failure writes an ERROR record and
// gives what went wrong.
util::ValueOrError<std::optional<PlistValue>> ReadPlistFileAsDict(int descriptor)
{
    auto read = Platform::ReadXmlPropertyListFile(descriptor);
    // A change during the read is not logged and is no error; the empty result tells
    // ReadAgainWhileChanging to try again.
    if (read.has_error() && read.get_error().code == Platform::PlistErrorCode::ChangedWhileRead) {
        return std::optional<PlistValue>();
    }
    if (read.has_error()) {
        return util::MakeError(ReportProblem(read.get_error()));
    }
    // Refusing any other root here lets GoToKey and SetValueInPlistFile use the root as a
    // dictionary without a null check.
    if (!read->GetIf<Dict>()) {
        return util::MakeError(ReportNoDictionary());
    }
    return std::optional<PlistValue>(std::move(read).get_value());
}

void AssertNoBackslash(const Base::FilePath& keyPath, const char* function)
{
    const std::string text = keyPath.AsUTF8();
    if (text.find('\\') != std::string::npos) {
        // The report carries the function name passed in, so both forms of GoToKey appear in it as
        // the same operation.
        qel_assert::OnAssert(text, "keyPath has no backslash", function, __FILE__, __LINE__);
    }
}

// The dictionary at `keyPath` below the root dictionary `root`, or null when
// the key does not exist.
Dict* GoToKey(PlistValue& root, const Base::FilePath& keyPath)
{
    AssertNoBackslash(keyPath, "ReadFileAndGoToRegKey");
    Dict* current = root.GetIf<Dict>();
    // An empty path skips the loop and gives the root dictionary itself.
    for (const std::string& component : keyPath.GetComponents()) {
        PlistValue::Entry* entry = FindEntryIgnoringCase(*current, component);
        // An entry that holds a plain value ends the search just as a missing one does.
        current = entry ? entry->value.GetIf<Dict>() : nullptr;
        if (!current) {
            break;
        }
    }
    return current;
}

// The entries of the dictionary at `keyPath` in `file`, or null when the key
// does not exist; the error of a visit that found the file changed since it
// was read or failed to read it.
util::ValueOrError<const Entries*, Platform::PlistError> GoToKey(const PlistFile& file, const Base::FilePath& keyPath)
{
    AssertNoBackslash(keyPath, "ReadFileAndGoToRegKey");
    // Root() is not null here, because ReadRootFile refuses a document without a root dictionary.
    // Entries() can fail at each level, so its result is checked before every step down.
    auto current = file.Root()->Entries();
    for (const std::string& component : keyPath.GetComponents()) {
        if (current.has_error()) {
            break;
        }
        const PlistFile::Entry* entry = FindEntryIgnoringCase(*current.get_value(), component);
        if (!entry || !entry->dictionary) {
            // A missing key is a success that holds null; a failed visit leaves the function as an
            // error through `current`. FindKey depends on the difference.
            return static_cast<const Entries*>(nullptr);
        }
        current = entry->dictionary->Entries();
    }
    return current;
}

// A descriptor open on `file` for reading; opening a FIFO does not wait for
// a writer, and the reader refuses whatever is not a regular file.
int OpenToRead(const Base::FilePath& file)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    return open(file.value().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// The error of an operation whose reading of `file` found `problem`.
std::string ReadError(const Base::FilePath& file, const std::string& problem)
{
    return "Failed to read registry file " + Quoted(file) + ": " + problem;
}

// The root dictionary of `file`, read to be changed, or nothing when the file
// changed while it was read.
util::ValueOrError<std::optional<PlistValue>> ReadRootDictionary(const Base::FilePath& file)
{
    const Util::ScopedHandle descriptor(OpenToRead(file));
    if (!descriptor.IsValid()) {
        return util::MakeError(OpenError(file, std::strerror(errno)));
    }
    auto root = ReadPlistFileAsDict(descriptor.raw_handle());
    if (root.has_error()) {
        return util::MakeError(ReadError(file, root.get_error()));
    }
    return root;
}

// The root dictionary of `file` for lookups, or null when the file changed
// while it was read.
util::ValueOrError<std::shared_ptr<const PlistFile>> ReadRootFile(const Base::FilePath& file)
{
    const Util::ScopedHandle descriptor(OpenToRead(file));
    if (!descriptor.IsValid()) {
        return util::MakeError(OpenError(file, std::strerror(errno)));
    }
    auto read = PlistFile::Read(descriptor.raw_handle());
    std::string problem;
    // The null document stands for "changed while read", so a caller must test the pointer even
    // when there is no error.
    if (read.has_error() && read.get_error().code == Platform::PlistErrorCode::ChangedWhileRead) {
        return std::shared_ptr<const PlistFile>();
    }
    if (read.has_error()) {
        problem = ReportProblem(read.get_error());
    } else if (!read.get_value()->Root()) {
        problem = ReportNoDictionary();
    } else {
        return std::shared_ptr<const PlistFile>(std::move(read).get_value());
    }
    return util::MakeError(ReadError(file, problem));
}

// The value of the first of up to three reads by `read` that finds the file
// unchanged while it read (a read that finds it changed gives nothing); when
// every read finds it changed, the failure of a file that kept changing.
template <typename Value, typename Read>
util::ValueOrError<Value> ReadAgainWhileChanging(const Base::FilePath& file, const Read& read)
{
    constexpr int kReads = 3;
    // Only an empty result leads to another try. An error ends the loop at once, and there is no
    // pause between tries.
    for (int count = 0; count < kReads; ++count) {
        util::ValueOrError<std::optional<Value>> result = read();
        if (result.has_error()) {
            return util::MakeError(result.get_error());
        }
        if (result.get_value()) {
            return std::move(*result.get_value());
        }
    }
    return util::MakeError(ReadError(file, "the file kept changing while it was read"));
}

// timespec is a C struct without a comparison of its own; FileVersion compares its two stamps with
// this one.
bool operator==(const timespec& left, const timespec& right)
{
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

}  // namespace

// The state of one change, held from taking the lock until the file is written. key_dictionary
// points into root, so root must be in its final place before the pointer is set; passing the
// struct by unique_ptr keeps it there.
struct FileBasedRegistry::ScopedDictionary {
    // Destroyed last: the dictionaries go before the lock is released.
    std::optional<Platform::FileLock> lock;
    PlistValue root;
    // The dictionary at the key path asked for, or null when the key does not exist.
    Dict* key_dictionary = nullptr;
};

// What a lookup found. key_dictionary points into the document, and the shared pointer keeps those
// entries alive even when another thread drops or replaces the kept document meanwhile.
struct FileBasedRegistry::KeyOfDocument {
    std::shared_ptr<const PlistFile> document;
    // The entries of the dictionary at the key path in `document`, or null when the key does not exist.
    const Entries* key_dictionary = nullptr;
};

bool FileBasedRegistry::FileVersion::operator==(const FileVersion& other) const
{
    // A file replaced as a whole normally shows another inode, and one rewritten in place another
    // size or stamp. Two changes within one step of the stamps could look alike, which is why
    // ReadDocument checks the age of the stamps before it keeps a document.
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified &&
        changed == other.changed;
}

FileBasedRegistry::FileVersion FileBasedRegistry::FileVersion::Of(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

std::unique_ptr<FileBasedRegistry> FileBasedRegistry::Create()
{
    Base::FilePath machineSupport;
    GetSpecialDirectory(&machineSupport, false);
    Base::FilePath userData;
    Paths::GetQelDataDirectoryPath(&userData);
    return std::make_unique<FileBasedRegistry>(
        machineSupport.Append("Corvane").Append("qel").Append(kRegistryFileName), userData.Append(kRegistryFileName));
}

FileBasedRegistry::FileBasedRegistry(Base::FilePath machineRegistryFile, Base::FilePath userRegistryFile)
    : m_machineRegistryFile(std::move(machineRegistryFile)), m_userRegistryFile(std::move(userRegistryFile))
{
    // Only the user's file is made when missing; the machine file is used as it is found.
    CreateEmptyFileIfNeeded();
}

Base::FilePath FileBasedRegistry::LocationToFilePath(Registry::RootKey root) const
{
    switch (root) {
    case Registry::HKLM:
        return m_machineRegistryFile;
    case Registry::HKCU:
        return m_userRegistryFile;
    }
    // Reached only by a value outside the enum, which is reported and then treated as HKCU.
    // KeptDocumentOf falls back the same way, so the file and its kept document still match.
    QEL_ASSERT_MSG(false, "Uknown enum value.");
    return m_userRegistryFile;
}

FileBasedRegistry::KeptDocument& FileBasedRegistry::KeptDocumentOf(Registry::RootKey root) const
{
    // The reference leads to state shared by all threads: hold m_keptMutex while reading or
    // changing what it refers to.
    return root == Registry::HKLM ? m_keptMachineDocument : m_keptUserDocument;
}

util::ValueOrError<std::shared_ptr<const PlistFile>> FileBasedRegistry::ReadDocument(Registry::RootKey root) const
{
    const Base::FilePath file = LocationToFilePath(root);
    KeptDocument& kept = KeptDocumentOf(root);
    struct stat status { };
    // A failed stat is not reported here; the read below then meets the missing file and gives the
    // error.
    if (stat(file.value().c_str(), &status) == 0) {
        // The mutex covers only the comparison, not the parsing further down. Two threads may
        // therefore parse the same file at once, and the later one to finish decides what is kept.
        std::lock_guard guard(m_keptMutex);
        if (kept.root && kept.version == FileVersion::Of(status)) {
            return kept.root;
        }
    }
    // A file whose stamps are not older than this moment by their resolution
    // may change again without new stamps.
    timespec readStart{};
    // Taken before the file is opened: a later moment could make a stamp look old enough although
    // the file was still changing during the read.
    clock_gettime(CLOCK_REALTIME_COARSE, &readStart);

    // A reader that may not create or open the lock file (the machine file of
    // an ordinary user) reads without it: the file is only ever replaced
    // whole, so it still sees one complete version.
    std::optional<Platform::FileLock> lock;
    // Readers share the lock with each other and wait only for a writer that holds it exclusively.
    auto acquired = Platform::FileLock::Acquire(file.AsUTF8() + ".lock", Platform::FileLock::Mode::Shared);
    if (acquired.has_value()) {
        lock = std::move(acquired).get_value();
    } else if (const auto failure = acquired.get_error();
               failure.errorNumber != ENOENT && failure.errorNumber != EACCES) {
        return util::MakeError(OpenError(file, failure.message));
    }
    util::ValueOrError<std::shared_ptr<const PlistFile>> parsed = ReadRootFile(file);
    std::lock_guard guard(m_keptMutex);
    // The old document goes first, so nothing outdated stays behind when the read failed or its
    // result may not be kept.
    kept = {};
    if (parsed.has_error()) {
        return util::MakeError(parsed.get_error());
    }
    std::shared_ptr<const PlistFile> document = std::move(parsed).get_value();
    // Both stamps must be old enough for a later change to show. A document read right after a
    // write fails this test: it still serves this lookup, but the next one parses the file again.
    if (document && Platform::StampTellsLaterChangesApart(document->Status().st_ctim, readStart) &&
        Platform::StampTellsLaterChangesApart(document->Status().st_mtim, readStart)) {
        // The version comes from the file actually read, not from the stat above, because the file
        // may have been replaced between the two.
        kept = {FileVersion::Of(document->Status()), document};
    }
    return document;
}

util::ValueOrError<std::unique_ptr<FileBasedRegistry::ScopedDictionary>> FileBasedRegistry::ReadFileAndGoToRegKey(
    Registry::RootKey root, const Base::FilePath& keyPath) const
{
    const Base::FilePath file = LocationToFilePath(root);
    {
        // Dropping the kept document makes the next lookup read the file again. The block ends
        // before the file lock is requested, so lookups in other threads are not held up by the
        // mutex while this one waits for another process.
        std::lock_guard guard(m_keptMutex);
        KeptDocumentOf(root) = {};
    }
    auto scoped = std::make_unique<ScopedDictionary>();
    // Unlike a lookup, a change never goes on without the lock: two writers could each read the
    // old file, and the second would overwrite the first one's change.
    auto lock = Platform::FileLock::Acquire(file.AsUTF8() + ".lock", Platform::FileLock::Mode::Exclusive);
    if (lock.has_error()) {
        return util::MakeError(OpenError(file, lock.get_error().message));
    }
    scoped->lock = std::move(lock).get_value();

    // The lock holds back only programs that ask for it, so the file can still change during the
    // read and is then read again.
    util::ValueOrError<PlistValue> parsed =
        ReadAgainWhileChanging<PlistValue>(file, [&] { return ReadRootDictionary(file); });
    if (parsed.has_error()) {
        return util::MakeError(parsed.get_error());
    }
    scoped->root = std::move(parsed).get_value();
    // Set only after root has its final value. A null result is not an error here: DeleteKey takes
    // it as success, RemoveValue as a failure, and SetValueInPlistFile creates the path itself.
    scoped->key_dictionary = GoToKey(scoped->root, keyPath);
    return scoped;
}

util::ValueOrError<FileBasedRegistry::KeyOfDocument> FileBasedRegistry::FindKey(const Registry::KeyPath& key) const
{
    const Base::FilePath file = LocationToFilePath(key.root_key);
    return ReadAgainWhileChanging<KeyOfDocument>(file, [&]() -> util::ValueOrError<std::optional<KeyOfDocument>> {
        auto document = ReadDocument(key.root_key);
        if (document.has_error()) {
            return util::MakeError(document.get_error());
        }
        if (!document.get_value()) {
            // Tells ReadAgainWhileChanging that this try did not count.
            return std::optional<KeyOfDocument>();
        }
        auto dictionary = GoToKey(*document.get_value(), key.path);
        if (dictionary.has_value()) {
            // Moving the shared pointer does not move the document, so the entries pointer stays
            // good.
            return std::optional<KeyOfDocument>(KeyOfDocument{std::move(document).get_value(), dictionary.get_value()});
        }
        {
            // The document failed during the visit and must not be used again; left in place, it
            // would be handed out to the next try while the file's stat data still matches.
            // Another thread may have stored a newer one meanwhile, so only this very document is
            // dropped.
            std::lock_guard guard(m_keptMutex);
            KeptDocument& kept = KeptDocumentOf(key.root_key);
            if (kept.root == document.get_value()) {
                kept = {};
            }
        }
        // A change found during the visit leads to another try with a fresh read; any other
        // failure is logged and ends the lookup.
        if (dictionary.get_error().code == Platform::PlistErrorCode::ChangedWhileRead) {
            return std::optional<KeyOfDocument>();
        }
        return util::MakeError(ReadError(file, ReportProblem(dictionary.get_error())));
    });
}

namespace {

util::VoidOrError WriteDictToPlistFile(const Base::FilePath& file, const PlistValue& root, bool locked)
{
    QEL_ASSERT(locked);
    // The whole text is built before the file is touched, so a tree that cannot be written leaves
    // the file as it was.
    const util::ValueOrError<std::string> text = Platform::WriteXmlPropertyList(root);
    if (text.has_error()) {
        return util::MakeError("Failed to write to file. Error: " + text.get_error());
    }
    // WriterLock::Held states that the caller already has the exclusive lock, which the assertion
    // above checks.
    const util::VoidOrError written =
        Base::WriteFileAtomically(file, text.get_value(), kNewFileMode, Base::WriterLock::Held);
    if (written.has_error()) {
        return util::MakeError("Failed to write to file. Error: " + written.get_error());
    }
    return util::Success();
}

}  // namespace

util::ValueOrError<std::optional<PlistValue>> FileBasedRegistry::GetValueOfClass(
    const Registry::KeyPath& key, const std::string& name, Kind kind) const
{
    auto found = FindKey(key);
    if (found.has_error()) {
        return util::MakeError(found.get_error());
    }
    if (!found.get_value().key_dictionary) {
        return std::optional<PlistValue>();
    }
    const PlistFile::Entry* entry = FindEntryIgnoringCase(*found.get_value().key_dictionary, name);
    // A value of the wrong kind is treated like a missing one, so the callers report both as not
    // found.
    if (!entry || (kind == Kind::String ? !entry->value.GetIf<std::string>() : !IsNumber(entry->value))) {
        return std::optional<PlistValue>();
    }
    // The value is copied out because `found` may hold the last reference to the document.
    return std::optional<PlistValue>(entry->value);
}

util::VoidOrError FileBasedRegistry::SetValueInPlistFile(Registry::RootKey root, const std::string& name,
    const std::optional<PlistValue>& value, const Base::FilePath& keyPath) const
{
    const Base::FilePath file = LocationToFilePath(root);
    auto scoped = ReadFileAndGoToRegKey(root, keyPath);
    if (scoped.has_error()) {
        return util::MakeError(scoped.get_error());
    }
    AssertNoBackslash(keyPath, "SetValueInPlistFile");

    // Text that is not UTF-8 could not be read back: the whole file would be
    // refused from then on.
    const std::vector<std::string> components = keyPath.GetComponents();
    const bool textIsUtf8 = IsUtf8(name) && std::all_of(components.begin(), components.end(), IsUtf8) &&
        (!value || !value->GetIf<std::string>() || IsUtf8(*value->GetIf<std::string>()));
    if (!textIsUtf8) {
        return util::MakeError(
            "Setting value in registry file: " + Quoted(file) + " failed: a name or a text is not valid UTF-8");
    }

    // The walk starts again at the root instead of using key_dictionary, which is null for a new
    // key. For the path A/B with only A present, A is reused and B is added to it.
    Dict* current = scoped.get_value()->root.GetIf<Dict>();
    for (const std::string& component : components) {
        current = &GetOrCreateDictionary(*current, component);
    }
    if (value) {
        if (PlistValue::Entry* entry = FindEntryIgnoringCase(*current, name)) {
            // Only the value changes and the stored spelling of the name stays: setting "NAME"
            // where "name" exists leaves "name" in the file.
            entry->value = *value;
        } else {
            current->push_back({name, *value});
        }
    }
    const util::VoidOrError written =
        WriteDictToPlistFile(file, scoped.get_value()->root, scoped.get_value()->lock.has_value());
    if (auto failure = util::PrependErrorContext(
            "Setting value in registry file: " + Quoted(file) + " failed on writing", written)) {
        return *failure;
    }
    return util::Success();
}

util::VoidOrError FileBasedRegistry::CreateKey(const Registry::KeyPath& key) const
{
    // Without a value only the path is created and no entry is added at its end. The file is
    // rewritten even when the key already exists.
    return SetValueInPlistFile(key.root_key, "", std::nullopt, key.path);
}

util::BoolOrError FileBasedRegistry::KeyExists(const Registry::KeyPath& key) const
{
    auto found = FindKey(key);
    if (found.has_error()) {
        return util::MakeError(found.get_error());
    }
    // A plain value with the key's name does not count, since GoToKey accepts only dictionaries.
    return found.get_value().key_dictionary != nullptr;
}

util::VoidOrError FileBasedRegistry::DeleteKey(const Registry::KeyPath& key) const
{
    // The key is erased from its parent's dictionary, so the path is divided in two: A/B/ gives
    // the parent A and the entry B.
    const Base::FilePath keyPath = key.path.TrimTrailingSeparators();
    const Base::FilePath file = LocationToFilePath(key.root_key);
    auto scoped = ReadFileAndGoToRegKey(key.root_key, keyPath.DirName());
    if (scoped.has_error()) {
        return util::MakeError(scoped.get_error());
    }
    Dict* parent = scoped.get_value()->key_dictionary;
    if (!parent) {
        // A key whose parent is missing is already gone, so this is a success and the file is not
        // rewritten.
        return util::Success();
    }
    if (PlistValue::Entry* entry = FindEntryIgnoringCase(*parent, keyPath.BaseName().AsUTF8())) {
        // The distance from data() is the entry's index, which turns the pointer into the iterator
        // erase needs. Everything below the key goes with it.
        parent->erase(parent->begin() + (entry - parent->data()));
    }
    return WriteDictToPlistFile(file, scoped.get_value()->root, scoped.get_value()->lock.has_value());
}

util::VoidOrError FileBasedRegistry::RemoveValue(const Registry::KeyPath& key, const std::string& name) const
{
    const std::string prefix = "FileBasedRegistry::RemoveValue failed: ";
    auto scoped = ReadFileAndGoToRegKey(key.root_key, key.path);
    if (scoped.has_error()) {
        return util::MakeError(prefix + scoped.get_error());
    }
    Dict* dict = scoped.get_value()->key_dictionary;
    PlistValue::Entry* entry = dict ? FindEntryIgnoringCase(*dict, name) : nullptr;
    // Unlike DeleteKey, removing something that is not there is an error, whether the key or only
    // the value is missing.
    if (!entry) {
        return util::MakeError(prefix + name + " does not exist in registry file");
    }
    dict->erase(dict->begin() + (entry - dict->data()));
    const util::VoidOrError written = WriteDictToPlistFile(
        LocationToFilePath(key.root_key), scoped.get_value()->root, scoped.get_value()->lock.has_value());
    if (written.has_error()) {
        return util::MakeError(prefix + written.get_error());
    }
    return util::Success();
}

util::BoolOrError FileBasedRegistry::ValueExists(const Registry::KeyPath& key, const std::string& name) const
{
    if (key.root_key == Registry::HKLM) {
        // A missing machine file answers false here; FindKey would turn it into an error.
        if (!Base::PathExists(m_machineRegistryFile)) {
            // exchange sets the flag and gives its former state in one step, so of several threads
            // arriving together only one writes the record.
            if (!s_machineFileMissingReported.exchange(true)) {
                QEL_LOG(INFO, kCategory) << "HKLM registry file missing: " << m_machineRegistryFile;
            }
            return false;
        }
        // The file is there again, so its next disappearance will be reported once more.
        s_machineFileMissingReported = false;
    }
    auto found = FindKey(key);
    if (found.has_error()) {
        return util::MakeError(found.get_error());
    }
    const Entries* dict = found.get_value().key_dictionary;
    // An entry of any kind counts. GetStringValue can therefore still answer "not found" for a
    // name that exists, for instance when it holds a number.
    return dict != nullptr && FindEntryIgnoringCase(*dict, name) != nullptr;
}

util::ValueOrError<std::vector<std::string>> FileBasedRegistry::GetSubKeys(const Registry::KeyPath& key) const
{
    auto found = FindKey(key);
    if (found.has_error()) {
        return util::MakeError(found.get_error());
    }
    const Entries* dict = found.get_value().key_dictionary;
    // A missing key is an error, while a key without subkeys gives an empty list.
    if (!dict) {
        return util::MakeError("Key not found: " + Registry::ToString(key));
    }
    std::vector<std::string> names;
    for (const PlistFile::Entry& entry : *dict) {
        // Only direct children are listed, in the document's order; plain values are passed over.
        if (entry.dictionary) {
            names.push_back(entry.key);
        }
    }
    return names;
}

namespace {

std::string NotFound(const Registry::KeyPath& key, const std::string& name)
{
    return "Value '" + name + "' not found in " + Registry::ToString(key);
}

}  // namespace

util::ValueOrError<std::wstring> FileBasedRegistry::GetWStringValue(
    const Registry::KeyPath& key, const std::string& name) const
{
    const util::ValueOrError<std::string> text = GetStringValue(key, name);
    if (text.has_error()) {
        return util::MakeError(text.get_error());
    }
    // Tested before the conversion, so UTF8ToWide receives only valid text.
    if (!IsUtf8(text.get_value())) {
        return util::MakeError("Value '" + name + "' in " + Registry::ToString(key) + " is not valid UTF-8");
    }
    return UTF8ToWide(text.get_value());
}

util::VoidOrError FileBasedRegistry::SetWStringValue(
    const Registry::KeyPath& key, const std::string& name, const std::wstring& value) const
{
    // A lone surrogate, for example, has no UTF-8 form and is refused before the file is locked or
    // read.
    if (!base::IsWideStringValid(value)) {
        return util::MakeError("Setting value in registry file: " + Quoted(LocationToFilePath(key.root_key)) +
            " failed: a name or a text is not valid UTF-8");
    }
    return SetStringValue(key, name, WideToUTF8(value));
}

util::ValueOrError<std::string> FileBasedRegistry::GetStringValue(
    const Registry::KeyPath& key, const std::string& name) const
{
    auto value = GetValueOfClass(key, name, Kind::String);
    if (value.has_error()) {
        return util::MakeError(value.get_error());
    }
    if (!value.get_value()) {
        return util::MakeError(NotFound(key, name));
    }
    // GetValueOfClass has already checked the kind, so the pointer is not null.
    return *value.get_value()->GetIf<std::string>();
}

util::VoidOrError FileBasedRegistry::SetStringValue(
    const Registry::KeyPath& key, const std::string& name, const std::string& value) const
{
    return SetValueInPlistFile(key.root_key, name, PlistValue(value), key.path);
}

util::ValueOrError<std::int32_t> FileBasedRegistry::GetIntValue(
    const Registry::KeyPath& key, const std::string& name) const
{
    auto value = GetValueOfClass(key, name, Kind::Number);
    if (value.has_error()) {
        return util::MakeError(value.get_error());
    }
    if (!value.get_value()) {
        return util::MakeError(NotFound(key, name));
    }
    return NumberToInt(*value.get_value());
}

util::VoidOrError FileBasedRegistry::SetIntValue(
    const Registry::KeyPath& key, const std::string& name, std::int32_t value) const
{
    // Property list integers are held in 64 bits. Widening keeps the sign, and NumberToInt gives
    // the same number back.
    return SetValueInPlistFile(key.root_key, name, PlistValue(std::int64_t{value}), key.path);
}

util::ValueOrError<bool> FileBasedRegistry::GetBoolValue(const Registry::KeyPath& key, const std::string& name) const
{
    auto value = GetValueOfClass(key, name, Kind::Number);
    if (value.has_error()) {
        return util::MakeError(value.get_error());
    }
    if (!value.get_value()) {
        return util::MakeError(NotFound(key, name));
    }
    // Any number other than zero is true, so a 2 stored by SetIntValue reads as true.
    return NumberToBool(*value.get_value());
}

util::VoidOrError FileBasedRegistry::SetBoolValue(
    const Registry::KeyPath& key, const std::string& name, bool value) const
{
    // Stored as a boolean, not as an integer; GetIntValue still reads it as 1 or 0.
    return SetValueInPlistFile(key.root_key, name, PlistValue(value), key.path);
}

// Failures are only logged, because the constructor that calls this has no result to return. The
// object then exists without its file, and later operations report the error themselves.
void FileBasedRegistry::CreateEmptyFileIfNeeded() const
{
    const Base::FilePath& file = m_userRegistryFile;
    // Checked without the lock, so the usual case of an existing file costs neither a lock nor a
    // write.
    if (Base::PathExists(file)) {
        return;
    }
    const Base::FilePath folder = file.DirName();
    const util::BoolOrError isDirectory = Base::IsDirectory(folder);
    if (isDirectory.has_error()) {
        QEL_LOG(ERROR, kCategory) << "Failed to check whether path: '" << folder
                                  << "' is a directory: " << isDirectory.get_error();
        return;
    }
    // The folder has to exist before the lock is taken, because the lock file lies in it.
    if (!isDirectory.get_value()) {
        const util::VoidOrError created = Base::CreateDirectory(folder);
        if (created.has_error()) {
            QEL_LOG(FATAL, kCategory) << "Failed to create directory '" << folder
                                      << "' for file registry: " << created.get_error();
            return;
        }
    }
    const auto lock = Platform::FileLock::Acquire(file.AsUTF8() + ".lock", Platform::FileLock::Mode::Exclusive);
    if (lock.has_error()) {
        QEL_LOG(FATAL, kCategory) << "Failed to create file based registry under " << Quoted(file)
                                  << " with error: " << lock.get_error().message;
        return;
    }
    // Another process may have made the file while this one waited.
    if (Base::PathExists(file)) {
        return;
    }
    // `lock` lives until the function returns, so the write is covered by it and `true` holds.
    const util::VoidOrError written = WriteDictToPlistFile(file, PlistValue(Dict{}), true);
    if (written.has_error()) {
        QEL_LOG(FATAL, kCategory) << "Failed to create file based registry under " << file
                                  << " with error: " << written.get_error();
    }
}
