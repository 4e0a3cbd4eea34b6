/*
 * Loads an application's JSON manifest from its URL, or from a cached copy on disk when the fetch
 * fails, and reads it into fields that the getters return. Load has to come first, since it sets
 * the text, the document and the fields that the rest works on. Shortcut, app assets and runtime
 * assets are not copied into fields: their getters look them up in the shared document, which is
 * parsed again from m_json once its last owner has let go. A process-wide holder of the last
 * parsed text lets a second load of the same text share one document.
 */
#include "App/AppConfig.h"

#include <malloc.h>

#include <mutex>
#include <regex>

#include "App/AppManifestImpl.h"
#include "App/AppManifestLoaderImpl.h"
#include "App/AppUniqueLogIdProvider.h"
#include "App/ResourceFactory.h"
#include "Utils/Base/AtomicFileWriter.h"
#include "Utils/Base/FileEnumerator.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Common/Common.h"
#include "Utils/FileSystem/IFileSystem.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/UrlHelpers.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Process/ProcessUtils.h"

namespace {

using Dict = Base::QelValue::Dict;
using List = Base::QelValue::List;

constexpr const wchar_t kSeparator[] = L"_______________________________________________________________";
constexpr const wchar_t kUnreachable[] =
    L"Not able to reach the application manifest. Contact your local desktop administrator.";
// Used for the constructor's path, the named install directory and the search of the apps
// directory alike, so a copy written under one of them can be found by another.
constexpr const char kCachedConfigName[] = "config.json";
// Octal: the owner may read and write, everyone else may read.
constexpr mode_t kCachedConfigMode = 0644;
// A manifest of at least this many characters leaves blocks behind that the
// heap keeps unless asked to give them back.
constexpr std::size_t kLargeText = 256 * 1024;

// The last manifest text parsed in the process, with its document. A launch
// loads the same manifest twice (to look at it, then for the application):
// the second load of the same text shares the first one's text and document
// instead of parsing and holding them again. Only that one is kept, until the
// launch of the application that loaded it has ended.
class LastParsedManifest {
public:
    // The document of `*text` (UTF-8), read from `wide`, the same text;
    // `text` then shares the kept text when it is the same.
    util::ValueOrError<std::shared_ptr<const Dict>> Parse(
        std::shared_ptr<const std::string>& text, const std::wstring& wide)
    {
        {
            // The lock covers the comparison and, further down, the storing, but not the parse
            // between them. Two threads bringing the same new text may therefore both parse it,
            // and the one that stores last is kept.
            std::lock_guard lock(m_mutex);
            // Equal pointers settle the question without comparing characters. m_text is set and
            // reset together with m_document, so it can be dereferenced once m_document is not
            // null.
            if (m_document && (m_text == text || *m_text == *text)) {
                // The caller's pointer now names the kept string, so its own equal copy is freed
                // unless someone else holds it.
                text = m_text;
                return m_document;
            }
        }
        util::ValueOrError<Dict> parsed = Base::ParseJsonDict(wide);
        // A failed parse leaves the kept text and document as they were.
        if (parsed.has_error()) {
            return util::MakeError(parsed.get_error());
        }
        // Const, because several configs may read this one document at the same time.
        auto document = std::make_shared<const Dict>(std::move(parsed.get_value()));
        std::lock_guard lock(m_mutex);
        m_text = text;
        m_document = document;
        return document;
    }

    // Lets go of the kept text and document when `document` is the one kept.
    void Forget(const std::shared_ptr<const Dict>& document)
    {
        std::lock_guard lock(m_mutex);
        // A later load may have put another document here; that one then stays, since it belongs
        // to a different launch step.
        if (m_document == document) {
            m_document.reset();
            m_text.reset();
        }
    }

private:
    // Guards both pointers below, which change together.
    std::mutex m_mutex;
    std::shared_ptr<const std::string> m_text;
    std::shared_ptr<const Dict> m_document;
};

// The value `find` gives in the document, a second owner of the document;
// null when there is none.
template <typename Value, typename Find>
std::shared_ptr<const Value> PartOf(std::shared_ptr<const Dict> document, Find find)
{
    // The lookup has to run before the return statement moves the document pointer away.
    const Value* value = find(*document);
    if (value == nullptr) {
        return nullptr;
    }
    // This constructor makes a pointer that points at the part but counts as an owner of the whole
    // document, so the part stays valid for as long as the caller holds it.
    return std::shared_ptr<const Value>(std::move(document), value);
}

LastParsedManifest& LastParsed()
{
    // Created at the first call and shared by all configs of the process; the language makes this
    // first creation thread-safe.
    static LastParsedManifest lastParsed;
    return lastParsed;
}

// Reads the keys of one dictionary into fields, echoing each accepted value
// as "<label><value>". A key holding another JSON type than its field's is
// skipped when no failure text is given; otherwise the read answers false
// and the failure text becomes the error.
class KeyReader {
public:
    // `error` may stay null only for a reader whose calls give no failure text, because Refuse
    // writes through it when there is one.
    KeyReader(const Dict& dict, std::wstring prefix, std::wstring* error = nullptr)
        : m_dict(dict), m_prefix(std::move(prefix)), m_error(error)
    {
    }

    bool Text(const wchar_t* key, const std::wstring& label, std::wstring& field, const wchar_t* failure = nullptr)
    {
        const Base::QelValue* value = m_dict.Find(key);
        // A missing key is no error: the field keeps the value it had, which is how defaults
        // survive.
        if (value == nullptr) {
            return true;
        }
        const std::wstring* text = value->GetIfString();
        if (text == nullptr) {
            return Refuse(failure);
        }
        field = *text;
        Echo(label, *text);
        return true;
    }

