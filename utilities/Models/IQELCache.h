/*
 * Declares, as an abstract class, the typed operations through which the rest of the program reads
 * and changes its saved state. Values are looked up by preference key, by application URL, by
 * runtime version or by a pair of texts, and some, such as the last error code, exist once for the
 * whole program. Setters return nothing, so a failure to reach the disk shows only in the result
 * of Save. Initialize comes first, then any mix of reads and changes, then Save when the changes
 * must outlive the process.
 */
#pragma once

// The program's persistent state ("cache.dat"): one JSON document in memory,
// read once by Initialize and written whole by Save, never on its own. Every
// operation holds the cache's lock for its whole run, so any thread may call
// them; a read followed by a write in two calls is not atomic. Per-
// application entries are keyed by hashes of the caller's texts, built here.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "Utils/Application/Version.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/QelValue.h"

namespace QEL::Models {

using PrefKey = std::string;

// Callers depend on this interface alone and receive an implementation from outside, as
// OsProtocolsPrefsHelperImpl does with its shared pointer. A new operation has to be added here
// and in each implementation, since they are all pure virtual.
class IQELCache {
public:
    // Lets an implementation be destroyed through a pointer to the interface.
    virtual ~IQELCache() = default;

    // Returns nothing, so the caller gets no result that tells a file that was read from one that
    // could not be.
    virtual void Initialize(const std::wstring& path) = 0;
    // Registered preferences only; the value's type should be the one of
    // the registered default.
    virtual void SetPref(const PrefKey& key, const Base::QelValue& value) = 0;
    // Hands the value back whole. To change one nested entry, edit the copy and pass the entire
    // value to SetPref, as the protocol record in OsProtocolsPrefsHelperImpl does.
    virtual Base::QelValue GetPrefOrDefault(const PrefKey& key) const = 0;

