/*
 * Keeps the program's remembered state as one JSON document, root_, and gives typed access to its
 * parts. Initialize loads the file and fills in defaults; after that the setters change memory
 * alone, and nothing reaches the disk until Save writes the whole document. Many values sit in
 * families, dictionaries directly under the root, whose keys are often hashes of a URL, an app id
 * or a path. Methods that serve callers take the recursive mutex_, while helpers such as
 * SetInFamily, FindInFamily and CheckPrefKey count on the lock their caller holds. Getters answer
 * a fallback instead of failing when a value is missing or has the wrong type.
 */
#include "Cache/QELCache.h"

#include <cstdlib>

#include "App/AppConfigUrl.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/AtomicFileWriter.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/QelValueUtil.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/Log/QelLog.h"

namespace QEL::Models {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using Dict = Base::QelValue::Dict;

// These strings are the names used in the saved document. Changing one leaves the values saved
// under the old name unread.
constexpr wchar_t kSupportEmail[] = L"supportEmail";
constexpr wchar_t kSupportDialogEnabled[] = L"supportDialogEnabled";
constexpr wchar_t kIsFirstTimeRunning[] = L"isFirstTimeRunning";
constexpr wchar_t kVersion[] = L"version";
constexpr wchar_t kDId[] = L"dId";
constexpr wchar_t kCreatedShortcuts[] = L"createdShortcuts";
constexpr wchar_t kShortcutInformation[] = L"shortcutInformation";
constexpr wchar_t kAppHashes[] = L"appHashes";
constexpr wchar_t kLastUsedRuntime[] = L"lastUsedRuntime";
constexpr wchar_t kTimeAppLastStarted[] = L"timeAppLastStarted";
constexpr wchar_t kTimeAppInstalled[] = L"timeAppInstalled";
constexpr wchar_t kQelFallbackUrls[] = L"qelFallbackUrls";
constexpr wchar_t kLastUsedSecurityRealm[] = L"lastUsedSecurityRealm";
constexpr wchar_t kSecurityRealms[] = L"securityRealms";
constexpr wchar_t kResolvedAppDirectoryNames[] = L"resolvedAppDirectoryNames";
constexpr wchar_t kResolvedReleaseChannels[] = L"resolvedReleaseChannels";
constexpr wchar_t kResolvedFuzzyVersions[] = L"resolvedFuzzyVersions";
constexpr wchar_t kDownloadedRuntimeVersions[] = L"downloadedRuntimeVersions";
constexpr wchar_t kRuntimeLastAccessTime[] = L"runtimeLastAccessTime";
constexpr wchar_t kRuntimeSnapshot[] = L"runtimeSnapshot";
constexpr wchar_t kRanOffline[] = L"ranOffline";
constexpr wchar_t kOfflineAccessEnabled[] = L"offlineAccessEnabled";
constexpr wchar_t kLastErrorCode[] = L"lastErrorCode";
constexpr wchar_t kHealthCheckResults[] = L"healthCheckResults";
constexpr wchar_t kLastSessionId[] = L"lastSessionId";
constexpr wchar_t kCvnProtocolWhitelist[] = L"cvnProtocolWhitelist";
constexpr wchar_t kTrayIconInformation[] = L"trayIconInformation";
constexpr wchar_t kDefaultSnapshotHandler[] = L"defaultSnapshotHandler";
constexpr wchar_t kRuntimeAnalyticsLastSent[] = L"runtimeAnalyticsLastSent";
constexpr wchar_t kAppLastCertifiedTime[] = L"appLastCertifiedTime";
constexpr wchar_t kAppDirectoryInfoLastAccessed[] = L"appDirectoryInfoLastAccessed";
constexpr wchar_t kQelStaggeredRelease[] = L"qelStaggeredRelease";
constexpr wchar_t kDialogChoices[] = L"dialogChoices";
constexpr wchar_t kAllowedApis[] = L"allowedApis";
constexpr wchar_t kFileLastAccessed[] = L"fileLastAccessed";
constexpr wchar_t kFileContent[] = L"fileContent";
constexpr wchar_t kOverrideConfigUrlInfo[] = L"overrideConfigUrlInfo";
// Narrow, unlike the names above, because preferences are registered under narrow keys; SetPref
// and GetPrefOrDefault widen the key when they touch root_.
constexpr char kOsProtocolRegistrations[] = "osProtocolRegistrations";

// Octal permission bits: the owner may read and write, group and others get nothing.
constexpr mode_t kCacheFileMode = 0600;

std::wstring Decimal(std::uint64_t value)
{
    return std::to_wstring(value);
}

// Returns a copy, so the result outlives both the lock and later changes to the document that the
// pointer leads into.
std::wstring StringOr(const std::wstring* text, const std::wstring& fallback)
{
    return text ? *text : fallback;
}

// The leading base-10 digits of the text (after white space and a sign); 0
// when there are none.
std::int64_t LeadingInteger(const std::wstring& text)
{
    // Text after the digits is ignored, so L"1500abc" gives 1500. A number beyond the range of
    // long long is clamped to its nearest limit.
    return std::wcstoll(text.c_str(), nullptr, 10);
}

// Unlike LeadingInteger, this leaves the judgement of the text to ParseMilliseconds. Missing text
// and rejected text both give 0, so callers cannot tell either from a stored zero.
std::int64_t Milliseconds(const std::wstring* text)
{
    std::int64_t value = 0;
    if (!text || !Utils::Common::TimeUtils::ParseMilliseconds(*text, value))
        return 0;
    return value;
}

// Adds to the set without clearing it, which is left to the caller. Elements that are not strings
// are skipped, and repeated strings collapse into one.
void InsertStrings(const Base::QelValue::List& list, std::unordered_set<std::wstring>& out)
{
    for (const Base::QelValue& element : list) {
        if (const std::wstring* text = element.GetIfString())
            out.insert(*text);
    }
}

}  // namespace

