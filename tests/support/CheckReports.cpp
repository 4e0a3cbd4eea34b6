/*
 * Gathers fatal records of the default logger through an easylogging++ dispatch callback. The
 * library creates the Collector itself from its type, so records pass through the file-wide
 * g_reports, guarded by g_mutex, rather than through the CheckReports object. The constructor
 * empties that list, silences the console and then installs the callback; the destructor undoes
 * the last two in reverse.
 */
#include "CheckReports.h"

#include <easylogging++.h>

#include <mutex>

namespace TestSupport {
namespace {

constexpr const char* kCallbackId = "TestSupport::CheckReports";

std::mutex g_mutex;
std::vector<CheckReport> g_reports;

class Collector : public el::LogDispatchCallback {
protected:
    void handle(const el::LogDispatchData* data) override
    {
        const el::LogMessage* message = data->logMessage();
        if (message->level() != el::Level::Fatal || message->logger()->id() != el::base::consts::kDefaultLoggerId) {
            return;
        }
        std::lock_guard<std::mutex> lock(g_mutex);
        g_reports.push_back(
            CheckReport{message->message(), message->file(), static_cast<int>(message->line()), message->func()});
    }
};

void ShowFatalRecords(bool shown)
{
    el::Logger* logger = el::Loggers::getLogger(el::base::consts::kDefaultLoggerId);
    logger->configurations()->set(el::Level::Fatal, el::ConfigurationType::ToStandardOutput, shown ? "true" : "false");
    // Setting the configuration alone does not change the logger's behaviour; reconfigure applies
    // it.
    logger->reconfigure();
}

}  // namespace

CheckReports::CheckReports()
    : m_shown(el::Loggers::getLogger(el::base::consts::kDefaultLoggerId)
                  ->typedConfigurations()
                  ->toStandardOutput(el::Level::Fatal))
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_reports.clear();
    }
    ShowFatalRecords(false);
    el::Helpers::installLogDispatchCallback<Collector>(kCallbackId);
}

CheckReports::~CheckReports()
{
    el::Helpers::uninstallLogDispatchCallback<Collector>(kCallbackId);
    ShowFatalRecords(m_shown);
}

std::vector<CheckReport> CheckReports::Reports() const
{
    // Returns a copy made under the lock, so the caller can walk it while other threads log.
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_reports;
}

std::vector<std::string> CheckReports::Messages() const
{
    std::vector<std::string> messages;
    // Reports takes the lock itself; holding g_mutex here as well would deadlock, as std::mutex is
    // not recursive.
    for (const CheckReport& report : Reports()) {
        messages.push_back(report.message);
    }
    return messages;
}

}  // namespace TestSupport