    bool Flag(const wchar_t* key, const std::wstring& label, bool& field, const wchar_t* failure = nullptr)
    {
        const Base::QelValue* value = m_dict.Find(key);
        if (value == nullptr) {
            return true;
        }
        // The test below asks whether the key held a bool, not what it was, so an explicit false
        // is accepted and stored.
        const std::optional<bool> flag = value->GetIfBool();
        if (!flag) {
            return Refuse(failure);
        }
        field = *flag;
        Echo(label, *flag);
        return true;
    }

    // An object or an array, answered later from the document: `present`
    // tells that it was accepted. Echoed with a fixed text.
    template <typename Container>
    bool Shared(const wchar_t* key, const std::wstring& label, bool& present, const wchar_t* failure)
    {
        const Base::QelValue* value = m_dict.Find(key);
        if (value == nullptr) {
            return true;
        }
        if (Get<Container>(*value) == nullptr) {
            return Refuse(failure);
        }
        present = true;
        Echo(label, std::is_same_v<Container, Dict> ? "JSON Object" : "JSON Array", " that will be parsed later");
        return true;
    }

    template <typename... Value>
    void Echo(const std::wstring& label, const Value&... value) const
    {
        // With no values the fold writes just the prefix and the label, which is how
        // ParsePlatformIfExists prints its heading.
        Log::LogRecord record(Log::Severity::INFO, "VERBOSE");
        ((record << m_prefix << label) << ... << value);
    }

private:
    template <typename Container>
    static const Container* Get(const Base::QelValue& value)
    {
        // The branches return different pointer types, so the choice has to be made at compile
        // time.
        if constexpr (std::is_same_v<Container, Dict>) {
            return value.GetIfDict();
        } else {
            return value.GetIfList();
        }
    }

    bool Refuse(const wchar_t* failure)
    {
        if (failure == nullptr) {
            return true;
        }
        *m_error = failure;
        return false;
    }

    // Held by reference, so the dictionary must outlive the reader.
    const Dict& m_dict;
    const std::wstring m_prefix;
    std::wstring* const m_error;
};

}  // namespace

AppConfig::AppConfig(std::shared_ptr<IResourceFactory> resourceFactory, std::unique_ptr<App::AppManifestLoader> loader,
    WriteFileCallback writeFileCallback, const Base::FilePath& installDirectory, const QEL::AppConfigUrl& url,
    bool parseOverride)
    : m_resourceFactory(std::move(resourceFactory)),
      m_manifestLoader(std::move(loader)),
      m_WriteFileCallback(std::move(writeFileCallback)),
      m_appConfigUrl(url),
      m_parseOverride(parseOverride),
      m_cachedConfigPath(installDirectory.Append(kCachedConfigName))
{
    // SaveJSONToCache calls this without checking it, so an empty callback is caught here.
    QEL_ASSERT(m_WriteFileCallback);
    // Set before any load, so GetSupportProduct answers with the manifest URL when no manifest
    // could be read.
    m_supportInformation.product = m_appConfigUrl.GetUrl();
    Utils::Network::UrlComponents components;
    // A URL that does not parse leaves m_manifestHost as it was constructed.
    if (Utils::Network::ParseUrlComponents(m_appConfigUrl.GetUrl(), components)) {
        m_manifestHost = components.host;
    }
}

std::wstring AppConfig::LogPrefix() const
{
    return GetAppLogPrefix(m_appConfigUrl);
}

// Gets the text, parses it into the shared document, then reads the fields with ParseDict; a step
// that fails ends the load with false. A failed fetch alone does not: with a usable cached copy
// the answer is true although `error` still holds the unreachable text, so callers should go by
// the answer and not by an empty `error`.
bool AppConfig::Load(std::wstring& error, bool logJson)
{
    error.clear();
    const std::wstring url = m_appConfigUrl.GetUrl();
    QEL_LOG(INFO, "MANIFEST") << LogPrefix() << "Loading manifest from '" << url << "'";
    util::ValueOrError<App::AppManifestLoader::Data> data = Fetch();
    // The wide form is read once and dropped at the end of the load.
    std::wstring text;
    if (data.has_value()) {
        text = std::move(data.get_value().content);
        // UTF-8 is the form that CheckConfigForChanges compares and SaveJSONToCache writes.
        m_json = std::make_shared<const std::string>(base::WideToUTF8(text));
        m_fetchKind = data.get_value().connection;
    } else {
        m_loadError = L"Error: " + base::UTF8ToWide(data.get_error());
        error = kUnreachable;
        m_loadedFromUrl = false;
        // On success this fills both `text` and m_json, so the steps below run the same way for a
        // fetched and a cached manifest.
        if (!ReadCachedConfig(text)) {
            QEL_LOG(ERROR, "GENERAL") << LogPrefix() << "Failed to read the cached config file";
            return false;
        }
    }

    // Parse may replace m_json by the kept string of equal content, so the assignments that share
    // m_json have to come after it.
    util::ValueOrError<std::shared_ptr<const Dict>> manifest = LastParsed().Parse(m_json, text);
    if (manifest.has_error()) {
        error = L"Failed to parse manifest JSON: " + base::UTF8ToWide(manifest.get_error());
        return false;
    }
    const std::shared_ptr<const Dict> document = std::move(manifest.get_value());
    {
        // m_manifest owns the document until ReleaseLoadedText. m_document only watches it, so
        // that Document() can hand out the same object while anyone still holds it.
        std::lock_guard lock(m_documentMutex);
        m_manifest = document;
        m_document = document;
    }
    // Tells GetAppManifest that m_json is known to parse.
    m_manifestParsed = true;
    if (logJson) {
        if (m_loadedFromUrl) {
            QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "JSON from " << url << ":\n" << *document;
        } else {
            QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "JSON from cached config:\n" << *document;
        }
    }
    // The starting point for CheckConfigForChanges. Both pointers share one string until a change
    // is found.
    m_strLastRawJSON = m_json;
    // Measured here because the next line moves the text away.
    m_loadedLarge = text.size() >= kLargeText;
    // Kept for TakeAppConfigJson, which can then hand out the wide text without converting it
    // again.
    m_loadedText = std::move(text);
    std::wstring parseError;
    // A refusal here leaves the document and the texts in place, so GetAppManifest can still build
    // from them; fields read before the refused key keep their new values.
    if (!ParseDict(*document, parseError)) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << kSeparator;
        error = L"Failed to parse the app config - " + parseError;
        return false;
    }
    return true;
}