// Leaves the document empty, with no file path and no registered preference; Initialize has to run
// before Save or the built-in preference can work.
QELCache::QELCache(std::shared_ptr<IFileSystem> fileSystem) : fileSystem_(std::move(fileSystem)) { }

QELCache::QELCache(std::shared_ptr<IFileSystem> fileSystem, const std::wstring& path)
    : fileSystem_(std::move(fileSystem))
{
    Initialize(path);
}

// The URL cannot be read back from this key. Where the URLs themselves are needed, kAppHashes
// keeps them in plain form.
std::wstring QELCache::MakeAppKey(const std::wstring& url)
{
    return L"app_" + QEL::HashAppConfigUrlWide(url);
}

// Shares the "app_" prefix with MakeAppKey but hashes the app id, not the URL. The shortcut
// families use this key, so look them up by app id.
std::wstring QELCache::MakeAppIdKey(const std::wstring& appId)
{
    return L"app_" + Decimal(HashString(appId));
}

std::wstring QELCache::MakeFileKey(const std::wstring& path)
{
    return L"file_" + QEL::HashAppConfigUrlWide(path);
}

// Both parts go into one hash, joined by an underscore, so swapping the arguments gives different
// text to hash. The entry lies directly under the root, hence the prefix that sets it apart from
// the fixed names.
std::wstring QELCache::MakeAssetKey(const std::wstring& a, const std::wstring& b)
{
    return L"asset_" + Decimal(HashString(a + L"_" + b));
}

// The first part alone is hashed and the second is appended as it is: if the first hashes to 17
// and the second is L"x", the key is L"17_x".
std::wstring QELCache::MakeResolutionKey(const std::wstring& a, const std::wstring& b)
{
    return Decimal(HashString(a)) + L"_" + b;
}

std::wstring QELCache::MakePatchKey(const std::wstring& a)
{
    return L"patch_" + a;
}

// Loading comes before the defaults, so that stored values win and the defaults fill the gaps. The
// same steps give a usable document when the file is absent or unreadable. Run it once per object:
// a second run would register the same preference again, which RegisterPref asserts against.
void QELCache::Initialize(const std::wstring& path)
{
    Lock lock(mutex_);
    filePath_ = Base::FilePath::FromWide(path);
    if (fileSystem_->FileExists(filePath_))
        Load();
    // The test is for presence, not type. A stored value of an unexpected type is left as it is,
    // and the getters deal with it when they read.
    if (!root_.contains(kSupportEmail))
        root_.Set(kSupportEmail, L"");
    if (!root_.contains(kSupportDialogEnabled))
        root_.Set(kSupportDialogEnabled, true);
    if (!root_.contains(kIsFirstTimeRunning))
        root_.Set(kIsFirstTimeRunning, true);
    if (!root_.contains(kVersion))
        root_.Set(kVersion, L"0");
    // The empty dictionary is both the default and the statement of the type. Registering does not
    // write to root_, so the name appears in the file only after a SetPref.
    RegisterPref(kOsProtocolRegistrations, Base::QelValue(Dict()));
}

// Runs under the lock taken by Initialize. root_ is replaced only after the whole text has parsed;
// on a failure it stays as it was and the file is moved away.
void QELCache::Load()
{
    std::wstring bytes;
    fileSystem_->ReadFile(filePath_, bytes);
    // The file system hands back one character per byte; the document is
    // UTF-8. Text that is not is unparsable; it is logged with its
    // undecodable bytes replaced.
    const std::string utf8(bytes.begin(), bytes.end());
    std::wstring text;
    // The conversion runs first and fills the text; parsing follows only if it succeeded. Both
    // kinds of failure end up as one error value, so the logging below serves either.
    util::ValueOrError<Dict> parsed = base::UTF8ToWide(utf8.data(), utf8.size(), &text)
        ? Base::ParseJsonDict(text)
        : util::MakeError("the text is not UTF-8");
    if (parsed.has_value()) {
        root_ = parsed.get_value();
        return;
    }
    QEL_LOG(ERROR, "VERBOSE") << "Invalid cache JSON. No prior information could be preserved.";
    QEL_LOG(ERROR, "VERBOSE") << "Unable to parse cache JSON: " << parsed.get_error() << "; json:\n" << text;
    KeepCorruptFileAside();
}

// Adds ".corrupt" to the name, so cache.dat becomes cache.dat.corrupt. Save writes to filePath_,
// so without the move the next save would replace the unreadable content. A failed move is logged
// and does not stop the start.
void QELCache::KeepCorruptFileAside()
{
    const Base::FilePath aside = Base::FilePath(filePath_.AsUTF8() + ".corrupt");
    util::VoidOrError moved = Base::Move(filePath_, aside);
    if (moved.has_error())
        QEL_LOG(ERROR, "VERBOSE") << "Unable to keep the unreadable cache as " << aside << ": " << moved.get_error();
    else
        QEL_LOG(WARNING, "VERBOSE") << "The unreadable cache was kept as " << aside;
}

// Setters do not call this, so a change is lost at exit unless someone saves. The lock is held
// through serializing and writing: no setter alters root_ halfway, and saves of this object follow
// one another. After a failure the document in memory is unchanged and the save can be tried
// again.
bool QELCache::Save()
{
    Lock lock(mutex_);
    const std::string text = WideToUTF8(Base::WriteJson(root_, true));
    util::VoidOrError written = Base::WriteFileAtomically(filePath_, text, kCacheFileMode, Base::WriterLock::None);
    if (written.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << "Unable to save the cache to " << filePath_ << ": " << written.get_error();
        return false;
    }
    return true;
}