    virtual std::wstring GetVersion() const = 0;
    virtual std::wstring GetDId() const = 0;
    virtual std::wstring GetSupportEmail(const std::wstring& url) const = 0;
    // The two texts together form the key: SetAssetValue takes the same pair in the same order,
    // followed by the value.
    virtual std::wstring GetAssetValue(const std::wstring& a, const std::wstring& b) const = 0;
    virtual bool GetPatchFlag(const std::wstring& a) const = 0;
    // A plain bool has no room for "no entry", so a caller cannot tell a stored false from an
    // application that was never recorded.
    virtual bool GetCreatedShortcuts(const std::wstring& appId) const = 0;
    virtual void RemoveCreatedShortcuts(const std::wstring& appId) = 0;
    // The three texts are written by one SetShortcutInformation call and read by one call here. As
    // each call runs under the lock, a reader cannot get the name of one write with the icon of
    // another. Look at the result before using the output texts.
    virtual bool GetShortcutInformation(
        const std::wstring& appId, std::wstring& name, std::wstring& company, std::wstring& icon) const = 0;
    virtual bool GetIsFirstTimeRunning() const = 0;
    virtual void RemoveShortcutInformation(const std::wstring& appId) = 0;
    virtual void SetDId(const std::wstring& id) = 0;
    virtual void SetSupportEmail(const std::wstring& url, const std::wstring& email) = 0;
    virtual void SetCreatedShortcuts(const std::wstring& appId, bool created) = 0;
    virtual void SetShortcutInformation(
        const std::wstring& appId, const std::wstring& name, const std::wstring& company, const std::wstring& icon) = 0;
    virtual void SetIsFirstTimeRunning(bool firstTime) = 0;
    virtual void SetAssetValue(const std::wstring& a, const std::wstring& b, const std::wstring& value) = 0;
    // Takes no value and has no matching remover: through this interface a flag can be set but not
    // cleared.
    virtual void SetPatchFlag(const std::wstring& a) = 0;
    virtual void SetAppHash(const std::wstring& url) = 0;
    // No single call here is declared to forget an application. Its entries have removers of their
    // own, such as RemoveLastUsedRuntime and RemoveRanOffline, and code that drops an application
    // has to think of each of them.
    virtual void RemoveAppHash(const std::wstring& url) = 0;
    virtual void SetLastUsedRuntime(const std::wstring& url, const std::wstring& version) = 0;
    virtual std::wstring GetLastUsedRuntime(const std::wstring& url) const = 0;
    virtual void RemoveLastUsedRuntime(const std::wstring& url) = 0;
    // Takes no time from the caller, so the implementation has to supply the moment itself. The
    // getter returns it as text, unlike the runtime access times, which are numbers.
    virtual void SetTimeAppLastStarted(const std::wstring& url) = 0;
    virtual std::wstring GetTimeAppLastStarted(const std::wstring& url) const = 0;
    virtual void RemoveTimeAppLastStarted(const std::wstring& url) = 0;
    virtual void SetTimeAppInstalled(const std::wstring& url) = 0;
    virtual std::wstring GetTimeAppInstalled(const std::wstring& url) const = 0;
    virtual void RemoveTimeAppInstalled(const std::wstring& url) = 0;
    virtual void SetQelFallbackUrl(const std::wstring& url, const std::wstring& fallbackUrl) = 0;
    virtual std::vector<std::wstring> GetQelFallbackUrls() const = 0;
    virtual void SetLastUsedSecurityRealm(const std::wstring& url, const std::wstring& realm) = 0;
    // The bool reports whether a realm was found and the text carries it, so an empty realm need
    // not double as "none".
    virtual bool GetLastUsedSecurityRealm(const std::wstring& url, std::wstring& realm) const = 0;
    virtual void RemoveLastUsedSecurityRealm(const std::wstring& url) = 0;
    virtual Base::QelValue::Dict GetAllSecurityRealms() const = 0;
    // Keeps at most 10 realms per application, each once, the newest last.
    virtual void AddSecurityRealm(const std::wstring& url, const std::wstring& realm) = 0;
    virtual void RemoveSecurityRealms(const std::wstring& url) = 0;
    // The directory URL and the name are the key and configUrl is the stored result;
    // GetResolvedAppDirectoryName needs both key parts again.
    virtual void SetResolvedAppDirectoryName(
        const std::wstring& directoryUrl, const std::wstring& name, const std::wstring& configUrl) = 0;
    virtual std::wstring GetResolvedAppDirectoryName(
        const std::wstring& directoryUrl, const std::wstring& name) const = 0;
    virtual void SetResolvedReleaseChannel(
        const std::wstring& a, const std::wstring& b, const std::wstring& version) = 0;
    virtual std::wstring GetResolvedReleaseChannel(const std::wstring& a, const std::wstring& b) const = 0;
    virtual void SetResolvedFuzzyVersion(const std::wstring& a, const std::wstring& b, const std::wstring& version) = 0;
    virtual std::wstring GetResolvedFuzzyVersion(const std::wstring& a, const std::wstring& b) const = 0;
    virtual void AddDownloadedRuntimeVersion(const std::wstring& version) = 0;
    virtual void RemoveDownloadedRuntimeVersion(const std::wstring& version) = 0;
    // The signature does not tell whether earlier contents of the set are cleared, so pass an
    // empty one.
    virtual void GetDownloadedRuntimeVersions(std::unordered_set<std::wstring>& versions) const = 0;
    virtual std::int64_t GetRuntimeLastAccessTime(const std::wstring& version) const = 0;
    // Records the current time, in epoch milliseconds, for the runtime.
    virtual void SetRuntimeLastAccessTime(const std::wstring& version) = 0;
    virtual void RemoveRuntimeLastAccessTime(const std::wstring& version) = 0;
    // Records the last use of the runtime version; on this platform it
    // changes nothing.
    virtual void UpdateRuntimeLastAccessTime(const std::wstring& version) = 0;
    // Replaces every snapshot by this one.
    virtual void SetRuntimeSnapshot(const std::wstring& key, const std::vector<Base::FilePath>& paths) = 0;
    // Paths come back as an unordered set of texts, so the order and any duplicates of the vector
    // given to SetRuntimeSnapshot are lost. After snapshots for "a" and then "b" are set, only "b"
    // can be found.
    virtual bool GetRuntimeSnapshot(const std::wstring& key, std::unordered_set<std::wstring>& paths) const = 0;
    // Stores the count it is given and does not add to it. Counting up takes GetRanOffline and
    // then this call, and two threads doing so at once may both read 3 and both write 4.
    virtual void SetRanOffline(const std::wstring& url, int count) = 0;
    virtual int GetRanOffline(const std::wstring& url) const = 0;
    virtual void RemoveRanOffline(const std::wstring& url) = 0;
    virtual void SetOfflineAccessEnabled(const std::wstring& url, bool enabled) = 0;
    virtual bool GetOfflineAccessEnabled(const std::wstring& url) const = 0;
    virtual void RemoveOfflineAccessEnabled(const std::wstring& url) = 0;
    // There is one code for the whole program, without a key, so it cannot tell which application
    // it came from.
    virtual void SetLastErrorCode(int code) = 0;
    virtual int GetLastErrorCode() const = 0;
    virtual void SetHealthCheckResult(const std::wstring& key, int statusCode) = 0;
    virtual int GetHealthCheckResult(const std::wstring& key) const = 0;
    virtual void SetLastSessionId(const std::wstring& id) = 0;
    virtual std::wstring GetLastSessionId() const = 0;
    virtual std::unordered_set<std::wstring> GetCvnProtocolWhitelistDomains() const = 0;
    virtual void SetCvnProtocolWhitelist(const std::unordered_set<std::wstring>& domains) = 0;
    virtual bool GetCvnProtocolWhitelistValid() const = 0;
    // The flag and the domains are set by separate calls. Between the two, another thread can see
    // the new domains with the old flag, or the reverse, depending on which call goes first.
    virtual void SetCvnProtocolWhitelistValid(bool valid) = 0;
    virtual std::vector<std::wstring> GetAppHashUrls() const = 0;
    virtual void SetTrayIconInformation(
        const std::wstring& key, const std::wstring& name, const Base::FilePath& icon) = 0;
    virtual bool GetTrayIconInformation(const std::wstring& key, std::wstring& name, Base::FilePath& icon) const = 0;
    virtual void RemoveTrayIconInformation(const std::wstring& key) = 0;
    virtual std::vector<std::wstring> GetTrayIconKeys() const = 0;
    virtual std::wstring GetDefaultSnapshotHandler() const = 0;
    virtual void SetDefaultSnapshotHandler(const std::wstring& value) = 0;
    virtual std::wstring GetRuntimeAnalyticsLastSent() const = 0;
    virtual void SetRuntimeAnalyticsLastSent(const std::wstring& value) = 0;
    virtual void SetAppLastCertifiedTime(const std::wstring& url, bool now) = 0;
    virtual std::wstring GetAppLastCertifiedTime(const std::wstring& url) const = 0;
    // The time goes in as text but comes out of GetAppDirectoryInfoLastAccessed as a 64-bit
    // number, so pass a plain decimal count of milliseconds. SetFileLastAccessed and its getter
    // follow the same pattern.
    virtual void SetAppDirectoryInfoLastAccessed(const std::wstring& url, const std::wstring& milliseconds) = 0;
    virtual std::int64_t GetAppDirectoryInfoLastAccessed(const std::wstring& url) const = 0;
    // Stores the value and drops the entries of versions below current.
    virtual void SetQelStaggeredRelease(const std::wstring& version, int value, const Version& current) = 0;
    // With a current version of 3, a call to SetQelStaggeredRelease drops the entries for 1 and 2,
    // so this getter no longer finds their values; an entry for 3 stays.
    virtual int GetQelStaggeredRelease(const std::wstring& version) const = 0;
    virtual void SetUserPromptChoice(const std::wstring& url, const std::wstring& choice) = 0;
    virtual std::wstring GetUserPromptChoice(const std::wstring& url) const = 0;
    virtual void ClearAllowedApis(const std::wstring& url) = 0;
    virtual void ClearAllAllowedApis() = 0;
    virtual void SetAllowedApis(const std::wstring& url, const Base::QelValue::Dict& permissions) = 0;
    virtual Base::QelValue::Dict GetAllowedApis(const std::wstring& url) const = 0;
    virtual void SetFileLastAccessed(const std::wstring& path, const std::wstring& milliseconds) = 0;
    virtual std::int64_t GetFileLastAccessed(const std::wstring& path) const = 0;
    virtual void SetFileContent(const std::wstring& path, const std::wstring& content) = 0;
    virtual std::wstring GetFileContent(const std::wstring& path) const = 0;
    virtual void SetOverrideConfigUrlInfo(
        const std::wstring& url, const std::wstring& preOverrideUrl, bool attemptedCacheMigration) = 0;
    // Returns both facts given to SetOverrideConfigUrlInfo, the earlier URL and the migration
    // flag, in one dictionary, so they are read under one lock.
    virtual Base::QelValue::Dict GetOverrideConfigUrlInfo(const std::wstring& url) const = 0;

    // Replaces the file by the document: the old or the new content survives
    // a crash, never a mixture. False when the file could not be written.
    virtual bool Save() = 0;
};

}  // namespace QEL::Models
