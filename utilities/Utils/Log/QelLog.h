#pragma once

// Records of the program log "qel.log".
//
//   QEL_LOG(INFO, "STARTUP") << "text " << 5 << path;
//
// writes one record whose message is the category, " | " and the streamed
// parts with nothing inserted between them. Wide text is stored as UTF-8.
// A record is handed to the logger when the statement ends; a record written
// before the logger "qel.log" is configured is dropped (unless early records
// are kept, see KeepEarlyRecords), and a DEBUG record is dropped without
// formatting its parts unless the logger enables DEBUG.

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace Log {

inline constexpr const char* kQelLoggerId = "qel.log";

enum class Severity { INFO, WARNING, ERROR, DEBUG, FATAL };

class LogRecord {
public:
    LogRecord(Severity severity, std::string_view category);
    ~LogRecord();

    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;

    LogRecord& operator<<(const wchar_t* text);
    LogRecord& operator<<(const std::wstring& text);
    LogRecord& operator<<(std::wstring_view text);
    LogRecord& operator<<(wchar_t c);

    template <typename T>
    LogRecord& operator<<(const T& value)
    {
        if (m_enabled) {
            m_stream << value;
        }
        return *this;
    }

    // Lets a call site stream manipulators such as std::hex.
    LogRecord& operator<<(std::ostream& (*manipulator)(std::ostream&));
    LogRecord& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

private:
    Severity m_severity;
    bool m_enabled;
    // Made while no logger existed, to be kept for it.
    bool m_early = false;
    std::ostringstream m_stream;
};

// UTF-8 form of wide text for the log; characters that are not Unicode
// scalar values become U+FFFD, so logging never fails on bad text.
std::string WideToLogText(std::wstring_view text);

// The line of a collaborator the program does not have yet: ERROR, category
// "GENERAL", "Not available: " and its name. The caller then takes the road
// of a missing or failed answer.
void NotAvailable(std::string_view name);

// Writes out every record handed to the logger so far, for a process about
// to end without running its destructors.
void Flush();

// From now on, records made while no logger "qel.log" exists are kept (the
// first kMaxEarlyRecords of them, any level) until WriteEarlyRecords.
inline constexpr size_t kMaxEarlyRecords = 1000;
void KeepEarlyRecords();
// Hands the kept records to the logger, once it is configured, in the order
// they were made, and stops keeping records; the logger drops those of a
// level it does not enable.
void WriteEarlyRecords();

}  // namespace Log

#define QEL_LOG(level, category) ::Log::LogRecord(::Log::Severity::level, (category))
