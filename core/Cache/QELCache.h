/*
 * Holds one JSON document in memory, answers typed reads and writes on it, and writes it back to
 * its file through Save, so callers finish a group of changes with a Save. Entries that belong to
 * a URL, an app or a path sit in families: a dictionary at the top of the document whose entry
 * keys come from the static Make functions. Registered preferences are a second route, where the
 * default fixes the type. Load, the getters and the setters share the one document under one lock.
 */
#pragma once

// The state cache over "cache.dat". Save writes a temporary file beside the
// document, flushes it and renames it over the old one, so a crash during
// Save leaves the old or the new document, never a broken one. A file that
// cannot be read as a JSON object in UTF-8 text is moved aside to
// "cache.dat.corrupt" (replacing an older one) before the next Save replaces
// it. Two processes using one file do not see each other's changes: the last
// Save wins. A Save removes the temporary files that Saves killed midway left
// beside the document once they are a day old.

#include <map>
#include <memory>
#include <mutex>

#include "Models/IQELCache.h"
#include "Utils/FileSystem/IFileSystem.h"

namespace QEL::Models {

class QELCache : public IQELCache {
public:
    // Leaves the path open, so Initialize must follow before there is a document to read. This
    // lets a caller set up logging before the file is loaded.
    explicit QELCache(std::shared_ptr<IFileSystem> fileSystem);
    // Loads during construction: a corrupt file has already been moved aside when the constructor
    // returns.
    QELCache(std::shared_ptr<IFileSystem> fileSystem, const std::wstring& path);

    // Registers a preference stored at the top of the document; the
    // default's type is the preference's type. The key holds no '.'.
    void RegisterPref(const PrefKey& key, const Base::QelValue& defaultValue);

