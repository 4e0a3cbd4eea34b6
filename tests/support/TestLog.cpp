/*
 * Routes the process-wide logger "qel.log" into a file in the object's own temporary folder and
 * reads that file back. Lines() splits the raw text, Messages() strips the header from lines that
 * have one, and Count() searches those. Each query rereads the file, so it also sees records
 * written since the last one.
 */
#include "TestLog.h"

#include "FileText.h"

#include <easylogging++.h>
#include <unistd.h>

#include <regex>
#include <sstream>

namespace TestSupport {

TestLog::TestLog(bool debugMode)
{
    m_path = (m_folder.Path() / "qel.log").string();

    el::Helpers::installCustomFormatSpecifier(
        el::CustomFormatSpecifier("%process", [](const el::LogMessage*) { return std::to_string(getpid()); }));

    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::ToFile, "true");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    conf.setGlobally(el::ConfigurationType::Filename, m_path);
    conf.setGlobally(el::ConfigurationType::Format, kDefaultLineFormat);
    conf.setGlobally(el::ConfigurationType::SubsecondPrecision, "3");
    // A threshold of 0 flushes after each record, so Contents() finds it at once.
    conf.setGlobally(el::ConfigurationType::LogFlushThreshold, "0");
    conf.set(el::Level::Debug, el::ConfigurationType::Enabled, debugMode ? "true" : "false");
    el::Loggers::addFlag(el::LoggingFlag::MultiLoggerSupport);
    // Without this flag a FATAL record would abort the test process.
    el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog);
    el::Loggers::reconfigureLogger(el::Loggers::getLogger("qel.log", true), conf);
}

TestLog::~TestLog()
{
    // This runs before m_folder is destroyed, so the logger lets go of the file before its folder
    // is deleted.
    UnregisterQelLogger();
}

std::string TestLog::Contents() const
{
    return ReadFileText(m_path);
}

std::vector<std::string> TestLog::Lines() const
{
    std::vector<std::string> lines;
    std::istringstream in(Contents());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> TestLog::Messages() const
{
    // "24-03-05 10:20:30.123 | 42:43 | INFO | ready" yields "ready"; further lines of a multi-line
    // record have no header and are left out.
    static const std::regex header(R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d \| \d+:\d+ \| [A-Z]+ \| (.*)$)");
    std::vector<std::string> messages;
    for (const std::string& line : Lines()) {
        std::smatch match;
        if (std::regex_match(line, match, header)) {
            messages.push_back(match[1]);
        }
    }
    return messages;
}

int TestLog::Count(const std::string& text) const
{
    int count = 0;
    for (const std::string& message : Messages()) {
        count += message.find(text) != std::string::npos;
    }
    return count;
}

void UnregisterQelLogger()
{
    el::Loggers::unregisterLogger("qel.log");
}

}  // namespace TestSupport
