/*
 * Loads the desktop-owner document at start-up and again on refresh, and answers questions about
 * what was read. ParseDesktopOwnerSettings and UpdateKeys both obtain the document through
 * TakeResolvedDos, which stores it and feeds the reader, and then pass its branches to the Parse
 * and Store methods. m_updateMutex covers such a whole pass, while m_fieldsMutex is held briefly
 * around field access, so getters do not wait for the retriever's run. Init has to come first,
 * since both passes work on the retriever and reader it sets.
 */
#include "DesktopOwnerSettings/DesktopOwnerSettingsConfig.h"

#include "Config/MasterConfig.h"
#include "DesktopOwnerSettings/DosReaderImpl.h"
#include "DesktopOwnerSettings/PoliciesContainerImpl.h"
#include "DesktopOwnerSettings/PolicyImpl.h"
#include "Shortcuts/AppSettingsManager.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

DesktopOwnerSettingsConfig::DesktopOwnerSettingsConfig() = default;

DesktopOwnerSettingsConfig::DesktopOwnerSettingsConfig(MasterConfig* masterConfig, DosUrlSource isDosUrlFromUserFile)
    : m_masterConfig(masterConfig), m_isDosUrlFromUserFile(std::move(isDosUrlFromUserFile))
{
}

DesktopOwnerSettingsConfig::~DesktopOwnerSettingsConfig() = default;

void DesktopOwnerSettingsConfig::Init(std::shared_ptr<AppSettingsManager> appSettingsManager,
    std::unique_ptr<DesktopOwnerSettings::IDosRetriever> retriever, Analytics::AnalyticsCollector* analyticsCollector)
{
    // The first lock keeps a parse or refresh out while the members are exchanged, the second the
    // getters. The order, update before fields, is the one the parse and the refresh use;
    // reversing it could deadlock with them.
    std::lock_guard update(m_updateMutex);
    std::lock_guard fields(m_fieldsMutex);
    QEL_ASSERT(!m_analyticsCollector);
    QEL_ASSERT(analyticsCollector);
    m_analyticsCollector = analyticsCollector;
    // The lambda is the factory through which a policy's name and dictionary become a PolicyImpl.
    auto policiesContainer =
        std::make_unique<App::PoliciesContainerImpl>([](const std::string& name, const Base::QelValue::Dict& policy) {
            return std::make_unique<App::PolicyImpl>(name, policy);
        });
    m_dosReader =
        std::make_unique<DesktopOwnerSettings::DosReaderImpl>(m_analyticsCollector, std::move(policiesContainer));
    m_appSettingsManager = std::move(appSettingsManager);
    m_pDosRetriever = std::move(retriever);
    // No run is started here: this is the document the retriever already holds, or an empty
    // dictionary when there is no retriever.
    m_resolvedDos = m_pDosRetriever ? m_pDosRetriever->GetDos() : Base::QelValue::Dict();
}

Base::QelValue::Dict DesktopOwnerSettingsConfig::GetResolvedDOS() const
{
    std::lock_guard lock(m_fieldsMutex);
    QEL_ASSERT(m_pDosRetriever);
    return m_resolvedDos;
}

// Called with m_updateMutex held and after the caller has checked the retriever, which is
// dereferenced here without a test. The reader is updated after the m_fieldsMutex block has ended,
// so getters do not wait for that work.
Base::QelValue::Dict DesktopOwnerSettingsConfig::TakeResolvedDos()
{
    Base::QelValue::Dict dos = m_pDosRetriever->GetDos();
    {
        std::lock_guard lock(m_fieldsMutex);
        m_resolvedDos = dos;
    }
    m_dosReader->UpdateDos(dos);
    return dos;
}

bool DesktopOwnerSettingsConfig::ParseDesktopOwnerSettings()
{
    std::lock_guard update(m_updateMutex);
    QEL_ASSERT(m_pDosRetriever);
    // Without a retriever the result is still true and the fields stay as they were.
    if (!m_pDosRetriever) {
        return true;
    }
    // This local copy has to outlive the branches below, because FindDict and FindList return
    // pointers into it.
    const Base::QelValue::Dict dos = TakeResolvedDos();
    {
        std::lock_guard lock(m_fieldsMutex);
        m_desktopOwnerFileExists = m_pDosRetriever->HasDos();
    }
    if (const Base::QelValue::Dict* whitelist = dos.FindDict(L"whitelist")) {
        StoreWhitelist(*whitelist);
    }
    if (const Base::QelValue::Dict* applicationSettings = dos.FindDict(L"applicationSettings")) {
        ParseApplicationSettings(*applicationSettings);
    }
    if (const Base::QelValue::List* services = dos.FindList(L"services")) {
        StoreServices(*services);
    }
    if (const Base::QelValue::Dict* desktopSettings = dos.FindDict(L"desktopSettings")) {
        ParseDesktopSettings(*desktopSettings);
    }
    if (const Base::QelValue::List* trustedLegacyApps = dos.FindList(L"trustedLegacyApps")) {
        ParseTrustedLegacyApps(*trustedLegacyApps);
    }
    // The flag can be derived only after StoreWhitelist has filled the map. UpdateKeys does not
    // touch it, so a start-up document with no client id leaves the checks off even if a refresh
    // brings some.
    std::lock_guard lock(m_fieldsMutex);
    m_isWhitelistEnabled = !m_whitelist.empty();
    return true;
}

