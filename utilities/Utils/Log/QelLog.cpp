#include "Utils/Log/QelLog.h"

#include <easylogging++.h>

#include <algorithm>
#include <mutex>
#include <sstream>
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

void WriteRecord(Severity severity, const std::string& text)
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

// The logger's record stream keeps the capacity that its largest record
// grew it to (emptying it keeps the buffer): once a record beyond this size
// has been written, the stream is given a fresh buffer and the grown one is
// freed.
constexpr std::size_t kMaxKeptRecordBytes = 64 * 1024;

// A stream manipulator that gives a string stream a fresh buffer, freeing
// the one it had.
std::ostream& WithFreshBuffer(std::ostream& stream)
{
    if (auto* buffer = dynamic_cast<std::stringbuf*>(stream.rdbuf())) {
        std::stringbuf fresh;
        buffer->swap(fresh);
    }
    return stream;
}

// The library hands a writer's manipulators the logger's record stream,
// under the logger's lock; this writer dispatches nothing.
void GiveBackRecordBuffer(Severity severity)
{
    el::base::Writer(ToLibraryLevel(severity), __FILE__, __LINE__, ELPP_FUNC, el::base::DispatchAction::None)
            .construct(1, kQelLoggerId)
        << &WithFreshBuffer;
}

void Write(Severity severity, const std::string& text)
{
    WriteRecord(severity, text);
    if (text.size() > kMaxKeptRecordBytes) {
        GiveBackRecordBuffer(severity);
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

// The character whose UTF-8 form begins at text[at] and the bytes it takes;
// a byte that begins no well-formed sequence stands alone: not well formed,
// its value the byte's.
struct Sequence {
    uint32_t character = 0;
    std::size_t length = 1;
    bool wellFormed = true;
};

Sequence SequenceAt(std::string_view text, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        return {byte, 1, true};
    }
    // A sequence takes at most four bytes.
    const auto window = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
    int32_t last = 0;
    uint32_t character = 0;
    if (!base::ReadUnicodeCharacter(text.data() + at, window, &last, &character)) {
        return {byte, 1, false};
    }
    return {character, static_cast<std::size_t>(last) + 1, true};
}

// Whether a character that is not ASCII is written as "\uHHHH": a C1 control
// character, the line or paragraph separator or a bidirectional control.
bool IsEscapedCharacter(uint32_t character)
{
    return (character >= 0x80 && character <= 0x9f) || character == 0x061c || character == 0x200e ||
        character == 0x200f || (character >= 0x2028 && character <= 0x202e) ||
        (character >= 0x2066 && character <= 0x2069);
}

// The mark that follows a cut outside text.
std::string CutMark(std::size_t bytes)
{
    return "[...cut: " + std::to_string(bytes) + " bytes in all]";
}

// The length of the longest start of the text within the bound that splits
// no character (a byte that is not UTF-8 stands alone).
std::size_t CutPoint(std::string_view text, std::size_t bound)
{
    if (text.size() <= bound) {
        return text.size();
    }
    std::size_t end = 0;
    while (end < bound) {
        const std::size_t length = SequenceAt(text, end).length;
        if (end + length > bound) {
            break;
        }
        end += length;
    }
    return end;
}

enum class Backslashes { Escaped, Kept };

// EscapeControlCharacters, with a backslash written "\\" or kept as it is.
std::string Escape(std::string_view text, Backslashes backslashes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Sequence sequence = SequenceAt(text, i);
        const uint32_t character = sequence.character;
        if (!sequence.wellFormed) {
            escaped += {'\\', 'x', kHex[character >> 4], kHex[character & 0xf]};
        } else if (character == '\n') {
            escaped += "\\n";
        } else if (character == '\r') {
            escaped += "\\r";
        } else if (character == '\\' && backslashes == Backslashes::Escaped) {
            escaped += "\\\\";
        } else if ((character < 0x20 && character != '\t') || character == 0x7f) {
            escaped += {'\\', 'x', kHex[character >> 4], kHex[character & 0xf]};
        } else if (IsEscapedCharacter(character)) {
            escaped += {'\\', 'u', kHex[character >> 12], kHex[(character >> 8) & 0xf], kHex[(character >> 4) & 0xf],
                kHex[character & 0xf]};
        } else {
            escaped.append(text.substr(i, sequence.length));
        }
        i += sequence.length;
    }
    return escaped;
}

// The wide text cut beyond kMaxOutsideTextBytes as OutsideText does, then
// escaped.
std::string CutAndEscape(std::wstring_view text, Backslashes backslashes)
{
    // Every character takes at least one byte: the bound's worth of
    // characters holds every byte that is kept.
    std::string kept = WideToLogText(text.substr(0, kMaxOutsideTextBytes));
    std::size_t bytes = kept.size();
    if (text.size() > kMaxOutsideTextBytes) {
        bytes += base::UTF8Length(text.substr(kMaxOutsideTextBytes));
    }
    if (bytes <= kMaxOutsideTextBytes) {
        return Escape(kept, backslashes);
    }
    kept.resize(CutPoint(kept, kMaxOutsideTextBytes));
    return Escape(kept, backslashes) + CutMark(bytes);
}

}  // namespace

std::string OutsideText(std::string_view text)
{
    if (text.size() <= kMaxOutsideTextBytes) {
        return EscapeControlCharacters(text);
    }
    return EscapeControlCharacters(text.substr(0, CutPoint(text, kMaxOutsideTextBytes))) + CutMark(text.size());
}

std::string OutsideText(std::wstring_view text)
{
    return CutAndEscape(text, Backslashes::Escaped);
}

std::string OneLineText(std::wstring_view text)
{
    return CutAndEscape(text, Backslashes::Kept);
}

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
    return Escape(text, Backslashes::Escaped);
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

void LogRecord::AppendStructure(std::string_view text)
{
    if (text.size() <= kMaxOutsideTextBytes) {
        m_stream << text;
        return;
    }
    m_stream << text.substr(0, CutPoint(text, kMaxOutsideTextBytes)) << CutMark(text.size());
}

void LogRecord::AppendText(std::string_view text)
{
    m_stream << OutsideText(text);
}

void LogRecord::AppendText(std::wstring_view text)
{
    m_stream << OutsideText(text);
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