// Fetches the manifest again and compares it with the last text seen. On a change the new text
// becomes the one to compare with and goes to the cached file, while m_json, the document and the
// fields stay those of the load. A second call that fetches the same new text therefore answers
// false.
bool AppConfig::CheckConfigForChanges(std::wstring& newJson)
{
    QEL_ASSERT_REPORT_IF_FALSE(!m_strLastRawJSON->empty(), "!m_strLastRawJSON.empty()", "Assertion failure");
    util::ValueOrError<App::AppManifestLoader::Data> data = Fetch();
    // A failed fetch counts as unchanged; Fetch has already logged it.
    if (data.has_error()) {
        return false;
    }
    std::string text = base::WideToUTF8(data.get_value().content);
    // A plain text comparison: moved keys or added spaces count as a change even when the meaning
    // is the same.
    if (text == *m_strLastRawJSON) {
        return false;
    }
    m_strLastRawJSON = std::make_shared<const std::string>(std::move(text));
    newJson = std::move(data.get_value().content);
    // Saves from the member, because `text` was moved into it two steps above.
    SaveJSONToCache(*m_strLastRawJSON);
    return true;
}

util::ValueOrError<App::AppManifestLoader::Data> AppConfig::Fetch() const
{
    const std::wstring url = m_appConfigUrl.GetUrl();
    util::ValueOrError<App::AppManifestLoader::Data> data = m_manifestLoader->Load(GURL(base::StringPiece16(url)));
    if (data.has_error()) {
        QEL_LOG(ERROR, "MANIFEST") << LogPrefix() << "Failed to get app config from '" << url
                                   << "': " << data.get_error();
    }
    return data;
}

void AppConfig::SaveJSONToCache()
{
    // Writes the text of the last load, not a newer one that CheckConfigForChanges may have seen
    // since.
    SaveJSONToCache(*m_json);
}

void AppConfig::SaveJSONToCache(const std::string& json)
{
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "SaveJSONToCache: " << m_cachedConfigPath;
    const Base::FilePath directory = m_cachedConfigPath.DirName();
    // A directory that cannot be created is logged and the write is tried all the same. No failure
    // in this method reaches the caller.
    if (!Base::DirectoryExists(directory)) {
        const util::VoidOrError created = Base::CreateDirectory(directory);
        if (created.has_error()) {
            QEL_LOG(ERROR, "GENERAL") << LogPrefix()
                                      << "Failed to create cached config directory: " << created.get_error();
        }
    }
    const util::VoidOrError written = m_WriteFileCallback(m_cachedConfigPath, json);
    if (written.has_error()) {
        QEL_LOG(ERROR, "GENERAL") << LogPrefix() << "Failed to create cached config: " << written.get_error();
    }
}

bool AppConfig::ReadCachedConfig(std::wstring& text)
{
    const Base::FilePath path = GetPotentialCachedConfigPath();
    const std::shared_ptr<IFileSystem> fileSystem = m_resourceFactory->CreateFileSystem();
    // The path is empty when no directory matched and the object's own path lies outside the apps
    // directory.
    if (path.empty() || !fileSystem->FileExists(path)) {
        return false;
    }
    // The file system reads one character per byte; the file holds UTF-8.
    std::wstring bytes;
    fileSystem->ReadFile(path, bytes);
    // Each wide character holds one byte, so narrowing gives the file's bytes back. The two bytes
    // C3 A9 arrive as two characters and become the single character U+00E9 here.
    text = base::UTF8ToWide(std::string(bytes.begin(), bytes.end()));
    // Kept as the fetched text is: the UTF-8 of what was read.
    m_json = std::make_shared<const std::string>(base::WideToUTF8(text));
    // An empty text counts as a failed read, so the load stops here and not with a parse error.
    if (!m_json->empty()) {
        return true;
    }
    QEL_LOG(ERROR, "GENERAL") << LogPrefix() << "Failed to read the cached config";
    return false;
}

// Looks in the apps directory for a subdirectory whose name ends with the hash of this manifest's
// URL. The application's name comes from the manifest, which could not be fetched, so the search
// goes by the hash and accepts whatever stands before it. The first match in enumeration order
// wins; without one the object's own path is used, which may be empty.
Base::FilePath AppConfig::GetPotentialCachedConfigPath() const
{
    const Base::FilePath appsDirectory = Paths::GetAppsDirectoryPath();
    // The object's own copy counts only inside the apps directory: one made
    // without an install directory has no copy to fall back on.
    const Base::FilePath ownPath =
        appsDirectory.AppendRelativePart(m_cachedConfigPath, nullptr) ? m_cachedConfigPath : Base::FilePath();
    // A check that fails is logged and counts as no directory, so one unreadable entry does not
    // end the search.
    auto isDirectory = [this](const Base::FilePath& path) {
        const util::BoolOrError directory = Base::IsDirectory(path);
        if (directory.has_error()) {
            QEL_LOG(ERROR, "MANIFEST") << LogPrefix() << "Failed to check whether path: '" << path
                                       << "' is a directory: " << directory.get_error();
            return false;
        }
        return directory.get_value();
    };
    // Without an apps directory there is nothing to search.
    if (!isDirectory(appsDirectory)) {
        return ownPath;
    }
    // The whole name has to match. For a hash "abc", both "notes_abc" and "abc" match, while
    // "abc_old" does not.
    const std::wregex endsWithHash(L"^.*_?" + QEL::HashAppConfigUrlWide(m_appConfigUrl.GetUrl()) + L"$");
    Base::FileEnumerator entries(appsDirectory, false, Base::FileEnumerator::NAMES_ONLY);
    for (Base::FilePath entry = entries.Next(); !entry.empty(); entry = entries.Next()) {
        if (isDirectory(entry) && std::regex_match(entry.BaseName().AsWString(), endsWithHash)) {
            // The file itself may be missing from the directory; ReadCachedConfig checks for it.
            return entry.Append(kCachedConfigName);
        }
    }
    return ownPath;
}

