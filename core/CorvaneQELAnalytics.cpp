/*
 * Reports the start of the program and a recurring heartbeat through the analytics manager, and
 * supplies two path helpers. SendAnalyticsStartedEvent fills one event from the command line, the
 * configurations and the operating system, while StartPeriodicActions creates the timer whose
 * callback opens a heartbeat event. Both kinds of event are given m_analyticsManager as it is at
 * that moment. The timer belongs to this object, and its callback captures this.
 */
#include "CorvaneQEL.h"

#include "Analytics/ScopedAnalyticsEvent.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/CpuTypes.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/OsArchitecture.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PlatformPaths.h"

namespace {

constexpr std::int64_t kDefaultHeartbeatIntervalSeconds = 300;
constexpr char kCacheFileName[] = "cache.dat";

}  // namespace

std::shared_ptr<AnalyticsManagerInterface> CorvaneQEL::GetAnalyticsManager() const
{
    return m_analyticsManager;
}

void CorvaneQEL::SendAnalyticsStartedEvent()
{
    const CommandLineInfo& commandLine = *CommandLineInfo::Get();
    ScopedAnalyticsEvent event(L"started", m_analyticsManager.get());
    event.SetValue(L"commandLine", commandLine.GetCommandLine());
    event.SetValue(L"desktopOwnerSettings", m_desktopOwnerSettingsConfig.DesktopOwnerFileExists());
    event.SetValue(L"DosApplicationSettings", m_desktopOwnerSettingsConfig.ApplicationSettingsExists());
    event.SetValue(L"DosCorvaneProtocol", m_desktopOwnerSettingsConfig.GetCorvaneProtocols());
    event.SetValue(L"RegCorvaneProtocol", m_registryConfig.GetCorvaneProtocols());
    event.SetValue(L"qelInstallDirectory", m_masterConfig.GetQelInstallDirectory());
    event.SetValue(L"parentSource", commandLine.GetParentSource());
    event.SetValue(L"commandLineJson", commandLine.ConvertCommandlineToJson());
    event.SetValue(L"osType", UTF8ToWide(Utils::Environment::GetOSType()));
    event.SetValue(L"osName", UTF8ToWide(Utils::Environment::GetOSVersionPrettyNameOrRawVersion()));
    event.SetValue(L"osVersion", UTF8ToWide(Utils::Environment::GetOSVersion()));
    event.SetValue(
        L"qelArchitecture", UTF8ToWide(Base::CpuArchitectureToString(Base::GetCurrentProcessArchitecture())));
    // A failed lookup does not cost the event: the error is logged and the field reads Unknown.
    const util::ValueOrError<Base::CpuArchitecture> osArchitecture = Base::TryGetOsArchitecture();
    if (osArchitecture.has_error()) {
        QEL_LOG(WARNING, "QEL") << "Failed to obtain OS architecture: " << osArchitecture.get_error();
        event.SetValue(L"osArchitecture", L"Unknown");
    } else {
        event.SetValue(L"osArchitecture", UTF8ToWide(Base::CpuArchitectureToString(osArchitecture.get_value())));
    }
    // The flag is inverted: a run that found no cache at its start counts as a first install.
    event.SetValue(L"firstInstall", !m_cacheExistedAtStart);
}

bool CorvaneQEL::StartPeriodicActions()
{
    std::int64_t intervalSeconds = kDefaultHeartbeatIntervalSeconds;
    const CommandLineInfo& commandLine = *CommandLineInfo::Get();
    if (commandLine.HasAnalyticsHeartbeatIntervalSec()) {
        const int requested = commandLine.GetAnalyticsHeartbeatIntervalSec();
        // A bad value does not stop the heartbeat: 0 or -5 is logged and leaves the interval at
        // 300 seconds, while 1 is the smallest value accepted.
        if (requested < 1) {
            QEL_LOG(ERROR, "VERBOSE") << "Bad analytics heartbeat interval: " << requested << "; using default value";
        } else {
            intervalSeconds = requested;
        }
    }
    // Kept in a member because the unique pointer owns the timer; a second call would replace the
    // first timer.
    m_analyticsHeartbeatTimer = Timers::CreateRepeatingTimer(
        Base::TimeDelta::FromSeconds(intervalSeconds), [this](Timers::Timer* timer) { SendAnalyticsHeartbeat(timer); });
    if (!m_analyticsHeartbeatTimer) {
        QEL_LOG(ERROR, "VERBOSE") << "Failed to start analytics heartbeat timer";
        return false;
    }
    return true;
}

void CorvaneQEL::SendAnalyticsHeartbeat(Timers::Timer* timer)
{
    // Holds only if the member was assigned before the first tick and the timer has not been
    // replaced since.
    QEL_ASSERT(m_analyticsHeartbeatTimer.get() == timer);
    ScopedAnalyticsEvent heartbeat(L"heartbeat", m_analyticsManager.get());
}

Base::FilePath CorvaneQEL::GetCachePath()
{
    Base::FilePath dataFolder;
    // Without a data directory the result is a relative path, cache.dat in the current directory.
    if (!Paths::GetQelDataDirectoryPath(&dataFolder))
        return Base::FilePath(kCacheFileName);
    return dataFolder.Append(kCacheFileName);
}

std::wstring CorvaneQEL::PathToWideString(const Base::FilePath& path)
{
    // An empty path gives an empty string without asking AsWString.
    return path.empty() ? std::wstring() : path.AsWString();
}