    void Initialize(const std::wstring& path) override;
    // The value must have the type of the registered default; otherwise an assertion reports the
    // type that was passed, such as "integer".
    void SetPref(const PrefKey& key, const Base::QelValue& value) override;
    // A stored value of another type is logged and the default returned. A key such as
    // "never.registered" breaks two rules and raises two assertions, first for the '.' and then
    // for the missing registration.
    Base::QelValue GetPrefOrDefault(const PrefKey& key) const override;
    // Is "0" for a document that has no version yet.
    std::wstring GetVersion() const override;
    std::wstring GetDId() const override;
    std::wstring GetSupportEmail(const std::wstring& url) const override;
    std::wstring GetAssetValue(const std::wstring& a, const std::wstring& b) const override;
    bool GetPatchFlag(const std::wstring& a) const override;
    bool GetCreatedShortcuts(const std::wstring& appId) const override;
    void RemoveCreatedShortcuts(const std::wstring& appId) override;
    // True only when name, company and icon are all stored; an entry that lacks the icon counts as
    // absent.
    bool GetShortcutInformation(
        const std::wstring& appId, std::wstring& name, std::wstring& company, std::wstring& icon) const override;
    bool GetIsFirstTimeRunning() const override;
    void RemoveShortcutInformation(const std::wstring& appId) override;
    void SetDId(const std::wstring& id) override;
    // The default under "supportEmail" is an empty text, not a dictionary. The first address set
    // here replaces that text, or any other text found in the file, with a dictionary.
    void SetSupportEmail(const std::wstring& url, const std::wstring& email) override;
    void SetCreatedShortcuts(const std::wstring& appId, bool created) override;
    // If one of the texts is empty, this logs the refusal and keeps the entry stored earlier.
    void SetShortcutInformation(const std::wstring& appId, const std::wstring& name, const std::wstring& company,
        const std::wstring& icon) override;
    void SetIsFirstTimeRunning(bool firstTime) override;
    void SetAssetValue(const std::wstring& a, const std::wstring& b, const std::wstring& value) override;
    void SetPatchFlag(const std::wstring& a) override;
    // Stores the app key under the plain URL in "appHashes". GetAppHashUrls can therefore list the
    // URLs, which could not be recovered from the hashes.
    void SetAppHash(const std::wstring& url) override;
    void RemoveAppHash(const std::wstring& url) override;
    void SetLastUsedRuntime(const std::wstring& url, const std::wstring& version) override;
    std::wstring GetLastUsedRuntime(const std::wstring& url) const override;
    void RemoveLastUsedRuntime(const std::wstring& url) override;
    void SetTimeAppLastStarted(const std::wstring& url) override;
    std::wstring GetTimeAppLastStarted(const std::wstring& url) const override;
    void RemoveTimeAppLastStarted(const std::wstring& url) override;
    // Keeps the first time recorded: a second call changes nothing until RemoveTimeAppInstalled
    // has run.
    void SetTimeAppInstalled(const std::wstring& url) override;
    std::wstring GetTimeAppInstalled(const std::wstring& url) const override;
    void RemoveTimeAppInstalled(const std::wstring& url) override;
    void SetQelFallbackUrl(const std::wstring& url, const std::wstring& fallbackUrl) override;
    std::vector<std::wstring> GetQelFallbackUrls() const override;
    void SetLastUsedSecurityRealm(const std::wstring& url, const std::wstring& realm) override;
    // Leaves realm as the caller set it when it returns false.
    bool GetLastUsedSecurityRealm(const std::wstring& url, std::wstring& realm) const override;
    void RemoveLastUsedSecurityRealm(const std::wstring& url) override;
    // The outer keys are app keys, not URLs, and each holds a list of realms from oldest to
    // newest.
    Base::QelValue::Dict GetAllSecurityRealms() const override;
    // Keeps the ten latest realms of a URL. A realm already in the list moves to the end instead
    // of appearing twice, so repeating one does not push out another.
    void AddSecurityRealm(const std::wstring& url, const std::wstring& realm) override;
    void RemoveSecurityRealms(const std::wstring& url) override;
    void SetResolvedAppDirectoryName(
        const std::wstring& directoryUrl, const std::wstring& name, const std::wstring& configUrl) override;
    std::wstring GetResolvedAppDirectoryName(const std::wstring& directoryUrl, const std::wstring& name) const override;
    void SetResolvedReleaseChannel(const std::wstring& a, const std::wstring& b, const std::wstring& version) override;
    std::wstring GetResolvedReleaseChannel(const std::wstring& a, const std::wstring& b) const override;
    void SetResolvedFuzzyVersion(const std::wstring& a, const std::wstring& b, const std::wstring& version) override;
    std::wstring GetResolvedFuzzyVersion(const std::wstring& a, const std::wstring& b) const override;
    void AddDownloadedRuntimeVersion(const std::wstring& version) override;
    void RemoveDownloadedRuntimeVersion(const std::wstring& version) override;
    // Replaces what the set held before the call rather than adding to it.
    void GetDownloadedRuntimeVersions(std::unordered_set<std::wstring>& versions) const override;
    // Milliseconds since 1970, read from stored text. Missing text or text without leading digits
    // gives 0, and "123abc" gives 123.
    std::int64_t GetRuntimeLastAccessTime(const std::wstring& version) const override;
    void SetRuntimeLastAccessTime(const std::wstring& version) override;
    void RemoveRuntimeLastAccessTime(const std::wstring& version) override;
    // Does nothing; SetRuntimeLastAccessTime is the call that records a new time.
    void UpdateRuntimeLastAccessTime(const std::wstring&) override { }
    // One snapshot is kept at a time: storing key "y" drops the one stored under "x".
    void SetRuntimeSnapshot(const std::wstring& key, const std::vector<Base::FilePath>& paths) override;
    // Empties paths even when it returns false, which it does for a key other than the last one
    // stored.
    bool GetRuntimeSnapshot(const std::wstring& key, std::unordered_set<std::wstring>& paths) const override;
    void SetRanOffline(const std::wstring& url, int count) override;
    int GetRanOffline(const std::wstring& url) const override;
    void RemoveRanOffline(const std::wstring& url) override;
    void SetOfflineAccessEnabled(const std::wstring& url, bool enabled) override;
    bool GetOfflineAccessEnabled(const std::wstring& url) const override;
    void RemoveOfflineAccessEnabled(const std::wstring& url) override;
    void SetLastErrorCode(int code) override;
    // Gives -1 when no code is stored or the stored value is not a number.
    int GetLastErrorCode() const override;
    void SetHealthCheckResult(const std::wstring& key, int statusCode) override;
    int GetHealthCheckResult(const std::wstring& key) const override;
    void SetLastSessionId(const std::wstring& id) override;
    std::wstring GetLastSessionId() const override;
    std::unordered_set<std::wstring> GetCvnProtocolWhitelistDomains() const override;
    void SetCvnProtocolWhitelist(const std::unordered_set<std::wstring>& domains) override;
    bool GetCvnProtocolWhitelistValid() const override;
    void SetCvnProtocolWhitelistValid(bool valid) override;
    std::vector<std::wstring> GetAppHashUrls() const override;
    void SetTrayIconInformation(const std::wstring& key, const std::wstring& name, const Base::FilePath& icon) override;
    bool GetTrayIconInformation(const std::wstring& key, std::wstring& name, Base::FilePath& icon) const override;
    void RemoveTrayIconInformation(const std::wstring& key) override;
    std::vector<std::wstring> GetTrayIconKeys() const override;
    std::wstring GetDefaultSnapshotHandler() const override;
    void SetDefaultSnapshotHandler(const std::wstring& value) override;
    std::wstring GetRuntimeAnalyticsLastSent() const override;
    void SetRuntimeAnalyticsLastSent(const std::wstring& value) override;
    void SetAppLastCertifiedTime(const std::wstring& url, bool now) override;
    std::wstring GetAppLastCertifiedTime(const std::wstring& url) const override;
    void SetAppDirectoryInfoLastAccessed(const std::wstring& url, const std::wstring& milliseconds) override;
    std::int64_t GetAppDirectoryInfoLastAccessed(const std::wstring& url) const override;
    void SetQelStaggeredRelease(const std::wstring& version, int value, const Version& current) override;
    int GetQelStaggeredRelease(const std::wstring& version) const override;
    void SetUserPromptChoice(const std::wstring& url, const std::wstring& choice) override;
    std::wstring GetUserPromptChoice(const std::wstring& url) const override;
    // Sets the entry to null instead of removing it, so the saved document still shows the URL;
    // GetAllowedApis reads null as an empty dictionary.
    void ClearAllowedApis(const std::wstring& url) override;
    void ClearAllAllowedApis() override;
    void SetAllowedApis(const std::wstring& url, const Base::QelValue::Dict& permissions) override;
    Base::QelValue::Dict GetAllowedApis(const std::wstring& url) const override;
    void SetFileLastAccessed(const std::wstring& path, const std::wstring& milliseconds) override;
    std::int64_t GetFileLastAccessed(const std::wstring& path) const override;
    void SetFileContent(const std::wstring& path, const std::wstring& content) override;
    std::wstring GetFileContent(const std::wstring& path) const override;
    void SetOverrideConfigUrlInfo(
        const std::wstring& url, const std::wstring& preOverrideUrl, bool attemptedCacheMigration) override;
    Base::QelValue::Dict GetOverrideConfigUrlInfo(const std::wstring& url) const override;
    // Returns false when the file cannot be written, for example because its directory does not
    // exist.
    bool Save() override;