void DesktopOwnerSettingsConfig::UpdateKeys()
{
    std::lock_guard update(m_updateMutex);
    if (!m_pDosRetriever) {
        QEL_LOG(ERROR, "VERBOSE") << "Failed to get Dos Retriever";
        return;
    }
    QEL_LOG(DEBUG, "INFO") << "Refreshing DOS keys";
    if (m_masterConfig) {
        // The URL is read from the configuration at each refresh, so a change made there takes
        // effect with the run below.
        m_pDosRetriever->SetDosUrl(m_masterConfig->GetDesktopOwnerSettings());
    }
    m_pDosRetriever->Run();
    // Has to follow Run, or the document of the previous run would be parsed again.
    const Base::QelValue::Dict dos = TakeResolvedDos();
    if (const Base::QelValue::Dict* desktopSettings = dos.FindDict(L"desktopSettings")) {
        ParseSelectedDesktopSettings(*desktopSettings);
    }
    if (const Base::QelValue::Dict* applicationSettings = dos.FindDict(L"applicationSettings")) {
        ParseApplicationSettings(*applicationSettings);
    }
    if (const Base::QelValue::Dict* whitelist = dos.FindDict(L"whitelist")) {
        StoreWhitelist(*whitelist);
    }
    if (const Base::QelValue::List* services = dos.FindList(L"services")) {
        StoreServices(*services);
    }
}

// Once set, m_applicationSettingsExist stays true. The settings manager is called with
// m_fieldsMutex released: a getter called from there would lock that mutex a second time on the
// same thread, which std::mutex does not allow.
void DesktopOwnerSettingsConfig::ParseApplicationSettings(const Base::QelValue::Dict& applicationSettings)
{
    {
        std::lock_guard lock(m_fieldsMutex);
        m_applicationSettingsExist = true;
        m_applicationSettings = applicationSettings;
    }
    if (m_appSettingsManager) {
        m_appSettingsManager->ParseApplicationSettings(applicationSettings);
    }
}

// The text and the parsed lists change under one lock, so no getter sees them half exchanged.
// ParseWhitelist relies on this lock and takes none itself.
void DesktopOwnerSettingsConfig::StoreWhitelist(const Base::QelValue::Dict& whitelist)
{
    std::lock_guard lock(m_fieldsMutex);
    m_whitelistJson = WriteJson(whitelist);
    ParseWhitelist(whitelist);
}

// The inner block has to end before ParseServices, which locks m_fieldsMutex itself.
void DesktopOwnerSettingsConfig::StoreServices(const Base::QelValue::List& services)
{
    {
        std::lock_guard lock(m_fieldsMutex);
        m_services = services;
    }
    ParseServices(services);
}

bool DesktopOwnerSettingsConfig::DesktopOwnerFileExists() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_desktopOwnerFileExists;
}

bool DesktopOwnerSettingsConfig::ApplicationSettingsExists() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_applicationSettingsExist;
}

Base::QelValue::Dict DesktopOwnerSettingsConfig::GetApplicationSettings() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_applicationSettings;
}

Base::QelValue::List DesktopOwnerSettingsConfig::GetServices() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_services;
}

// Answers the dictionary of the chosen environment or, when none was chosen, the whole branch,
// including an "environments" key if it has one.
Base::QelValue::Dict DesktopOwnerSettingsConfig::GetSystemApps() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_systemApps;
}

std::wstring DesktopOwnerSettingsConfig::GetWhitelistJson() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_whitelistJson;
}

std::vector<std::wstring> DesktopOwnerSettingsConfig::GetTrustedLegacyApps() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_trustedLegacyApps;
}

std::wstring DesktopOwnerSettingsConfig::GetDistributionEmail() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_distributionEmail;
}

std::wstring DesktopOwnerSettingsConfig::GetCorvaneProtocols() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_corvaneProtocols;
}

const DesktopOwnerSettings::DosReader* DesktopOwnerSettingsConfig::GetDosReader() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_dosReader ? m_dosReader.get() : &m_noDocumentReader;
}

bool DesktopOwnerSettingsConfig::AreServicesEnabled() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_enableServices;
}