// Asserts two rules: the key holds no dot and has been registered. The answer reflects the second
// alone, and lets callers turn back where an assertion does not end the program. Needs the
// caller's lock, since it reads registeredPrefs_.
bool QELCache::CheckPrefKey(const PrefKey& key) const
{
    QEL_ASSERT_MSG(key.find('.') == std::string::npos, key);
    const bool registered = registeredPrefs_.count(key) != 0u;
    QEL_ASSERT_MSG(registeredPrefs_.count(key) != 0u, key);
    return registered;
}

// Must come before the first SetPref or GetPrefOrDefault for the key. The type of the default
// becomes the type of the preference. emplace does not overwrite, so after a repeated registration
// the first default stays.
void QELCache::RegisterPref(const PrefKey& key, const Base::QelValue& defaultValue)
{
    Lock lock(mutex_);
    QEL_ASSERT_MSG(registeredPrefs_.count(key) == 0u, key);
    QEL_ASSERT_MSG(key.find('.') == std::string::npos, key);
    registeredPrefs_.emplace(key, defaultValue);
}

void QELCache::SetPref(const PrefKey& key, const Base::QelValue& value)
{
    Lock lock(mutex_);
    if (!CheckPrefKey(key))
        return;
    // The registered default sets the type to use here, because GetPrefOrDefault passes over a
    // stored value of any other type.
    QEL_ASSERT_MSG(registeredPrefs_.at(key).type() == value.type(), Base::QelValue::GetTypeName(value.type()));
    root_.Set(UTF8ToWide(key), value);
}

// Gives the stored value if its type matches the default's, otherwise the default. A key that was
// never registered has no default, so the answer is then a default-constructed value. Results are
// returned by value and stay usable after the lock is released.
Base::QelValue QELCache::GetPrefOrDefault(const PrefKey& key) const
{
    Lock lock(mutex_);
    if (!CheckPrefKey(key))
        return Base::QelValue();
    const Base::QelValue& defaultValue = registeredPrefs_.at(key);
    const Base::QelValue* stored = root_.Find(UTF8ToWide(key));
    if (!stored)
        return defaultValue;
    // The file can hold anything, so the type is checked on reading. The unexpected value is not
    // removed; it stays in the document until SetPref replaces it.
    if (stored->type() != defaultValue.type()) {
        QEL_LOG(WARNING, "CACHE") << "Unexpected value type for key '" << key << "': '"
                                  << Base::QelValue::GetTypeName(stored->type()) << "'. Returning default.";
        return defaultValue;
    }
    return *stored;
}

// Creates the family on first use, so setters need not check for it. An existing entry under the
// key is replaced as a whole.
void QELCache::SetInFamily(const std::wstring& family, const std::wstring& key, Base::QelValue value)
{
    root_.EnsureDict(family)->Set(key, std::move(value));
}

// Looks the family up without creating it, so removing something that was never stored leaves no
// empty dictionary behind. A missing family or key passes silently.
void QELCache::RemoveFromFamily(const std::wstring& family, const std::wstring& key)
{
    if (Dict* dict = root_.FindDict(family))
        dict->Remove(key);
}

// The pointer leads into root_. Use it only while the lock is held and before the next change to
// the document; callers copy out what they return.
const Base::QelValue* QELCache::FindInFamily(const std::wstring& family, const std::wstring& key) const
{
    const Dict* dict = root_.FindDict(family);
    return dict ? dict->Find(key) : nullptr;
}

// Null stands for a missing family, a missing key and a value that is not a string alike.
const std::wstring* QELCache::FindStringInFamily(const std::wstring& family, const std::wstring& key) const
{
    const Base::QelValue* value = FindInFamily(family, key);
    return value ? value->GetIfString() : nullptr;
}

// A missing entry and a stored empty string look the same in the answer. Callers that must tell
// them apart use the pointer, as GetLastUsedSecurityRealm does with the value itself.
std::wstring QELCache::GetStringInFamily(const std::wstring& family, const std::wstring& key) const
{
    return StringOr(FindStringInFamily(family, key), L"");
}

std::wstring QELCache::GetVersion() const
{
    Lock lock(mutex_);
    // The same "0" that Initialize puts in, so the answer does not depend on whether it has run.
    return StringOr(root_.FindString(kVersion), L"0");
}

std::wstring QELCache::GetDId() const
{
    Lock lock(mutex_);
    return StringOr(root_.FindString(kDId), L"");
}

// A missing address and an empty one both come back as empty, but only the missing one is logged.
// The log shows the hashed key, not the URL.
std::wstring QELCache::GetSupportEmail(const std::wstring& url) const
{
    Lock lock(mutex_);
    const std::wstring key = MakeAppKey(url);
    const Base::QelValue* value = FindInFamily(kSupportEmail, key);
    if (!value || !value->is_string()) {
        QEL_LOG(INFO, "VERBOSE") << "No support email for strKey: " << key;
        return L"";
    }
    return value->GetWString();
}

std::wstring QELCache::GetAssetValue(const std::wstring& a, const std::wstring& b) const
{
    Lock lock(mutex_);
    return StringOr(root_.FindString(MakeAssetKey(a, b)), L"");
}

// SetPatchFlag stores nothing but true, so false here means that the flag was not set or that the
// stored value is not a boolean.
bool QELCache::GetPatchFlag(const std::wstring& a) const
{
    Lock lock(mutex_);
    return root_.FindBool(MakePatchKey(a)).value_or(false);
}

bool QELCache::GetCreatedShortcuts(const std::wstring& appId) const
{
    Lock lock(mutex_);
    const Base::QelValue* value = FindInFamily(kCreatedShortcuts, MakeAppIdKey(appId));
    return value && value->GetIfBool().value_or(false);
}

void QELCache::RemoveCreatedShortcuts(const std::wstring& appId)
{
    Lock lock(mutex_);
    RemoveFromFamily(kCreatedShortcuts, MakeAppIdKey(appId));
}

