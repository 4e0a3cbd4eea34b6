#include "DesktopOwnerSettings/DosRetriever.h"

#include <string_view>

#include "Config/IMasterConfig.h"
#include "Config/IResourceFactory.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/AtomicFileWriter.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/FileSystem/IFileSystem.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/LoggedUrl.h"
#include "Utils/Network/UrlHelpers.h"
#include "Utils/Registry/IRegistry.h"

namespace DesktopOwnerSettings {

namespace {

constexpr char kLocalDosFileName[] = "registry_dos_local.json";
constexpr char kHashValueName[] = "dosRegistryVerification";
constexpr char kLastAccessedValueName[] = "dosLastAccessed";
constexpr std::chrono::milliseconds kLocalDosExpiry(2'678'400'000);
constexpr std::int64_t kDayMilliseconds = 86'400'000;
constexpr int kRequestTimeout = 10;
constexpr mode_t kLocalDosMode = 0644;

std::string HashText(const std::wstring& text)
{
    return std::to_string(HashString(text));
}

// The body of a GET of url; nothing when the request failed.
std::optional<std::wstring> Download(IResourceFactory& resourceFactory, const std::wstring& url)
{
    const std::shared_ptr<Utils::Network::HttpRequest> request = resourceFactory.CreateHttpRequest();
    request->SetTimeout(kRequestTimeout);
    std::wstring body;
    if (!request->Get(url, body)) {
        return std::nullopt;
    }
    return body;
}

}  // namespace

DosRetriever::DosRetriever(IResourceFactory* resourceFactory, const Base::FilePath& dataDirectory, Clock clock)
    : m_fileSystem(resourceFactory->CreateFileSystem()),
      m_registry(resourceFactory->GetRegistry()),
      m_dosUrl(resourceFactory->GetMasterConfig()->GetDesktopOwnerSettings()),
      m_overrideUrl(resourceFactory->GetMasterConfig()->GetOverrideEnvUrl()),
      m_localDosPath(dataDirectory.AppendASCII(kLocalDosFileName)),
      m_resourceFactory(resourceFactory),
      m_registryKey(Registry::HKCU, GetRegistryKeyPath(Settings)),
      m_clock(clock ? std::move(clock) : Clock(&Utils::Common::TimeUtils::GetCurrentTimeInMilliseconds))
{
    QEL_ASSERT(m_registry);
}

void DosRetriever::Run()
{
    if (m_dosUrl.empty()) {
        DeleteLocalDos();
        (void)m_registry->RemoveValue(m_registryKey, kHashValueName);
        m_hasDos = false;
        QEL_LOG(INFO, "VERBOSE") << "DesktopOwnerSettings url is empty.";
        return;
    }
    m_dos = RetrieveDos();
    ApplyOverridesIfNeeded(m_dos);
    QEL_LOG(INFO, "VERBOSE") << "DesktopOwnerSettings JSON:\n" << Base::QelValue(m_dos);
}

Base::QelValue::Dict DosRetriever::RetrieveDos()
{
    Base::QelValue::Dict dos;
    if (GetDesktopOwnerSettingsCloud(dos)) {
        QEL_LOG(INFO, "VERBOSE") << "Using Cloud DesktopOwnerSettings.";
        return dos;
    }
    if (GetDesktopOwnerSettingsLocal(dos)) {
        QEL_LOG(INFO, "VERBOSE") << "Using Local DesktopOwnerSettings.";
        return dos;
    }
    QEL_LOG(INFO, "VERBOSE") << "Could not retrieve DesktopOwnerSettings from url or Local Version.";
    m_hasDos = false;
    return {};
}

bool DosRetriever::GetDesktopOwnerSettingsCloud(Base::QelValue::Dict& dos)
{
    if (!Utils::Network::IsValidStandardUrl(m_dosUrl)) {
        QEL_LOG(ERROR, "VERBOSE") << "Desktop Owner Settings url: " << Utils::Network::UrlForLog(m_dosUrl)
                                  << "; is invalid";
        return false;
    }
    const std::optional<std::wstring> body = Download(*m_resourceFactory, m_dosUrl);
    if (!body) {
        return false;
    }
    util::ValueOrError<Base::QelValue::Dict> parsed = Base::ParseJsonDict(*body);
    if (parsed.has_error()) {
        QEL_LOG(INFO, "VERBOSE") << "Successfully retrieved DesktopOwnerSettings, but unable to parse DOS JSON: "
                                 << parsed.get_error();
        return false;
    }
    dos = std::move(parsed.get_value());
    CacheTimeLastAccessed(Now());
    const std::wstring contents = Base::WriteJson(Base::QelValue(dos), true);
    if (ShouldWrite(contents)) {
        QEL_LOG(INFO, "VERBOSE") << "Saving DesktopOwnerSettings locally.";
        SaveDesktopOwnerSettingsLocally(contents);
    }
    m_usingLocalDos = false;
    return true;
}

bool DosRetriever::GetDesktopOwnerSettingsLocal(Base::QelValue::Dict& dos)
{
    const std::optional<std::wstring> contents = ReadLocalDos();
    if (!contents) {
        return false;
    }
    if (!IsValid(*contents)) {
        QEL_LOG(ERROR, "VERBOSE") << "Local DesktopOwnerSettings has been modified.";
        return false;
    }
    std::chrono::milliseconds lastAccessed;
    if (!GetCachedTimeLastAccessed(&lastAccessed)) {
        QEL_LOG(ERROR, "VERBOSE") << "Invalid value of dosLastAccessed in registry.";
        return false;
    }
    const std::chrono::milliseconds elapsed = Now() - lastAccessed;
    if (elapsed >= kLocalDosExpiry) {
        QEL_LOG(INFO, "GENERAL") << "It has been " << elapsed.count() / kDayMilliseconds
                                 << " day(s) since Desktop Owner Settings were cached. The cached copy has expired.";
        return false;
    }
    util::ValueOrError<Base::QelValue::Dict> parsed = Base::ParseJsonDict(*contents);
    if (parsed.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << "Unable to parse local DesktopOwnerSettings JSON: " << parsed.get_error();
        return false;
    }
    dos = std::move(parsed.get_value());
    m_usingLocalDos = true;
    return true;
}

bool DosRetriever::ShouldWrite(const std::wstring& contents)
{
    if (!m_fileSystem->FileExists(m_localDosPath)) {
        return true;
    }
    const std::optional<std::wstring> localContents = ReadLocalDos();
    if (!localContents) {
        QEL_LOG(INFO, "VERBOSE") << "Couldn't read: " << m_localDosPath;
        return true;
    }
    const bool contentsValid = IsValid(contents);
    QEL_LOG(DEBUG, "INFO") << "IsValid(strContents): " << (contentsValid ? 1 : 0);
    // The copy is checked only when the new text matched the stored hash.
    const bool localValid = contentsValid && IsValid(*localContents);
    QEL_LOG(DEBUG, "INFO") << "IsValid(strLocalContent): " << (localValid ? 1 : 0);
    return !(contentsValid && localValid);
}

bool DosRetriever::SaveDesktopOwnerSettingsLocally(const std::wstring& contents)
{
    const util::VoidOrError written = Base::WriteFileAtomically(
        m_localDosPath, base::WideToUTF8(std::wstring_view(contents)), kLocalDosMode, Base::WriterLock::None);
    if (written.has_error()) {
        QEL_LOG(INFO, "VERBOSE") << "Failed to write " << kLocalDosFileName << " locally.";
        return false;
    }
    if (!SetRegistryHash(contents)) {
        QEL_LOG(INFO, "VERBOSE") << "Failed to set local desktop owner settings key.";
        return false;
    }
    return true;
}

bool DosRetriever::SetRegistryHash(const std::wstring& contents)
{
    const util::VoidOrError stored = m_registry->SetStringValue(m_registryKey, kHashValueName, HashText(contents));
    if (stored.has_error()) {
        QEL_LOG(INFO, "VERBOSE") << "Failed to write hash of DOS contents to registry: " << stored.get_error();
        return false;
    }
    return true;
}

bool DosRetriever::IsValid(const std::wstring& contents)
{
    const util::ValueOrError<std::string> stored = m_registry->GetStringValue(m_registryKey, kHashValueName);
    if (stored.has_error()) {
        QEL_LOG(INFO, "VERBOSE") << stored.get_error();
        return false;
    }
    return stored.get_value() == HashText(contents);
}

void DosRetriever::CacheTimeLastAccessed(std::chrono::milliseconds time)
{
    const util::VoidOrError stored =
        m_registry->SetStringValue(m_registryKey, kLastAccessedValueName, std::to_string(time.count()));
    if (stored.has_error()) {
        QEL_LOG(INFO, "VERBOSE") << "Failed to cache time DOS was last accessed: " << stored.get_error();
    }
}

bool DosRetriever::GetCachedTimeLastAccessed(std::chrono::milliseconds* time)
{
    const util::ValueOrError<std::string> stored = m_registry->GetStringValue(m_registryKey, kLastAccessedValueName);
    if (stored.has_error()) {
        QEL_LOG(INFO, "VERBOSE") << "Failed to read cache time DOS was last accessed: " << stored.get_error();
        return false;
    }
    std::int64_t milliseconds = 0;
    if (!Utils::Common::TimeUtils::ParseMilliseconds(stored.get_value(), milliseconds)) {
        return false;
    }
    *time = std::chrono::milliseconds(milliseconds);
    return true;
}

bool DosRetriever::DeleteLocalDos()
{
    if (!m_fileSystem->FileExists(m_localDosPath)) {
        return false;
    }
    const util::VoidOrError deleted = m_fileSystem->DeleteFile(m_localDosPath);
    if (deleted.has_error()) {
        QEL_LOG(ERROR, "DOS_RETRIEVER") << "Failed to remove the DOS local file '" << m_localDosPath
                                        << "': " << deleted.get_error();
        return false;
    }
    return true;
}

void DosRetriever::ApplyOverridesIfNeeded(Base::QelValue::Dict& dos)
{
    if (m_overrideUrl.empty()) {
        return;
    }
    const std::optional<std::wstring> body = Download(*m_resourceFactory, m_overrideUrl);
    if (!body) {
        QEL_LOG(ERROR, "VERBOSE") << "Unable to access environment override url:"
                                  << Utils::Network::UrlForLog(m_overrideUrl);
        return;
    }
    util::ValueOrError<Base::QelValue::Dict> parsed = Base::ParseJsonDict(*body);
    if (parsed.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << "Unable to parse Environment Override JSON: " << parsed.get_error();
        return;
    }
    m_overrideDos = std::move(parsed.get_value());

    const Base::QelValue* desktopSettingsValue = dos.Find(L"desktopSettings");
    if (desktopSettingsValue != nullptr && !desktopSettingsValue->is_dict()) {
        QEL_LOG(ERROR, "VERBOSE") << "Unexpected value type for desktopSettings:\n" << Base::QelValue(dos);
        return;
    }
    const Base::QelValue* systemAppsValue =
        desktopSettingsValue != nullptr ? desktopSettingsValue->GetDict().Find(L"systemApps") : nullptr;
    if (systemAppsValue != nullptr && !systemAppsValue->is_dict()) {
        QEL_LOG(ERROR, "VERBOSE") << "Unexpected value type for corvaneSystemApplications:\n" << *desktopSettingsValue;
        return;
    }
    Base::QelValue::Dict* systemApps = dos.EnsureDict(L"desktopSettings")->EnsureDict(L"systemApps");
    QEL_LOG(INFO, "VERBOSE") << "About to merge " << Base::QelValue(*systemApps);
    QEL_LOG(INFO, "VERBOSE") << "with " << Base::QelValue(m_overrideDos);
    systemApps->Merge(m_overrideDos);
}

std::optional<std::wstring> DosRetriever::ReadLocalDos()
{
    if (!m_fileSystem->FileExists(m_localDosPath)) {
        return std::nullopt;
    }
    // The file system reads one character per byte; the copy holds UTF-8.
    std::wstring bytes;
    if (!m_fileSystem->ReadFile(m_localDosPath, bytes)) {
        return std::nullopt;
    }
    const std::string utf8(bytes.begin(), bytes.end());
    return base::UTF8ToWide(std::string_view(utf8));
}

std::chrono::milliseconds DosRetriever::Now() const
{
    return std::chrono::milliseconds(m_clock());
}

}  // namespace DesktopOwnerSettings
