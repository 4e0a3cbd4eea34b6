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
//
// Only the program's own text shapes a record's lines: string literals,
// numbers, values of the types marked kWrittenAsIs and OwnLines are written
// as they are, OutsideValue cut beyond kMaxOutsideTextBytes; any other part (text held in a string, a character, a
// value of another type written through its stream operator) is written as OutsideText: cut beyond kMaxOutsideTextBytes
// and its control characters, backslashes and bytes that are not UTF-8 escaped, so text from outside cannot start a
// line of its own, reorder what is shown around it, pass for an escape, write bytes that are not UTF-8 or make a record
// of a megabyte.

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace Log {

inline constexpr const char* kQelLoggerId = "qel.log";

enum class Severity { INFO, WARNING, ERROR, DEBUG, FATAL };

// UTF-8 form of wide text for the log; characters that are not Unicode
// scalar values become U+FFFD, so logging never fails on bad text.
std::string WideToLogText(std::wstring_view text);

// The text with its control characters written as escapes: "\n", "\r",
// "\xHH" for the other C0 characters and DEL, "\u00HH" for the C1
// characters, "\uHHHH" for the line and paragraph separators (U+2028,
// U+2029) and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069). A backslash is written "\\", so that no
// text can pass for an escape, and each byte that is not part of well-formed
// UTF-8 (a stray continuation byte, a sequence cut short, an overlong form,
// a surrogate, a byte above F4) as "\xHH". A tab, which cannot start a line,
// stays as it is, and so does every other character.
std::string EscapeControlCharacters(std::string_view text);

// The most bytes of one outside text that a record keeps, counted in the
// text's own bytes before escaping (escaped, they take at most four times
// as many).
inline constexpr std::size_t kMaxOutsideTextBytes = 4096;

// Outside text as a record writes it: beyond kMaxOutsideTextBytes cut where
// it splits no character (a byte that is not UTF-8 stands alone) and
// followed by "[...cut: <N> bytes in all]", then escaped as
// EscapeControlCharacters does.
std::string OutsideText(std::string_view text);
std::string OutsideText(std::wstring_view text);

// Outside text on one line of a window a person reads (the error box): cut
// and escaped as OutsideText, except that a backslash stays as it is, so
// that a path or an address shows as given.
std::string OneLineText(std::wstring_view text);

// Whether values of a type are written to the log as they are: the header of
// a type whose stream operator writes only the program's own structure, with
// any outside text in it escaped (JSON, for example), says so.
template <typename T>
inline constexpr bool kWrittenAsIs = false;

// A value of a type written as it is that a sender outside chose whole (a
// bus message read as a dictionary): written as it is, lines included, and
// cut beyond kMaxOutsideTextBytes as outside text is.
struct OutsideValue {
    template <typename T>
    explicit OutsideValue(const T& value)
    {
        static_assert(kWrittenAsIs<T>);
        std::ostringstream written;
        written << value;
        text = written.str();
    }
    std::string text;
};

// Text of several lines that the program composed itself (a message with its
// details, an assertion report): its line breaks are written as they are,
// its other control characters escaped.
struct OwnLines {
    explicit OwnLines(std::string_view text) : text(text) { }
    explicit OwnLines(std::wstring_view text) : text(WideToLogText(text)) { }
    std::string text;
};

class LogRecord {
public:
    LogRecord(Severity severity, std::string_view category);
    ~LogRecord();

    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;

    template <typename T>
    LogRecord& operator<<(const T& value)
    {
        if (!m_enabled) {
            return *this;
        }
        if constexpr (std::is_same_v<T, OwnLines>) {
            AppendOwnLines(value.text);
        } else if constexpr (std::is_same_v<T, OutsideValue>) {
            AppendStructure(value.text);
        } else if constexpr (std::is_array_v<T>) {
            // A string literal.
            static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char> ||
                std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, wchar_t>);
            AppendOwnText(value);
        } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, wchar_t>) {
            AppendText(std::basic_string_view<T>(&value, 1));
        } else if constexpr (std::is_pointer_v<T> &&
            (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char> ||
                std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t>)) {
            if (value != nullptr) {
                AppendText(std::basic_string_view<std::remove_cv_t<std::remove_pointer_t<T>>>(value));
            }
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            AppendText(std::string_view(value));
        } else if constexpr (std::is_convertible_v<const T&, std::wstring_view>) {
            AppendText(std::wstring_view(value));
        } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> ||
            std::is_null_pointer_v<T> || kWrittenAsIs<T>) {
            m_stream << value;
        } else {
            std::ostringstream part;
            part << value;
            AppendText(std::string_view(part.str()));
        }
        return *this;
    }

    // Lets a call site stream manipulators such as std::hex.
    LogRecord& operator<<(std::ostream& (*manipulator)(std::ostream&));
    LogRecord& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

private:
    void AppendOwnText(std::string_view text);
    void AppendOwnText(std::wstring_view text);
    void AppendOwnLines(std::string_view text);
    // The text of an OutsideValue: as it is, cut as outside text is.
    void AppendStructure(std::string_view text);
    void AppendText(std::string_view text);
    void AppendText(std::wstring_view text);

    Severity m_severity;
    bool m_enabled;
    // Made while no logger existed, to be kept for it.
    bool m_early = false;
    std::ostringstream m_stream;
};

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