// The order of the steps matters. DetermineRelativePathLegality sets m_rootUrl, which
// ParseTopLevelKeys needs for the splash screen image, and ParseManifestType sets m_isSnapshot,
// which decides the answer when the runtime is missing.
bool AppConfig::ParseDict(const Dict& manifest, std::wstring& error)
{
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << kSeparator;
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Attempting to parse app config from JSON";
    if (!m_supportInformation.ParseSupportInfoDict(manifest)) {
        error = L"Failed to read support information";
        return false;
    }
    DetermineRelativePathLegality(manifest);
    // "platform" wins: when a manifest has both blocks, "startup_app" is not read into the fields.
    if (const Dict* platform = manifest.FindDict(L"platform")) {
        ParseStartupOrPlatform(*platform, L"platform");
    } else if (const Dict* startupApp = manifest.FindDict(L"startup_app")) {
        ParseStartupOrPlatform(*startupApp, L"startup_app");
    }
    // Goes through the "platform" block a second time, for the values kept apart for platforms.
    ParsePlatformIfExists(manifest);
    ParseManifestType(manifest);
    if (const Dict* qel = manifest.FindDict(L"QEL")) {
        KeyReader(*qel, LogPrefix()).Text(L"qelFallbackUrl", L"\tQel Fallback URL : ", m_qelFallbackUrl);
    }

    const Dict* runtime = manifest.FindDict(L"runtime");
    if (runtime == nullptr) {
        error = L"Cannot find the runtime object";
        // A snapshot may do without a runtime. It then answers true although `error` is set, and
        // its top-level keys, such as services and shortcut, are left unread. Load ignores the
        // text when the answer is true.
        return m_isSnapshot;
    }
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "\truntime:";
    if (runtime->FindString(L"version") == nullptr) {
        error = L"Cannot find the version property inside the runtime object";
        // The same exception as above: a snapshot without a version skips the rest of the runtime
        // block as well as the top-level keys.
        return m_isSnapshot;
    }
    if (!ParseRuntime(*runtime, error) || !ParseTopLevelKeys(manifest, error)) {
        return false;
    }
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Successfully parsed APP Config JSON keys/values";
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << kSeparator;
    return true;
}

bool AppConfig::ParseRuntime(const Dict& runtime, std::wstring& error)
{
    KeyReader keys(runtime, LogPrefix(), &error);
    // No failure text is needed, because ParseDict has already made sure that a version string is
    // there.
    keys.Text(L"version", L"\t\tversion : ", m_runtimeVersion);
    if (!keys.Text(L"fallbackVersion", L"\t\tfallbackVersion : ", m_runtimeFallbackVersion,
            L"Failed to read the runtime fallback version") ||
        !keys.Text(L"arguments", L"\t\targuments : ", m_runtimeArguments, L"Failed to read the runtime arguments")) {
        return false;
    }
    // Bounded as read, before the application appends its own switches.
    Utils::Process::BoundArgumentsText(&m_runtimeArguments);
    // The chain stops at the first key that is refused, so `error` names that key and the ones
    // after it keep their earlier values.
    return keys.Shared<List>(
               L"assets", L"\t\tassets : ", m_hasRuntimeAssets, L"Failed to read the runtime assets object") &&
        keys.Flag(L"forceLatest", L"\t\tforceLatest : ", m_forceLatest, L"Failed to read forceLatest") &&
        keys.Flag(L"enableCacheMigration", L"\t\tenableCacheMigration : ", m_enableCacheMigration,
            L"Failed to read enableCacheMigration") &&
        keys.Text(L"futureVersion", L"\t\tfutureVersion : ", m_runtimeFutureVersion, L"Failed to read futureVersion");
}