// All or nothing: the three outputs are written only after the whole entry has passed the check,
// so on false they keep what the caller had in them.
bool QELCache::GetShortcutInformation(
    const std::wstring& appId, std::wstring& name, std::wstring& company, std::wstring& icon) const
{
    Lock lock(mutex_);
    const Base::QelValue* value = FindInFamily(kShortcutInformation, MakeAppIdKey(appId));
    const Dict* info = value ? value->GetIfDict() : nullptr;
    if (!info)
        return false;
    using Options = Base::ValueDictStencil::Options;
    // Demands that the three strings exist, which is what allows the pointers from FindString to
    // be dereferenced below without a null check. A new field read there needs its own line here.
    Base::ValueDictStencil stencil;
    stencil.RequireString(L"name", Options().MustExist())
        .RequireString(L"company", Options().MustExist())
        .RequireString(L"icon", Options().MustExist())
        .For(*info);
    if (stencil.Validate().has_error())
        return false;
    name = *info->FindString(L"name");
    company = *info->FindString(L"company");
    icon = *info->FindString(L"icon");
    return true;
}

// Falls back to true, the value Initialize starts with, so a lost or unreadable document counts as
// a first run.
bool QELCache::GetIsFirstTimeRunning() const
{
    Lock lock(mutex_);
    return root_.FindBool(kIsFirstTimeRunning).value_or(true);
}

void QELCache::RemoveShortcutInformation(const std::wstring& appId)
{
    Lock lock(mutex_);
    RemoveFromFamily(kShortcutInformation, MakeAppIdKey(appId));
}

void QELCache::SetDId(const std::wstring& id)
{
    Lock lock(mutex_);
    root_.Set(kDId, id);
}

void QELCache::SetSupportEmail(const std::wstring& url, const std::wstring& email)
{
    Lock lock(mutex_);
    SetInFamily(kSupportEmail, MakeAppKey(url), email);
}

void QELCache::SetCreatedShortcuts(const std::wstring& appId, bool created)
{
    Lock lock(mutex_);
    SetInFamily(kCreatedShortcuts, MakeAppIdKey(appId), created);
}

void QELCache::SetShortcutInformation(
    const std::wstring& appId, const std::wstring& name, const std::wstring& company, const std::wstring& icon)
{
    Lock lock(mutex_);
    // One empty property rejects the whole call, and an entry stored earlier stays as it was.
    // Nothing is returned, so the log line is the only sign.
    if (name.empty() || company.empty() || icon.empty()) {
        QEL_LOG(ERROR, "GENERAL")
            << "Can't save shortcut information to cache. One of the shortcut properties is empty";
        return;
    }
    SetInFamily(kShortcutInformation, MakeAppIdKey(appId),
        Dict().Set(L"name", name).Set(L"company", company).Set(L"icon", icon));
}

void QELCache::SetIsFirstTimeRunning(bool firstTime)
{
    Lock lock(mutex_);
    root_.Set(kIsFirstTimeRunning, firstTime);
}

void QELCache::SetAssetValue(const std::wstring& a, const std::wstring& b, const std::wstring& value)
{
    Lock lock(mutex_);
    root_.Set(MakeAssetKey(a, b), value);
}

void QELCache::SetPatchFlag(const std::wstring& a)
{
    Lock lock(mutex_);
    root_.Set(MakePatchKey(a), true);
}

// The other way round from the hashed families: the plain URL is the key and the hash the value.
// That is what lets GetAppHashUrls list the URLs, and why RemoveAppHash takes the URL unhashed.
void QELCache::SetAppHash(const std::wstring& url)
{
    Lock lock(mutex_);
    SetInFamily(kAppHashes, url, MakeAppKey(url));
}

void QELCache::RemoveAppHash(const std::wstring& url)
{
    Lock lock(mutex_);
    RemoveFromFamily(kAppHashes, url);
}

void QELCache::SetLastUsedRuntime(const std::wstring& url, const std::wstring& version)
{
    Lock lock(mutex_);
    SetInFamily(kLastUsedRuntime, MakeAppKey(url), version);
}

std::wstring QELCache::GetLastUsedRuntime(const std::wstring& url) const
{
    Lock lock(mutex_);
    const std::wstring key = MakeAppKey(url);
    const Base::QelValue* value = FindInFamily(kLastUsedRuntime, key);
    if (!value || !value->is_string()) {
        QEL_LOG(INFO, "VERBOSE") << "No last used runtime for strKey: " << key;
        return L"";
    }
    return value->GetWString();
}

void QELCache::RemoveLastUsedRuntime(const std::wstring& url)
{
    Lock lock(mutex_);
    RemoveFromFamily(kLastUsedRuntime, MakeAppKey(url));
}

// Overwrites the time at each call, in contrast to SetTimeAppInstalled. The time is kept as text,
// and the getter hands that text back unparsed.
void QELCache::SetTimeAppLastStarted(const std::wstring& url)
{
    Lock lock(mutex_);
    SetInFamily(kTimeAppLastStarted, MakeAppKey(url), Utils::Common::TimeUtils::GetEpochTimeWithMilliseconds());
}

std::wstring QELCache::GetTimeAppLastStarted(const std::wstring& url) const
{
    Lock lock(mutex_);
    return GetStringInFamily(kTimeAppLastStarted, MakeAppKey(url));
}

void QELCache::RemoveTimeAppLastStarted(const std::wstring& url)
{
    Lock lock(mutex_);
    RemoveFromFamily(kTimeAppLastStarted, MakeAppKey(url));
}

// The first call wins: an app recorded at 1000 and set again at 2000 keeps 1000, until
// RemoveTimeAppInstalled clears the entry. Check and write happen under one lock, so two threads
// cannot both find it missing.
void QELCache::SetTimeAppInstalled(const std::wstring& url)
{
    Lock lock(mutex_);
    Dict* installed = root_.EnsureDict(kTimeAppInstalled);
    const std::wstring key = MakeAppKey(url);
    // FindString looks for a string, so an entry of another type counts as missing and is
    // replaced.
    if (!installed->FindString(key))
        installed->Set(key, Utils::Common::TimeUtils::GetEpochTimeWithMilliseconds());
}