    // Entry keys: "app_" + SHA-256 of the text; "app_" + HashString of the
    // text; "file_" + SHA-256 of the path; "asset_" + HashString of
    // a + "_" + b; HashString of a + "_" + b; "patch_" + a.
    static std::wstring MakeAppKey(const std::wstring& url);
    static std::wstring MakeAppIdKey(const std::wstring& appId);
    static std::wstring MakeFileKey(const std::wstring& path);
    // The hash covers the joined text, so two empty parts still hash "_".
    static std::wstring MakeAssetKey(const std::wstring& a, const std::wstring& b);
    // The hash covers a alone, and "_" and b follow as plain text: "a" and "b.c" give the decimal
    // hash of "a" followed by "_b.c".
    static std::wstring MakeResolutionKey(const std::wstring& a, const std::wstring& b);
    static std::wstring MakePatchKey(const std::wstring& a);

private:
    void Load();
    void KeepCorruptFileAside();
    void SetInFamily(const std::wstring& family, const std::wstring& key, Base::QelValue value);
    void RemoveFromFamily(const std::wstring& family, const std::wstring& key);
    std::wstring GetStringInFamily(const std::wstring& family, const std::wstring& key) const;
    // Returns a pointer so that null can tell a missing text from an empty one. Use it before the
    // document changes again.
    const std::wstring* FindStringInFamily(const std::wstring& family, const std::wstring& key) const;
    const Base::QelValue* FindInFamily(const std::wstring& family, const std::wstring& key) const;
    bool CheckPrefKey(const PrefKey& key) const;

    std::shared_ptr<IFileSystem> fileSystem_;
    // The whole document, with keys this class does not know and values of an unexpected type, so
    // that Save writes them back unchanged.
    Base::QelValue::Dict root_;
    Base::FilePath filePath_;
    // Guards the document, its file path and every read and write of the file.
    mutable std::recursive_mutex mutex_;
    // Each preference with its default, whose type is the one SetPref and GetPrefOrDefault compare
    // against. "osProtocolRegistrations" is in here from construction on.
    std::map<PrefKey, Base::QelValue> registeredPrefs_;
};

}  // namespace QEL::Models
