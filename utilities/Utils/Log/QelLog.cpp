#include "Utils/Log/QelLog.h"

#include <easylogging++.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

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

void Write(Severity severity, const std::string& text)
{
    switch (severity) {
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

// The records made before the logger existed, while they are kept.
struct EarlyRecords {
    // Guards keeping and records.
    std::mutex mutex;
    bool keeping = false;
    std::vector<std::pair<Severity, std::string>> records;
};

EarlyRecords& Early()
{
    static EarlyRecords early;
    return early;
}

bool KeepingEarlyRecords()
{
    EarlyRecords& early = Early();
    std::lock_guard lock(early.mutex);
    return early.keeping;
}

// False, leaving the text, when records are no longer kept: the logger has
// been configured since the record was made.
bool KeepEarlyRecord(Severity severity, std::string& text)
{
    EarlyRecords& early = Early();
    std::lock_guard lock(early.mutex);
    if (!early.keeping) {
        return false;
    }
    if (early.records.size() < kMaxEarlyRecords) {
        early.records.emplace_back(severity, std::move(text));
    }
    return true;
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

std::string EscapeControlCharacters(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            escaped += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // A C1 control character in UTF-8.
            escaped += {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 0xf]};
            ++i;
        } else {
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}

void NotAvailable(std::string_view name)
{
    QEL_LOG(ERROR, "GENERAL") << "Not available: " << name;
}

LogRecord::LogRecord(Severity severity, std::string_view category) : m_severity(severity), m_enabled(false)
{
    el::Logger* logger = el::Loggers::getLogger(kQelLoggerId, false);
    if (logger == nullptr) {
        m_early = KeepingEarlyRecords();
        m_enabled = m_early;
    } else {
        m_enabled = logger->typedConfigurations()->enabled(ToLibraryLevel(severity));
    }
    if (m_enabled) {
        m_stream << category << " | ";
    }
}

LogRecord::~LogRecord()
{
    if (!m_enabled) {
        return;
    }
    std::string text = std::move(m_stream).str();
    if (m_early && KeepEarlyRecord(m_severity, text)) {
        return;
    }
    Write(m_severity, text);
}

void LogRecord::AppendOwnText(std::string_view text)
{
    m_stream << text;
}

void LogRecord::AppendOwnText(std::wstring_view text)
{
    m_stream << WideToLogText(text);
}

void LogRecord::AppendOwnLines(std::string_view text)
{
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        m_stream << EscapeControlCharacters(text.substr(start, end - start));
        if (end < text.size()) {
            m_stream << '\n';
        }
        start = end + 1;
    }
}

void LogRecord::AppendText(std::string_view text)
{
    m_stream << EscapeControlCharacters(text);
}

void LogRecord::AppendText(std::wstring_view text)
{
    m_stream << EscapeControlCharacters(WideToLogText(text));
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

void KeepEarlyRecords()
{
    EarlyRecords& early = Early();
    std::lock_guard lock(early.mutex);
    early.keeping = true;
}

void WriteEarlyRecords()
{
    std::vector<std::pair<Severity, std::string>> records;
    {
        EarlyRecords& early = Early();
        std::lock_guard lock(early.mutex);
        early.keeping = false;
        records.swap(early.records);
    }
    for (const auto& [severity, text] : records) {
        Write(severity, text);
    }
}

}  // namespace Log