std::wstring QELCache::GetTimeAppInstalled(const std::wstring& url) const
{
    Lock lock(mutex_);
    return GetStringInFamily(kTimeAppInstalled, MakeAppKey(url));
}

void QELCache::RemoveTimeAppInstalled(const std::wstring& url)
{
    Lock lock(mutex_);
    RemoveFromFamily(kTimeAppInstalled, MakeAppKey(url));
}

void QELCache::SetQelFallbackUrl(const std::wstring& url, const std::wstring& fallbackUrl)
{
    Lock lock(mutex_);
    SetInFamily(kQelFallbackUrls, MakeAppKey(url), fallbackUrl);
}

// The answer does not say which app a URL belongs to. Two apps with the same fallback put it in
// the list twice, and entries that are not strings are left out.
std::vector<std::wstring> QELCache::GetQelFallbackUrls() const
{
    Lock lock(mutex_);
    std::vector<std::wstring> urls;
    if (const Dict* family = root_.FindDict(kQelFallbackUrls)) {
        for (const auto& [key, value] : *family) {
            if (const std::wstring* text = value.GetIfString())
                urls.push_back(*text);
        }
    }
    return urls;
}

void QELCache::SetLastUsedSecurityRealm(const std::wstring& url, const std::wstring& realm)
{
    Lock lock(mutex_);
    SetInFamily(kLastUsedSecurityRealm, MakeAppKey(url), realm);
}

// The return value tells a missing realm from one stored as empty. On false the caller's variable
// is not touched.
bool QELCache::GetLastUsedSecurityRealm(const std::wstring& url, std::wstring& realm) const
{
    Lock lock(mutex_);
    const Base::QelValue* value = FindInFamily(kLastUsedSecurityRealm, MakeAppKey(url));
    if (!value || !value->is_string())
        return false;
    realm = value->GetWString();
    return true;
}

void QELCache::RemoveLastUsedSecurityRealm(const std::wstring& url)
{
    Lock lock(mutex_);
    RemoveFromFamily(kLastUsedSecurityRealm, MakeAppKey(url));
}

// The warning concerns a missing family; one that exists but is empty gives an empty result
// without it. The caller gets a copy and may change it freely.
Base::QelValue::Dict QELCache::GetAllSecurityRealms() const
{
    Lock lock(mutex_);
    const Dict* realms = root_.FindDict(kSecurityRealms);
    if (!realms)
        QEL_LOG(WARNING, "GENERAL")
            << "Failed to get security realms, property securityRealm does not exist in cache.dat";
    return CopyDictOrEmpty(realms);
}

// Changes a copy of the family and puts the copy back in one step, leaving the merging of the new
// realm to AddRecentValue. The last used realm is a separate family and is not updated here.
void QELCache::AddSecurityRealm(const std::wstring& url, const std::wstring& realm)
{
    Lock lock(mutex_);
    Dict realms = CopyDictOrEmpty(root_.FindDict(kSecurityRealms));
    AddRecentValue(realms, MakeAppKey(url), realm);
    root_.Set(kSecurityRealms, std::move(realms));
}

void QELCache::RemoveSecurityRealms(const std::wstring& url)
{
    Lock lock(mutex_);
    Dict realms = CopyDictOrEmpty(root_.FindDict(kSecurityRealms));
    // The copy is written back only if RemoveDictKey reports a removal. Otherwise a call for an
    // unknown URL could add an empty family to the document.
    if (RemoveDictKey(realms, MakeAppKey(url)))
        root_.Set(kSecurityRealms, std::move(realms));
}

// Two levels deep, directory URL and then name, both as plain text. The same name can therefore
// point to different configurations in different directories.
void QELCache::SetResolvedAppDirectoryName(
    const std::wstring& directoryUrl, const std::wstring& name, const std::wstring& configUrl)
{
    Lock lock(mutex_);
    root_.EnsureDict(kResolvedAppDirectoryNames)->EnsureDict(directoryUrl)->Set(name, configUrl);
}

// A gap at any level of the path, or a value that is not a string, gives an empty string.
std::wstring QELCache::GetResolvedAppDirectoryName(const std::wstring& directoryUrl, const std::wstring& name) const
{
    Lock lock(mutex_);
    return StringOr(root_.FindStringByPath({kResolvedAppDirectoryNames, directoryUrl, name}), L"");
}

// Release channels and fuzzy versions build their keys alike but live in separate families, so the
// same pair can hold one answer in each.
void QELCache::SetResolvedReleaseChannel(const std::wstring& a, const std::wstring& b, const std::wstring& version)
{
    Lock lock(mutex_);
    SetInFamily(kResolvedReleaseChannels, MakeResolutionKey(a, b), version);
}

std::wstring QELCache::GetResolvedReleaseChannel(const std::wstring& a, const std::wstring& b) const
{
    Lock lock(mutex_);
    return GetStringInFamily(kResolvedReleaseChannels, MakeResolutionKey(a, b));
}

void QELCache::SetResolvedFuzzyVersion(const std::wstring& a, const std::wstring& b, const std::wstring& version)
{
    Lock lock(mutex_);
    SetInFamily(kResolvedFuzzyVersions, MakeResolutionKey(a, b), version);
}

std::wstring QELCache::GetResolvedFuzzyVersion(const std::wstring& a, const std::wstring& b) const
{
    Lock lock(mutex_);
    return GetStringInFamily(kResolvedFuzzyVersions, MakeResolutionKey(a, b));
}