// Keys read with a failure text end the load when they hold the wrong type. The splash download,
// banner, certification, directory settings and asset removal flags are read without one, so a
// wrong type there leaves the field as it was.
bool AppConfig::ParseTopLevelKeys(const Dict& manifest, std::wstring& error)
{
    KeyReader keys(manifest, LogPrefix(), &error);
    if (!keys.Shared<Dict>(L"shortcut", L"\tshortcut : ", m_hasShortcut, L"Failed to read the shortcut object") ||
        !keys.Shared<List>(L"appAssets", L"\tappAssets : ", m_hasAppAssets, L"Failed to read the appAssets object")) {
        return false;
    }
    // Read into a local first, since the field holds the full URL and not the text as written.
    std::wstring splashScreenImage;
    if (!keys.Text(L"splashScreenImage", L"\tsplashScreenImage : ", splashScreenImage,
            L"Failed to read the splash screen image URL")) {
        return false;
    }
    // A missing key leaves the local empty, and an empty path comes back unchanged.
    m_splashScreenImage = TransformRelativePathToFull(splashScreenImage);
    keys.Flag(L"splashScreenForceDownload", L"\tforceSplashScreenDownload: ", m_splashScreenForceDownload);
    keys.Flag(L"displayCertifiedInstallBanner", L"\tcertifiedAppDialogImage : ", m_displayCertifiedInstallBanner);
    keys.Flag(L"optIntoCorvaneCertification", L"\toptIntoCorvaneCertification : ", m_optIntoCertification);
    keys.Flag(L"enableAppDirectorySettings", L"\tenableAppDirectorySettings : ", m_enableAppDirectorySettings);
    keys.Flag(L"deleteRemovedAssets", L"\tdeleteRemovedAssets : ", m_deleteRemovedAssets);

    if (const Base::QelValue* services = manifest.Find(L"services")) {
        // Something other than a list refuses the manifest, while a bad entry inside the list is
        // merely skipped by ParseServices.
        if (!services->is_list()) {
            error = L"Failed to read services";
            return false;
        }
        ParseServices(services->GetList());
    }
    // The key leads to a warning only; its value is not read into a field.
    if (manifest.contains(L"assetsUrl")) {
        QEL_LOG(WARNING, "VERBOSE") << LogPrefix()
                                    << "\tSetting assetsUrl through app config is deprecated. Use either the desktop "
                                       "owner settings or the registry.";
    }
    if (!keys.Text(
            L"runtimeAssetsUrl", L"\truntimeAssetsUrl : ", m_runtimeAssetsUrl, L"Failed to read runtimeAssetsUrl") ||
        !keys.Text(L"DesktopOwnerSettings", L"\tDesktopOwnerSettings : ", m_desktopOwnerSettings,
            L"Failed to read DesktopOwnerSettings")) {
        return false;
    }
    if (manifest.contains(L"qelVersion")) {
        QEL_LOG(WARNING, "VERBOSE") << LogPrefix() << "App Config \"qelVersion\" has been deprecated.";
    }
    if (!keys.Flag(
            L"offlineAccess", L"\tofflineAccess : ", m_offlineAccess, L"Failed to read the offlineAccess flag")) {
        return false;
    }
    if (const Base::QelValue* domains = manifest.Find(L"registerProtocolHandlerForDomains")) {
        const wchar_t* failure = L"Failed to read the registerProtocolHandlerForDomains flag";
        if (!domains->is_list()) {
            error = failure;
            return false;
        }
        for (const Base::QelValue& domain : domains->GetList()) {
            const std::wstring* text = domain.GetIfString();
            // One entry that is not a string refuses the whole manifest, even though the entries
            // before it are already in the set.
            if (text == nullptr) {
                error = failure;
                return false;
            }
            // Empty names are dropped, and a repeated name is held once because the target is a
            // set.
            if (!text->empty()) {
                m_registerProtocolHandlerForDomains.insert(*text);
            }
        }
    }
    // Without this choice at construction the manifest is not searched for an override.
    if (m_parseOverride) {
        m_overrideConfigUrl.Parse(manifest, m_appConfigUrl.GetUrl());
    }
    // Cleared first, so loading again from a manifest without extensions leaves none of the
    // earlier ones.
    m_extensions.clear();
    if (const List* extensions = manifest.FindList(L"extensions")) {
        m_extensions = *extensions;
        keys.Echo(L"\textensions : ", Base::WriteJson(*extensions));
    }
    return true;
}

// Appends the valid entries to m_services in manifest order. A bad entry is logged and skipped, so
// it does not keep the others from being used.
void AppConfig::ParseServices(const List& services)
{
    using Options = Base::ValueDictStencil::Options;
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "\tservices (to be loaded):";
    for (const Base::QelValue& entry : services) {
        const Dict* service = entry.GetIfDict();
        if (service == nullptr) {
            QEL_LOG(ERROR, "VERBOSE") << LogPrefix()
                                      << "\tValidation failed: Type mismatch for service: Expected 'dictionary', got '"
                                      << Base::QelValue::GetTypeName(entry.type()) << "'";
            continue;
        }
        // Only "name" is needed. The other keys may be missing or null, but a value of another
        // type fails the validation and drops the entry.
        Base::ValueDictStencil stencil;
        stencil.RequireString(L"name", Options().MustExist())
            .RequireBool(L"mandatory", Options().MayBeMissing().CanBeNull())
            .RequireBool(L"relaunchOnClose", Options().MayBeMissing().CanBeNull())
            .RequireString(L"manifestUrl", Options().MayBeMissing().CanBeNull())
            .For(*service);
        if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
            QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "\tValidation failed: " << valid.get_error()
                                      << " in the service object: " << Base::WriteJson(*service);
            continue;
        }
        ServiceInfo info;
        info.name = stencil.GetString(L"name");
        // The condition asks whether a value was given, so an explicit false is stored as well;
        // without a value ServiceInfo keeps its default.
        if (const std::optional<bool> mandatory = stencil.MaybeBool(L"mandatory")) {
            info.mandatory = *mandatory;
            QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "\t\tmandatory: " << info.mandatory;
        }
        if (const std::optional<bool> relaunch = stencil.MaybeBool(L"relaunchOnClose")) {
            info.relaunchOnClose = *relaunch;
            QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "\t\trelaunchOnClose: " << info.relaunchOnClose;
        }
        if (const std::optional<std::wstring> manifestUrl = stencil.MaybeString(L"manifestUrl")) {
            info.manifestUrl = *manifestUrl;
            QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "\t\tmanifestUrl: " << info.manifestUrl;
        }
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "\t\tname: " << info.name << "; mandatory: " << info.mandatory
                                 << "; relaunchOnClose: " << info.relaunchOnClose
                                 << "; manifestUrl: " << info.manifestUrl;
        m_services.push_back(std::move(info));
    }
}

// Settles m_rootUrl, the base for relative paths: the "rootUrl" key when there is one, otherwise
// the folder of the manifest's own URL. It ends up either a valid URL or empty.
void AppConfig::DetermineRelativePathLegality(const Dict& manifest)
{
    std::wstring sourceNote;
    if (const std::wstring* rootUrl = manifest.FindString(L"rootUrl")) {
        m_rootUrl = *rootUrl;
        sourceNote = L"; Determined from app config rootUrl key.";
    } else {
        // The whole URL has to match in either case: no white space, and an ending such as
        // ".json", ".txt" or "~1.jso". A URL ending in ".json?x=1" does not match and so gives no
        // root. Static, so the pattern is compiled once.
        static const std::wregex manifestFile(
            L"\\S+(\\.txt|\\.json|~[0-9]+\\.jso)$", std::regex::ECMAScript | std::regex::icase);
        const std::wstring url = m_appConfigUrl.GetUrl();
        m_rootUrl.clear();
        if (!url.empty() && std::regex_match(url, manifestFile)) {
            const size_t slash = url.find_last_of(L"/\\");
            // Cuts the file name and the slash before it: "host/apps/app.json" becomes
            // "host/apps".
            m_rootUrl = slash == std::wstring::npos ? url : url.substr(0, slash);
        }
    }
    // The "rootUrl" key goes through the same check, so a bad value there turns relative paths
    // off; it does not fall back to the manifest's folder.
    if (Utils::Network::IsValidStandardUrl(m_rootUrl)) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "\t[-- Relative paths enabled. --]";
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "\trootUrl : " << m_rootUrl << sourceNote;
    } else {
        // TransformRelativePathToFull takes an empty root as the sign that relative paths are off.
        m_rootUrl.clear();
        QEL_LOG(INFO, "VERBOSE") << LogPrefix()
                                 << "\tRelative paths disabled as we're unable to determine a valid rootUrl";
    }
}

