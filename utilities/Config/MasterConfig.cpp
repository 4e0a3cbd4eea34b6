/*
 * Implements a typed store on top of one map of std::any values. Apart from the one for the system
 * application map, the named setters reach Store through SetGlobalItem; getters of stored items
 * reach GetGlobalItemValue, which copies the item out under a shared lock or falls back to the
 * caller's default. Two network getters ask the command line first and consult the map only
 * without the switch.
 */
#include "Config/MasterConfig.h"

#include <mutex>
#include <optional>

#include "Utils/Base/CommandLine.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr wchar_t kDefaultAnalyticsUrl[] = L"https://analytics.corvane.com/desktop-analytics/";
constexpr wchar_t kDefaultAssetsUrl[] = L"https://cdn.corvane.com/release/";
constexpr wchar_t kDefaultWorkspaceAssetsUrl[] = L"https://workspace.corvane.com/release/";

// True while the process was started with "--enable-ssl-validation"; asked
// afresh on every call.
bool IsSslValidationEnabled()
{
    // Without a command line object the switch counts as absent, so the stored settings decide.
    const Base::CommandLine* commandLine = Base::CommandLine::ForCurrentProcess();
    if (!commandLine || !commandLine->HasSwitch(L"--enable-ssl-validation"))
        return false;
    QEL_LOG(WARNING, "QEL") << "SSL validation enabled via the --enable-ssl-validation command line switch";
    return true;
}

}  // namespace

bool MasterConfig::Store(const std::wstring& key, std::any value)
{
    std::unique_lock lock(m_mutex);
    auto [entry, inserted] = m_items.insert_or_assign(key, std::move(value));
    return inserted;
}

template <typename T>
bool MasterConfig::SetGlobalItem(const std::wstring& key, const T& value)
{
    // The copy into std::any is made before Store takes the lock, and the record is written after
    // Store has released it, so logging does not block other threads.
    const bool inserted = Store(key, std::any(value));
    QEL_LOG(INFO, "VERBOSE") << (inserted ? "Global Configuration Inserting:\t" : "Global Configuration Overwriting:\t")
                             << key << L" : " << value;
    return inserted;
}

template <typename T>
T MasterConfig::GetGlobalItemValue(const std::wstring& key, const T& defaultValue) const
{
    bool present = false;
    std::optional<T> stored;
    {
        std::shared_lock lock(m_mutex);
        auto found = m_items.find(key);
        present = found != m_items.end();
        if (present) {
            // any_cast compares exact types: an int 5 read as unsigned long gives null, and the
            // default is answered. The value is copied while locked, because a writer could
            // replace it as soon as the lock is gone.
            if (const T* value = std::any_cast<T>(&found->second))
                stored = *value;
        }
    }
    if (stored)
        return *std::move(stored);
    // Reached only on a fallback; a lookup that finds its item has returned above without a
    // record.
    QEL_LOG(INFO, "VERBOSE") << "Global Configuration key: " << key
                             << (present ? " type mismatch. Using default value." : " missing. Using default value.");
    return defaultValue;
}

// The template bodies live in this file, so other files can link only to the types listed here; a
// table row of a new type needs its own lines. There is no setter line for SystemAppInfoMap, which
// has SetSystemAppInfoItem.
template bool MasterConfig::SetGlobalItem<bool>(const std::wstring&, const bool&);
template bool MasterConfig::SetGlobalItem<std::wstring>(const std::wstring&, const std::wstring&);
template bool MasterConfig::SetGlobalItem<unsigned long>(const std::wstring&, const unsigned long&);
template bool MasterConfig::SetGlobalItem<int>(const std::wstring&, const int&);
template bool MasterConfig::SetGlobalItem<Base::QelValue::List>(const std::wstring&, const Base::QelValue::List&);
template bool MasterConfig::SetGlobalItem<unsigned int>(const std::wstring&, const unsigned int&);

template int MasterConfig::GetGlobalItemValue<int>(const std::wstring&, const int&) const;
template bool MasterConfig::GetGlobalItemValue<bool>(const std::wstring&, const bool&) const;
template unsigned long MasterConfig::GetGlobalItemValue<unsigned long>(const std::wstring&, const unsigned long&) const;
template std::wstring MasterConfig::GetGlobalItemValue<std::wstring>(const std::wstring&, const std::wstring&) const;
template SystemAppInfoMap MasterConfig::GetGlobalItemValue<SystemAppInfoMap>(
    const std::wstring&, const SystemAppInfoMap&) const;
template unsigned int MasterConfig::GetGlobalItemValue<unsigned int>(const std::wstring&, const unsigned int&) const;
template Base::QelValue::List MasterConfig::GetGlobalItemValue<Base::QelValue::List>(
    const std::wstring&, const Base::QelValue::List&) const;

void MasterConfig::Init()
{
    // Goes through the ordinary setters, so values stored earlier are overwritten: 5 log files set
    // before Init become 0.
    SetUnusedRuntimeExpirationInMinutes(0);
    SetMaxAppLogFiles(0);
    SetMaxAppLogFileSizeMB(0);
}

bool MasterConfig::HasItem(const std::wstring& key) const
{
    std::shared_lock lock(m_mutex);
    return m_items.count(key) != 0;
}

bool MasterConfig::GetAllowInvalidNetworkCertificates() const
{
    // The switch wins over a stored true and can only make the answer stricter.
    if (IsSslValidationEnabled())
        return false;
    return Get(MasterConfigKeys::kAllowInvalidNetworkCertificates);
}

bool MasterConfig::GetAllowHttpsToHttpNetworkRedirects() const
{
    if (IsSslValidationEnabled())
        return false;
    return Get(MasterConfigKeys::kAllowHttpsToHttpNetworkRedirects);
}

std::wstring MasterConfig::GetDefaultAnalyticsUrl() const
{
    return kDefaultAnalyticsUrl;
}

std::wstring MasterConfig::GetDefaultAssetsUrl() const
{
    return kDefaultAssetsUrl;
}

std::wstring MasterConfig::GetDefaultWorkspaceAssetsUrl() const
{
    return kDefaultWorkspaceAssetsUrl;
}

bool MasterConfig::SetSystemAppInfoItem(const SystemAppInfoMap& value)
{
    // Bypasses SetGlobalItem, which streams the value into the log, so the map's contents stay out
    // of it; a record is written only for a replacement.
    const bool inserted = Store(MasterConfigKeys::kCorvaneSystemApplications.name, std::any(value));
    if (!inserted)
        QEL_LOG(INFO, "VERBOSE") << "Global Configuration Overwriting:\t"
                                 << MasterConfigKeys::kCorvaneSystemApplications.name;
    return inserted;
}