// The search before appending keeps the list free of repeats, in the order of first addition.
// RemoveDownloadedRuntimeVersion relies on this when it stops at its first match.
void QELCache::AddDownloadedRuntimeVersion(const std::wstring& version)
{
    Lock lock(mutex_);
    Base::QelValue::List* versions = root_.EnsureList(kDownloadedRuntimeVersions);
    for (const Base::QelValue& element : *versions) {
        if (element == Base::QelValue(version))
            return;
    }
    versions->Append(version);
}

void QELCache::RemoveDownloadedRuntimeVersion(const std::wstring& version)
{
    Lock lock(mutex_);
    Base::QelValue::List* versions = root_.FindList(kDownloadedRuntimeVersions);
    if (!versions)
        return;
    for (auto element = versions->begin(); element != versions->end(); ++element) {
        if (*element == Base::QelValue(version)) {
            // erase invalidates the iterator, so the loop must end here and not go on to the
            // increment.
            versions->erase(element);
            return;
        }
    }
}

// Clears first, so the set holds just the stored versions even when the list is missing; nothing
// the caller had in it survives.
void QELCache::GetDownloadedRuntimeVersions(std::unordered_set<std::wstring>& versions) const
{
    Lock lock(mutex_);
    versions.clear();
    if (const Base::QelValue::List* list = root_.FindList(kDownloadedRuntimeVersions))
        InsertStrings(*list, versions);
}

// The version itself is the key, with no hash. 0 means no recorded access, so a runtime without an
// entry looks older than one that has a current time.
std::int64_t QELCache::GetRuntimeLastAccessTime(const std::wstring& version) const
{
    Lock lock(mutex_);
    const std::wstring* text = FindStringInFamily(kRuntimeLastAccessTime, version);
    return text ? LeadingInteger(*text) : 0;
}

void QELCache::SetRuntimeLastAccessTime(const std::wstring& version)
{
    Lock lock(mutex_);
    SetInFamily(kRuntimeLastAccessTime, version, Utils::Common::TimeUtils::GetEpochTimeWithMilliseconds());
}

void QELCache::RemoveRuntimeLastAccessTime(const std::wstring& version)
{
    Lock lock(mutex_);
    RemoveFromFamily(kRuntimeLastAccessTime, version);
}

void QELCache::SetRuntimeSnapshot(const std::wstring& key, const std::vector<Base::FilePath>& paths)
{
    Lock lock(mutex_);
    // The paths come from folder listings; a name that is not UTF-8 is
    // stored with each undecodable piece replaced.
    Base::QelValue::List list;
    for (const Base::FilePath& path : paths)
        list.Append(base::UTF8ToWide(path.value()));
    // The fresh dictionary replaces the whole value, so one snapshot exists at a time. After
    // storing under "a" and then under "b", asking for "a" answers false.
    root_.Set(kRuntimeSnapshot, Dict().Set(key, std::move(list)));
}

// False means that no snapshot is stored under the key. A snapshot of an empty folder gives true
// with an empty set, so check the answer and not just the set.
bool QELCache::GetRuntimeSnapshot(const std::wstring& key, std::unordered_set<std::wstring>& paths) const
{
    Lock lock(mutex_);
    paths.clear();
    const Base::QelValue::List* list = root_.FindListByPath({kRuntimeSnapshot, key});
    if (!list)
        return false;
    InsertStrings(*list, paths);
    return true;
}

// Stores the count as given and does not add to the old one; a caller that counts has to read, add
// and set.
void QELCache::SetRanOffline(const std::wstring& url, int count)
{
    Lock lock(mutex_);
    SetInFamily(kRanOffline, MakeAppKey(url), count);
}

int QELCache::GetRanOffline(const std::wstring& url) const
{
    Lock lock(mutex_);
    const Base::QelValue* value = FindInFamily(kRanOffline, MakeAppKey(url));
    return value ? value->GetIfInt().value_or(0) : 0;
}

// Unlike the other removals, this one logs an error when the family or the key is missing, which
// is why it does not go through RemoveFromFamily.
void QELCache::RemoveRanOffline(const std::wstring& url)
{
    Lock lock(mutex_);
    const std::wstring key = MakeAppKey(url);
    Dict* family = root_.FindDict(kRanOffline);
    if (!family || !family->Remove(key))
        QEL_LOG(ERROR, "VERBOSE") << "Error removing key: " << key << " in " << kRanOffline;
}

void QELCache::SetOfflineAccessEnabled(const std::wstring& url, bool enabled)
{
    Lock lock(mutex_);
    SetInFamily(kOfflineAccessEnabled, MakeAppKey(url), enabled);
}

bool QELCache::GetOfflineAccessEnabled(const std::wstring& url) const
{
    Lock lock(mutex_);
    const Base::QelValue* value = FindInFamily(kOfflineAccessEnabled, MakeAppKey(url));
    return value && value->GetIfBool().value_or(false);
}

void QELCache::RemoveOfflineAccessEnabled(const std::wstring& url)
{
    Lock lock(mutex_);
    RemoveFromFamily(kOfflineAccessEnabled, MakeAppKey(url));
}

void QELCache::SetLastErrorCode(int code)
{
    Lock lock(mutex_);
    root_.Set(kLastErrorCode, code);
}

// -1 stands for no recorded code, so it cannot be told from a stored -1. A stored 0 comes back as
// 0.
int QELCache::GetLastErrorCode() const
{
    Lock lock(mutex_);
    return root_.FindInt(kLastErrorCode).value_or(-1);
}

// The code is wrapped in a dictionary of its own, as {key: {"statusCode": 200}}. Other fields of
// that dictionary survive the update.
void QELCache::SetHealthCheckResult(const std::wstring& key, int statusCode)
{
    Lock lock(mutex_);
    root_.EnsureDict(kHealthCheckResults)->EnsureDict(key)->Set(L"statusCode", statusCode);
}