std::wstring AppConfig::TransformRelativePathToFull(const std::wstring& path) const
{
    // With no root a relative path is passed on as written, so the caller may still get one.
    if (path.empty() || m_rootUrl.empty() || Utils::Network::IsValidStandardUrl(path)) {
        return path;
    }
    const std::wstring full = Utils::Common::JoinPath(m_rootUrl, path, false);
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "\tTransformed relative path " << path << " into " << full;
    return full;
}

// Reads the keys that both kinds of block share. None of them has a failure text, so a wrong type
// here does not stop the load.
void AppConfig::ParseStartupOrPlatform(const Dict& block, const std::wstring& blockName)
{
    KeyReader keys(block, LogPrefix());
    const std::wstring label = L"\t" + blockName + L"'s ";
    keys.Text(L"uuid", label + L"UUID : ", m_uuid);
    keys.Text(L"url", label + L"URL : ", m_appUrl);
    // Goes into the same field after "url", so it wins when both keys are given.
    keys.Text(L"providerUrl", label + L"Provider URL : ", m_appUrl);
    // The condition tests the field and not whether the key was read. A valid name moves the
    // cached copy to the named install directory, so saves after this point no longer go to the
    // path the constructor chose.
    if (keys.Text(L"name", label + L"name : ", m_name); QEL::IsValidAppName(m_name)) {
        m_cachedConfigPath =
            QEL::GetNamedAppInstallDirectory(m_appConfigUrl.GetUrl(), m_name).Append(kCachedConfigName);
    }
    // Has to be read before "logManagement", because ParseLogManagement does nothing while logging
    // is off.
    keys.Flag(L"enableAppLogging", label + L"logging : ", m_enableAppLogging);
    if (const Dict* permissions = block.FindDict(L"permissions")) {
        m_permissions = *permissions;
        // Kept beside the dictionary so that an empty permissions object can be told from a
        // missing one.
        m_hasPermissions = true;
        keys.Echo(label + L"permissions : ", Base::WriteJson(*permissions));
    }
    keys.Text(L"reportErrorUrl", label + L"report-error: ", m_reportErrorUrl);
    keys.Flag(L"disableErrorReporting", label + L"disableErrorReporting: ", m_disableErrorReporting);
    if (const Dict* logManagement = block.FindDict(L"logManagement")) {
        ParseLogManagement(*logManagement);
    }
    keys.Text(L"minimumQELVersion", label + L"minimum QEL version: ", m_minimumQelVersion);
    keys.Flag(L"apiDiagnostics", L"\tapiDiagnostics : ", m_apiDiagnostics);
    keys.Text(
        L"securityPermissionsMoreInfoUrl", L"\tsecurityPermissionsMoreInfoUrl : ", m_securityPermissionsMoreInfoUrl);
}

void AppConfig::ParseLogManagement(const Dict& logManagement)
{
    if (!m_enableAppLogging) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix()
                                 << "Not parsing log management config because 'enableAppLogging' wasn't set to true";
        return;
    }
    KeyReader keys(logManagement, LogPrefix());
    keys.Flag(L"enabled", L"\tlog management enabled: ", m_logManagementEnabled);
    keys.Text(L"encryptionKey", L"\tapp log manager's encryption public key: ", m_logManagementEncryptionKey);
    if (logManagement.FindBool(L"enableLocalAppLogEncryption")) {
        // The encryption key is read just above for this test: local encryption is not turned on
        // without one. The URL below is read either way.
        if (m_logManagementEncryptionKey.empty()) {
            QEL_LOG(INFO, "VERBOSE") << LogPrefix()
                                     << "Not enabling local encryption because 'encryptionKey' wasn't set or is blank";
        } else {
            keys.Flag(L"enableLocalAppLogEncryption", L"\tapp log manager's local encryption enabled: ",
                m_enableLocalAppLogEncryption);
        }
    }
    keys.Text(L"url", L"\tapp log manager's URL: ", m_logManagementUrl);
}

void AppConfig::ParsePlatformIfExists(const Dict& manifest)
{
    const Dict* platform = manifest.FindDict(L"platform");
    if (platform == nullptr) {
        return;
    }
    // From here on GetEffectivePermissions and HasEffectivePermissions answer from the platform's
    // values.
    m_isPlatform = true;
    KeyReader keys(*platform, LogPrefix());
    keys.Echo(L"\tplatform: ");
    keys.Flag(L"defaultSnapshotHandler", L"\t\tdefaultSnapshotHandler : ", m_isDefaultSnapshotHandler);
    if (const Dict* permissions = platform->FindDict(L"permissions")) {
        m_platformPermissions = *permissions;
        m_hasPlatformPermissions = true;
        keys.Echo(L"\tplatform's permissions : ", Base::WriteJson(*permissions));
    }
}

void AppConfig::ParseManifestType(const Dict& manifest)
{
    const std::wstring* type = manifest.FindString(L"manifestType");
    // Compared exactly, so "Snapshot" is not a snapshot. The field is set in both cases, so each
    // load decides it anew.
    m_isSnapshot = type != nullptr && *type == L"snapshot";
}

