#include "Utils/Log/QelLog.h"

#include <easylogging++.h>

#include "Utils/Base/TextConversions.h"

namespace Log {
namespace {

el::Level ToLibraryLevel(Severity severity)
{
    switch (severity) {
    case Severity::INFO:
        return el::Level::Info;
    case Severity::WARNING:
        return el::Level::Warning;
    case Severity::ERROR:
        return el::Level::Error;
    case Severity::DEBUG:
        return el::Level::Debug;
    case Severity::FATAL:
        return el::Level::Fatal;
    }
    return el::Level::Info;
}

}  // namespace

std::string WideToLogText(std::wstring_view text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (wchar_t c : text) {
        const auto value = static_cast<uint32_t>(c);
        base::WriteUnicodeCharacter(base::IsValidCodepoint(value) ? value : base::kErrorCodePoint, &utf8);
    }
    return utf8;
}

void NotAvailable(std::string_view name)
{
    QEL_LOG(ERROR, "GENERAL") << "Not available: " << name;
}

LogRecord::LogRecord(Severity severity, std::string_view category) : m_severity(severity), m_enabled(false)
{
    el::Logger* logger = el::Loggers::getLogger(kQelLoggerId, false);
    if (logger == nullptr) {
        return;
    }
    m_enabled = logger->typedConfigurations()->enabled(ToLibraryLevel(severity));
    if (m_enabled) {
        m_stream << category << " | ";
    }
}

LogRecord::~LogRecord()
{
    if (!m_enabled) {
        return;
    }
    const std::string text = m_stream.str();
    switch (m_severity) {
    case Severity::INFO:
        CLOG(INFO, kQelLoggerId) << text;
        break;
    case Severity::WARNING:
        CLOG(WARNING, kQelLoggerId) << text;
        break;
    case Severity::ERROR:
        CLOG(ERROR, kQelLoggerId) << text;
        break;
    case Severity::DEBUG:
        CLOG(DEBUG, kQelLoggerId) << text;
        break;
    case Severity::FATAL:
        CLOG(FATAL, kQelLoggerId) << text;
        break;
    }
}

LogRecord& LogRecord::operator<<(const wchar_t* text)
{
    return *this << std::wstring_view(text == nullptr ? L"" : text);
}

LogRecord& LogRecord::operator<<(const std::wstring& text)
{
    return *this << std::wstring_view(text);
}

LogRecord& LogRecord::operator<<(std::wstring_view text)
{
    if (m_enabled) {
        m_stream << WideToLogText(text);
    }
    return *this;
}

LogRecord& LogRecord::operator<<(wchar_t c)
{
    return *this << std::wstring_view(&c, 1);
}

LogRecord& LogRecord::operator<<(std::ostream& (*manipulator)(std::ostream&))
{
    if (m_enabled) {
        m_stream << manipulator;
    }
    return *this;
}

LogRecord& LogRecord::operator<<(std::ios_base& (*manipulator)(std::ios_base&))
{
    if (m_enabled) {
        m_stream << manipulator;
    }
    return *this;
}

void Flush()
{
    el::Loggers::flushAll();
}

}  // namespace Log