int QELCache::GetHealthCheckResult(const std::wstring& key) const
{
    Lock lock(mutex_);
    return root_.FindIntByPath({kHealthCheckResults, key, L"statusCode"}).value_or(-1);
}

void QELCache::SetLastSessionId(const std::wstring& id)
{
    Lock lock(mutex_);
    root_.Set(kLastSessionId, id);
}

std::wstring QELCache::GetLastSessionId() const
{
    Lock lock(mutex_);
    return StringOr(root_.FindString(kLastSessionId), L"");
}

// Does not look at the "valid" flag. Domains of a list marked invalid are still returned, so
// callers who care ask GetCvnProtocolWhitelistValid as well.
std::unordered_set<std::wstring> QELCache::GetCvnProtocolWhitelistDomains() const
{
    Lock lock(mutex_);
    std::unordered_set<std::wstring> domains;
    if (const Base::QelValue::List* list = root_.FindListByPath({kCvnProtocolWhitelist, L"domains"}))
        InsertStrings(*list, domains);
    return domains;
}

// Storing domains also marks the list valid, even when the set is empty. The order in the file
// follows the unordered set and means nothing.
void QELCache::SetCvnProtocolWhitelist(const std::unordered_set<std::wstring>& domains)
{
    Lock lock(mutex_);
    Base::QelValue::List list;
    for (const std::wstring& domain : domains)
        list.Append(domain);
    Dict* whitelist = root_.EnsureDict(kCvnProtocolWhitelist);
    whitelist->Set(L"valid", true);
    whitelist->Set(L"domains", std::move(list));
}

bool QELCache::GetCvnProtocolWhitelistValid() const
{
    Lock lock(mutex_);
    return root_.FindBoolByPath({kCvnProtocolWhitelist, L"valid"}).value_or(false);
}

// Changes the flag alone and keeps the domains, so a list can be marked out of date without being
// lost.
void QELCache::SetCvnProtocolWhitelistValid(bool valid)
{
    Lock lock(mutex_);
    root_.EnsureDict(kCvnProtocolWhitelist)->Set(L"valid", valid);
}

// The URLs are the keys of this family; the hashes stored beside them are not needed here.
std::vector<std::wstring> QELCache::GetAppHashUrls() const
{
    Lock lock(mutex_);
    std::vector<std::wstring> urls;
    if (const Dict* family = root_.FindDict(kAppHashes)) {
        for (const auto& [url, value] : *family)
            urls.push_back(url);
    }
    return urls;
}

void QELCache::SetTrayIconInformation(const std::wstring& key, const std::wstring& name, const Base::FilePath& icon)
{
    Lock lock(mutex_);
    Dict* info = root_.EnsureDict(kTrayIconInformation)->EnsureDict(key);
    info->Set(L"name", name);
    info->Set(L"pathToIcon", icon.AsWString());
}

// Each part that is found is written to its output even if the other is missing, so on false one
// of them may have changed. True means that both were found.
bool QELCache::GetTrayIconInformation(const std::wstring& key, std::wstring& name, Base::FilePath& icon) const
{
    Lock lock(mutex_);
    const std::wstring* storedName = root_.FindStringByPath({kTrayIconInformation, key, L"name"});
    const std::wstring* storedIcon = root_.FindStringByPath({kTrayIconInformation, key, L"pathToIcon"});
    if (storedName)
        name = *storedName;
    if (storedIcon)
        icon = Base::FilePath::FromWide(*storedIcon);
    return storedName && storedIcon;
}

void QELCache::RemoveTrayIconInformation(const std::wstring& key)
{
    Lock lock(mutex_);
    RemoveFromFamily(kTrayIconInformation, key);
}

std::vector<std::wstring> QELCache::GetTrayIconKeys() const
{
    Lock lock(mutex_);
    std::vector<std::wstring> keys;
    if (const Dict* family = root_.FindDict(kTrayIconInformation)) {
        for (const auto& [key, value] : *family)
            keys.push_back(key);
    }
    return keys;
}

std::wstring QELCache::GetDefaultSnapshotHandler() const
{
    Lock lock(mutex_);
    return StringOr(root_.FindString(kDefaultSnapshotHandler), L"");
}

void QELCache::SetDefaultSnapshotHandler(const std::wstring& value)
{
    Lock lock(mutex_);
    root_.Set(kDefaultSnapshotHandler, value);
}

std::wstring QELCache::GetRuntimeAnalyticsLastSent() const
{
    Lock lock(mutex_);
    return StringOr(root_.FindString(kRuntimeAnalyticsLastSent), L"");
}

void QELCache::SetRuntimeAnalyticsLastSent(const std::wstring& value)
{
    Lock lock(mutex_);
    root_.Set(kRuntimeAnalyticsLastSent, value);
}

// Passing false does not remove the entry but stores "0". The getter then answers "0", while an
// app that was never set gives an empty string.
void QELCache::SetAppLastCertifiedTime(const std::wstring& url, bool now)
{
    Lock lock(mutex_);
    SetInFamily(kAppLastCertifiedTime, MakeAppKey(url),
        now ? Utils::Common::TimeUtils::GetEpochTimeWithMilliseconds() : std::wstring(L"0"));
}

std::wstring QELCache::GetAppLastCertifiedTime(const std::wstring& url) const
{
    Lock lock(mutex_);
    return GetStringInFamily(kAppLastCertifiedTime, MakeAppKey(url));
}

// The text is stored unchecked. It is parsed when read, where text that is not a valid number of
// milliseconds becomes 0.
void QELCache::SetAppDirectoryInfoLastAccessed(const std::wstring& url, const std::wstring& milliseconds)
{
    Lock lock(mutex_);
    SetInFamily(kAppDirectoryInfoLastAccessed, MakeAppKey(url), milliseconds);
}

std::int64_t QELCache::GetAppDirectoryInfoLastAccessed(const std::wstring& url) const
{
    Lock lock(mutex_);
    return Milliseconds(FindStringInFamily(kAppDirectoryInfoLastAccessed, MakeAppKey(url)));
}