// Gives the manifest's document, from memory while someone still owns it and otherwise by parsing
// m_json again. The caller shares in owning the result.
std::shared_ptr<const Dict> AppConfig::Document() const
{
    // Held during the parse too, so threads that ask at the same time wait and get one document
    // between them.
    std::lock_guard lock(m_documentMutex);
    if (std::shared_ptr<const Dict> document = m_document.lock()) {
        return document;
    }
    // The kept text parsed at load, so it parses again.
    util::ValueOrError<Dict> parsed = Base::ParseJsonDict(base::UTF8ToWide(*m_json));
    QEL_ASSERT(parsed.has_value());
    // Should the parse fail after all, an empty dictionary takes its place; lookups then find
    // nothing and PartOf gives null.
    auto document = std::make_shared<const Dict>(parsed.has_value() ? std::move(parsed.get_value()) : Dict());
    // Only watched, not owned: a document parsed again here goes away with its last caller, so the
    // memory given up by ReleaseLoadedText is not tied up again.
    m_document = document;
    return document;
}

std::unique_ptr<App::AppManifest> AppConfig::GetAppManifest() const
{
    // A text that did not parse at load gives its parse error again.
    if (!m_manifestParsed) {
        return App::AppManifestImpl::FromJSONString(base::UTF8ToWide(*m_json), WasFetchedSecurely());
    }
    // The temporary pointer from Document() keeps the dictionary alive until this call has
    // finished.
    return App::AppManifestImpl::FromDict(*Document(), WasFetchedSecurely());
}

bool AppConfig::WasFetchedSecurely() const
{
    // Tells of the last fetch that succeeded; loading from the cached copy does not change it.
    return m_fetchKind == App::AppManifestLoader::Secure;
}

QEL::AppConfigUrl AppConfig::GetAppConfigUrl() const
{
    return m_appConfigUrl;
}

std::wstring AppConfig::GetQelFallbackUrl() const
{
    return m_qelFallbackUrl;
}

std::wstring AppConfig::GetRuntimeVersion() const
{
    return m_runtimeVersion;
}

std::wstring AppConfig::GetRuntimeFallbackVersion() const
{
    return m_runtimeFallbackVersion;
}

std::wstring AppConfig::GetRuntimeFutureVersion() const
{
    return m_runtimeFutureVersion;
}

std::wstring AppConfig::GetRuntimeArguments() const
{
    return m_runtimeArguments;
}

std::shared_ptr<const List> AppConfig::GetRuntimeAssets() const
{
    // Answers before calling Document(), which might have to parse the whole text just to find
    // nothing.
    if (!m_hasRuntimeAssets) {
        return nullptr;
    }
    return PartOf<List>(Document(), [](const Dict& manifest) {
        const Dict* runtime = manifest.FindDict(L"runtime");
        return runtime == nullptr ? nullptr : runtime->FindList(L"assets");
    });
}

bool AppConfig::GetForceLatest() const
{
    return m_forceLatest;
}

bool AppConfig::GetEnableCacheMigration() const
{
    return m_enableCacheMigration;
}

std::shared_ptr<const Dict> AppConfig::GetShortcut() const
{
    if (!m_hasShortcut) {
        return nullptr;
    }
    // The result keeps the whole document in memory, not just the shortcut, for as long as it is
    // held.
    return PartOf<Dict>(Document(), [](const Dict& manifest) { return manifest.FindDict(L"shortcut"); });
}

std::shared_ptr<const List> AppConfig::GetAppAssets() const
{
    if (!m_hasAppAssets) {
        return nullptr;
    }
    return PartOf<List>(Document(), [](const Dict& manifest) { return manifest.FindList(L"appAssets"); });
}

std::vector<IAppConfig::ServiceInfo>& AppConfig::GetServices()
{
    // A reference to the list itself, so changes made by the caller stay in this object.
    return m_services;
}

std::wstring AppConfig::GetSplashScreenImage() const
{
    return m_splashScreenImage;
}

bool AppConfig::GetSplashScreenForceDownload() const
{
    return m_splashScreenForceDownload;
}

bool AppConfig::ShouldDisplayCertifiedInstallBanner() const
{
    // Opting into certification brings the banner up even when the banner's own flag is off.
    return m_optIntoCertification || m_displayCertifiedInstallBanner;
}

bool AppConfig::GetEnableAppDirectorySettings() const
{
    return m_enableAppDirectorySettings;
}

std::wstring AppConfig::GetRuntimeAssetsUrl() const
{
    return m_runtimeAssetsUrl;
}

std::wstring AppConfig::GetDesktopOwnerSettings() const
{
    return m_desktopOwnerSettings;
}

std::wstring AppConfig::GetUuid() const
{
    return m_uuid;
}

std::wstring AppConfig::GetAppUrl() const
{
    return m_appUrl;
}

std::wstring AppConfig::GetName() const
{
    return m_name;
}

std::wstring AppConfig::GetReportErrorUrl() const
{
    return m_reportErrorUrl;
}

bool AppConfig::GetDisableErrorReporting() const
{
    return m_disableErrorReporting;
}

bool AppConfig::GetEnableAppLogging() const
{
    return m_enableAppLogging;
}

const Dict& AppConfig::GetPermissions() const
{
    return m_permissions;
}

bool AppConfig::HasPermissions() const
{
    return m_hasPermissions;
}

Dict AppConfig::GetEffectivePermissions() const
{
    // A platform answers from the copy that ParsePlatformIfExists took, any other application from
    // its "startup_app" block.
    return m_isPlatform ? m_platformPermissions : m_permissions;
}

bool AppConfig::HasEffectivePermissions() const
{
    // Makes the same choice as GetEffectivePermissions, so the two answers belong to the same
    // block.
    return m_isPlatform ? m_hasPlatformPermissions : m_hasPermissions;
}