// Each call also drops the entries for versions older than the current one, so the family does not
// grow without end. With 1.0, 2.0 and 3.0 stored and 2.0 current, setting 2.5 leaves 2.0, 2.5 and
// 3.0. Collecting what stays in a new dictionary avoids erasing from the one being walked.
void QELCache::SetQelStaggeredRelease(const std::wstring& version, int value, const Version& current)
{
    Lock lock(mutex_);
    Dict kept;
    if (const Dict* stored = root_.FindDict(kQelStaggeredRelease)) {
        for (const auto& [key, entry] : *stored) {
            if (Version(key) >= current)
                kept.Set(key, entry);
        }
    }
    // Set after the filter, so the given version is stored even if it is older than the current
    // one. It also replaces a value kept for the same version.
    kept.Set(version, value);
    root_.Set(kQelStaggeredRelease, std::move(kept));
}

// -1 stands for no stored value, for a version never set as well as for one dropped by a later
// SetQelStaggeredRelease.
int QELCache::GetQelStaggeredRelease(const std::wstring& version) const
{
    Lock lock(mutex_);
    const Base::QelValue* value = FindInFamily(kQelStaggeredRelease, version);
    return value ? value->GetIfInt().value_or(-1) : -1;
}

// The choice lies one level deeper, under "userPrompt", so other choices of the same app can stand
// beside it and are not overwritten.
void QELCache::SetUserPromptChoice(const std::wstring& url, const std::wstring& choice)
{
    Lock lock(mutex_);
    root_.EnsureDict(kDialogChoices)->EnsureDict(MakeAppKey(url))->Set(L"userPrompt", choice);
}

std::wstring QELCache::GetUserPromptChoice(const std::wstring& url) const
{
    Lock lock(mutex_);
    const std::wstring key = MakeAppKey(url);
    const std::wstring* choice = root_.FindStringByPath({kDialogChoices, key, L"userPrompt"});
    if (!choice) {
        QEL_LOG(INFO, "VERBOSE") << "No userChoice stored for strKey: " << key;
        return L"";
    }
    return *choice;
}

// Puts an empty value in place of the permissions and keeps the key. If the family does not exist
// there is nothing to clear, and it is not created.
void QELCache::ClearAllowedApis(const std::wstring& url)
{
    Lock lock(mutex_);
    if (Dict* allowed = root_.FindDict(kAllowedApis))
        allowed->Set(MakeAppKey(url), Base::QelValue());
}

void QELCache::ClearAllAllowedApis()
{
    Lock lock(mutex_);
    Dict* allowed = root_.FindDict(kAllowedApis);
    if (!allowed)
        return;
    // The keys are gathered first, so that no Set runs on the dictionary while the loop is walking
    // it.
    std::vector<std::wstring> keys;
    for (const auto& [key, value] : *allowed)
        keys.push_back(key);
    for (const std::wstring& key : keys)
        allowed->Set(key, Base::QelValue());
}

// The permissions are const and belong to the caller, so the document stores its own copy. It
// replaces the earlier permissions of the app and does not merge with them.
void QELCache::SetAllowedApis(const std::wstring& url, const Base::QelValue::Dict& permissions)
{
    Lock lock(mutex_);
    SetInFamily(kAllowedApis, MakeAppKey(url), CopyDict(permissions));
}

// Never set, cleared and stored as empty all give an empty dictionary; the answer does not tell
// them apart.
Base::QelValue::Dict QELCache::GetAllowedApis(const std::wstring& url) const
{
    Lock lock(mutex_);
    const Base::QelValue* value = FindInFamily(kAllowedApis, MakeAppKey(url));
    return CopyDictOrEmpty(value ? value->GetIfDict() : nullptr);
}

// Access time and content of a file share a key but lie in two families. Setting one does not
// touch the other, so a caller that renews the content sets the time itself.
void QELCache::SetFileLastAccessed(const std::wstring& path, const std::wstring& milliseconds)
{
    Lock lock(mutex_);
    SetInFamily(kFileLastAccessed, MakeFileKey(path), milliseconds);
}

// 0 when no time is stored or the text does not parse, so such a file looks as if it was last used
// at the epoch.
std::int64_t QELCache::GetFileLastAccessed(const std::wstring& path) const
{
    Lock lock(mutex_);
    return Milliseconds(FindStringInFamily(kFileLastAccessed, MakeFileKey(path)));
}

void QELCache::SetFileContent(const std::wstring& path, const std::wstring& content)
{
    Lock lock(mutex_);
    SetInFamily(kFileContent, MakeFileKey(path), content);
}

std::wstring QELCache::GetFileContent(const std::wstring& path) const
{
    Lock lock(mutex_);
    return GetStringInFamily(kFileContent, MakeFileKey(path));
}

// Writes both fields as a new entry. To change one of them, pass the present value of the other
// too.
void QELCache::SetOverrideConfigUrlInfo(
    const std::wstring& url, const std::wstring& preOverrideUrl, bool attemptedCacheMigration)
{
    Lock lock(mutex_);
    SetInFamily(kOverrideConfigUrlInfo, MakeAppKey(url),
        Dict().Set(L"preOverrideUrl", preOverrideUrl).Set(L"attemptedCacheMigration", attemptedCacheMigration));
}

// Hands back a copy of the entry with the field names used by the setter. It is empty when nothing
// is stored, so look for a field before using it.
Base::QelValue::Dict QELCache::GetOverrideConfigUrlInfo(const std::wstring& url) const
{
    Lock lock(mutex_);
    const Base::QelValue* value = FindInFamily(kOverrideConfigUrlInfo, MakeAppKey(url));
    return CopyDictOrEmpty(value ? value->GetIfDict() : nullptr);
}

}  // namespace QEL::Models