std::wstring AppConfig::GetSecurityPermissionsMoreInfoUrl() const
{
    return m_securityPermissionsMoreInfoUrl;
}

bool AppConfig::GetLogManagementEnabled() const
{
    return m_logManagementEnabled;
}

std::wstring AppConfig::GetLogManagementEncryptionKey() const
{
    return m_logManagementEncryptionKey;
}

bool AppConfig::GetEnableLocalAppLogEncryption() const
{
    return m_enableLocalAppLogEncryption;
}

std::wstring AppConfig::GetLogManagementUrl() const
{
    return m_logManagementUrl;
}

std::wstring AppConfig::GetMinimumQelVersion() const
{
    return m_minimumQelVersion;
}

std::wstring AppConfig::GetAppConfigUrlHost() const
{
    return m_manifestHost;
}

std::wstring AppConfig::GetAppConfigJson() const
{
    // Converts anew at each call, because the lasting copy is kept in UTF-8.
    return base::UTF8ToWide(*m_json);
}

std::wstring AppConfig::TakeAppConfigJson()
{
    std::optional<std::wstring> loaded;
    // The swap leaves m_loadedText without a value, so the loaded wide text is handed out once.
    // Later calls, and calls after ReleaseLoadedText, convert m_json.
    loaded.swap(m_loadedText);
    return loaded ? std::move(*loaded) : GetAppConfigJson();
}

// Gives up the wide text and this object's hold on the document. The getters go on working, since
// m_json stays and Document() can parse it again.
void AppConfig::ReleaseLoadedText()
{
    m_loadedText.reset();
    {
        // This mutex is taken before the one inside LastParsed(). Load keeps to that order by
        // calling Parse before it takes this one; taking them the other way round could deadlock.
        std::lock_guard lock(m_documentMutex);
        if (m_manifest) {
            // Comes before the reset, because Forget needs the pointer to tell whether the kept
            // document is this one.
            LastParsed().Forget(m_manifest);
            m_manifest.reset();
        }
    }
    if (m_loadedLarge) {
        // Cleared so that a second call does not trim again.
        m_loadedLarge = false;
        // Asks the C library to return free heap memory to the system. It comes last, after the
        // releases above have freed what they can.
        malloc_trim(0);
    }
}

std::wstring AppConfig::GetSupportCompany() const
{
    return m_supportInformation.company;
}

std::wstring AppConfig::GetSupportProduct() const
{
    return m_supportInformation.product;
}

std::wstring AppConfig::GetSupportEmail() const
{
    return m_supportInformation.email;
}

bool AppConfig::GetForwardErrorReports() const
{
    return m_supportInformation.forwardErrorReports;
}

bool AppConfig::GetEnableErrorReporting() const
{
    return m_supportInformation.enableErrorReporting;
}

bool AppConfig::IsDefaultSupportEmail() const
{
    return m_supportInformation.email == QEL::kDefaultSupportEmail;
}

std::wstring AppConfig::GetSupportMoreInfoUrl() const
{
    return m_supportInformation.moreInfoUrl;
}

bool AppConfig::HasOverrideConfigUrl() const
{
    return m_overrideConfigUrl.HasOverride();
}

std::wstring AppConfig::GetOverrideConfigUrl() const
{
    return m_overrideConfigUrl.GetUrl();
}

Base::FilePath AppConfig::GetOverrideAppDirectory() const
{
    return m_overrideConfigUrl.GetAppDirectory();
}

void AppConfig::SetOverriddenAppConfigUrl(const std::wstring& url)
{
    // Stored for the getter below; it does not change the URL this object loads from.
    m_overriddenAppConfigUrl = url;
}

std::wstring AppConfig::GetOverriddenAppConfigUrl() const
{
    return m_overriddenAppConfigUrl;
}

Base::FilePath AppConfig::GetCachedConfigPath() const
{
    // May differ before and after a load, since a valid name in the manifest moves the path.
    return m_cachedConfigPath;
}

bool AppConfig::GetOfflineAccess() const
{
    return m_offlineAccess;
}

bool AppConfig::WasManifestLoadedFromUrl() const
{
    // False once a load had to turn to the cached copy.
    return m_loadedFromUrl;
}

std::unordered_set<std::wstring> AppConfig::GetRegisterProtocolHandlerForDomains() const
{
    return m_registerProtocolHandlerForDomains;
}

bool AppConfig::IsPlatform() const
{
    return m_isPlatform;
}

bool AppConfig::IsSnapshot() const
{
    return m_isSnapshot;
}

bool AppConfig::IsDefaultSnapshotHandler() const
{
    return m_isDefaultSnapshotHandler;
}

bool AppConfig::GetApiDiagnostics() const
{
    return m_apiDiagnostics;
}

bool AppConfig::IsLocalhostManifest() const
{
    // An exact comparison, so a numeric loopback host does not count.
    return m_manifestHost == L"localhost";
}

bool AppConfig::GetDeleteRemovedAssets() const
{
    return m_deleteRemovedAssets;
}

std::wstring AppConfig::GetLoadError() const
{
    // The text of the last fetch that failed during a load, kept even when the cached copy then
    // served.
    return m_loadError;
}

Base::QelValue::List AppConfig::GetExtensions() const
{
    return m_extensions;
}

// Puts an AppConfig together with the program's own factory, loader and file writer. The
// constructor does not fetch the manifest, so the caller still has to call Load.
std::shared_ptr<AppConfig> CreateAppConfig(
    const Base::FilePath& installDirectory, const QEL::AppConfigUrl& url, bool parseOverride)
{
    // Becomes the write callback; SaveJSONToCache logs the error it may return.
    auto writeUtf8 = [](const Base::FilePath& path, const std::string& text) {
        return Base::WriteFileAtomically(path, text, kCachedConfigMode, Base::WriterLock::None);
    };
    return std::make_shared<AppConfig>(std::make_shared<ResourceFactory>(), App::AppManifestLoaderImpl::Create(),
        writeUtf8, installDirectory, url, parseOverride);
}
