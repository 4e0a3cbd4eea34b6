#include "Utils/Base/Environment.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "Utils/Base/BundleInfo.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "platform/Folders/Folders.h"
#include "platform/MachineFacts/MachineFacts.h"

namespace Utils::Environment {

namespace {

constexpr const char* kOsType = "mac";

// Guards g_userName.
std::mutex g_userNameMutex;
std::wstring g_userName;

// Guards g_version.
std::mutex g_versionMutex;
std::optional<util::ValueOrError<Base::FixedVersion>> g_version;

bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameCharacter(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Characters that end a shell command when unquoted.
bool IsCommandCharacter(char c)
{
    return std::string_view("\n|&;<>(){}").find(c) != std::string_view::npos;
}

// Special parameters and positional parameters: never expanded.
bool IsSpecialParameter(char c)
{
    return (c >= '0' && c <= '9') || std::string_view("$?#*@!-").find(c) != std::string_view::npos;
}

// The text with every line continuation a shell removes before it reads
// words: a backslash and the new line after it, outside single quotes, where
// the backslash is not itself escaped.
std::string JoinContinuedLines(std::string_view text)
{
    std::string joined;
    joined.reserve(text.size());
    bool singleQuoted = false;
    bool doubleQuoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (singleQuoted) {
            singleQuoted = c != '\'';
        } else if (c == '\\' && at + 1 < text.size()) {
            if (text[at + 1] != '\n') {
                joined += text.substr(at, 2);
            }
            ++at;
            continue;
        } else if (c == '\'') {
            singleQuoted = !doubleQuoted;
        } else if (c == '"') {
            doubleQuoted = !doubleQuoted;
        }
        joined += c;
    }
    return joined;
}

// Reads one text into words, left to right; the first refusal ends the read.
class ShellWordReader {
public:
    // limit: what the words may take together, each with its NUL.
    ShellWordReader(std::string_view text, Variables variables, std::size_t limit)
        : m_text(JoinContinuedLines(text)), m_variables(variables), m_limit(limit)
    {
    }

    util::ValueOrError<std::vector<std::string>, ShellWordsError> Read()
    {
        if (m_text.find('\0') != std::string::npos) {
            return util::MakeError(ShellWordsError::BadCharacter);
        }
        while (m_at < m_text.size()) {
            if (const auto error = ReadUnquoted()) {
                return util::MakeError(*error);
            }
            if (m_tooLong) {
                return util::MakeError(ShellWordsError::TooLong);
            }
        }
        EndWord();
        return std::move(m_words);
    }

    // What the words took when the read ended, each with its NUL, the word
    // being read included, and the blanks of the values split.
    std::size_t Produced() const { return m_size; }

private:
    using Refusal = std::optional<ShellWordsError>;

    // Reads the character at m_at, outside quotes, and what it starts.
    Refusal ReadUnquoted()
    {
        const char c = m_text[m_at];
        if (IsBlank(c)) {
            ++m_at;
            EndWord();
            return std::nullopt;
        }
        if (IsCommandCharacter(c)) {
            return ShellWordsError::BadCharacter;
        }
        switch (c) {
        case '`':
            return ShellWordsError::CommandSubstitution;
        case '\'':
            return ReadSingleQuoted();
        case '"':
            return ReadDoubleQuoted();
        case '\\':
            if (m_at + 1 == m_text.size()) {
                return ShellWordsError::Syntax;
            }
            Add(m_text[m_at + 1]);
            m_at += 2;
            return std::nullopt;
        case '$': {
            std::string_view value;
            if (const auto error = ReadDollar(&value)) {
                return error;
            }
            AddSplit(value);
            return std::nullopt;
        }
        case '~':
            // Only where the text starts a word: not after "$EMPTY".
            if (!m_inWord && (m_at == 0 || IsBlank(m_text[m_at - 1]))) {
                ReadTilde();
                return std::nullopt;
            }
            break;
        default:
            break;
        }
        Add(c);
        ++m_at;
        return std::nullopt;
    }

    Refusal ReadSingleQuoted()
    {
        const std::size_t end = m_text.find('\'', m_at + 1);
        if (end == std::string::npos) {
            return ShellWordsError::Syntax;
        }
        AddQuoted(std::string_view(m_text).substr(m_at + 1, end - m_at - 1));
        m_at = end + 1;
        return std::nullopt;
    }

    Refusal ReadDoubleQuoted()
    {
        MarkWord();
        for (++m_at; m_at < m_text.size() && !m_tooLong;) {
            const char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return std::nullopt;
            }
            if (c == '`') {
                return ShellWordsError::CommandSubstitution;
            }
            if (c == '$') {
                std::string_view value;
                if (const auto error = ReadDollar(&value)) {
                    return error;
                }
                AddQuoted(value);
                continue;
            }
            if (c == '\\' && m_at + 1 < m_text.size() &&
                std::string_view("$`\"\\").find(m_text[m_at + 1]) != std::string_view::npos) {
                Add(m_text[m_at + 1]);
                m_at += 2;
                continue;
            }
            Add(c);
            ++m_at;
        }
        return m_tooLong ? std::nullopt : Refusal(ShellWordsError::Syntax);
    }

    // Reads the "$" form at m_at into value: a variable's value, the form as
    // written when the variable is not one to read, or "$" itself when the
    // "$" starts no form.
    Refusal ReadDollar(std::string_view* value)
    {
        const std::string_view text(m_text);
        const std::size_t start = m_at + 1;
        const char next = start < text.size() ? text[start] : '\0';
        if (next == '(') {
            return ShellWordsError::CommandSubstitution;
        }
        if (IsNameStart(next)) {
            std::size_t end = start;
            while (end < text.size() && IsNameCharacter(text[end])) {
                ++end;
            }
            *value = Variable(text.substr(start, end - start), text.substr(m_at, end - m_at));
            m_at = end;
            return std::nullopt;
        }
        if (next == '{') {
            std::size_t end = start + 1;
            while (end < text.size() && IsNameCharacter(text[end])) {
                ++end;
            }
            if (end == start + 1 || !IsNameStart(text[start + 1]) || end == text.size() || text[end] != '}') {
                return ShellWordsError::Syntax;
            }
            *value = Variable(text.substr(start + 1, end - start - 1), text.substr(m_at, end + 1 - m_at));
            m_at = end + 1;
            return std::nullopt;
        }
        if (start < text.size() && IsSpecialParameter(next)) {
            return ShellWordsError::Syntax;
        }
        *value = "$";
        m_at = start;
        return std::nullopt;
    }

    // A "~" that starts a word: the home folder when the word ends or goes
    // on with "/" after it; otherwise, and when the home folder is unknown,
    // the "~" itself.
    void ReadTilde()
    {
        ++m_at;
        const bool alone = m_at == m_text.size() || m_text[m_at] == '/' || IsBlank(m_text[m_at]);
        const std::optional<std::string> home = alone ? Platform::Folders::Home() : std::nullopt;
        AddQuoted(home ? *home : "~");
    }

    // The value of the variable name; written, the form as the text has it,
    // when the variables read leave that name out.
    std::string_view Variable(std::string_view name, std::string_view written) const
    {
        if (m_variables == Variables::HomeOnly && name != "HOME") {
            return written;
        }
        const char* value = std::getenv(std::string(name).c_str());
        return value != nullptr ? value : "";
    }

    // Whether size more bytes fit in the limit; when they do not, the read
    // is refused.
    bool Take(std::size_t size)
    {
        if (m_tooLong || m_size + size > m_limit) {
            m_tooLong = true;
            return false;
        }
        m_size += size;
        return true;
    }

    // Whether size more bytes fit in the word being read and in the limit;
    // when they do not, the read is refused and nothing is added.
    bool Fits(std::size_t size)
    {
        if (m_word.size() + size + 1 > kMaxArgumentSize) {
            m_tooLong = true;
            return false;
        }
        if (!Take(size + (m_inWord ? 0 : 1))) {
            return false;
        }
        m_inWord = true;
        return true;
    }

    // Makes the word being read a word even when it stays empty.
    void MarkWord() { Fits(0); }

    void Add(char c)
    {
        if (Fits(1)) {
            m_word += c;
        }
    }

    // Text taken as it is, one word however it reads.
    void AddQuoted(std::string_view text)
    {
        if (Fits(text.size())) {
            m_word += text;
        }
    }

    // An unquoted value: split into fields at blanks, tabs and new lines.
    // Each of those counts against the limit as well, though it only parts
    // words, so values of blanks cannot make a read long either.
    void AddSplit(std::string_view value)
    {
        for (std::size_t at = 0; at < value.size() && !m_tooLong; ++at) {
            if (!IsBlank(value[at]) && value[at] != '\n') {
                Add(value[at]);
            } else if (Take(1)) {
                EndWord();
            }
        }
    }

    void EndWord()
    {
        if (m_inWord) {
            m_words.push_back(std::move(m_word));
            m_word.clear();
            m_inWord = false;
        }
    }

    const std::string m_text;
    const Variables m_variables;
    const std::size_t m_limit;
    std::size_t m_at = 0;
    std::vector<std::string> m_words;
    std::string m_word;
    // Whether m_word is a word even when empty (quotes make one).
    bool m_inWord = false;
    // What the words take, each with its NUL, m_word included when it is one,
    // and the blanks of the values split.
    std::size_t m_size = 0;
    // Whether the words would have taken more than the bounds.
    bool m_tooLong = false;
};

// Expands the text in place within limit (what its words take, each with its
// NUL); *produced: what they took when the reading ended, refused or not.
bool ExpandWithin(std::wstring* text, Variables variables, std::size_t limit, std::size_t* produced)
{
    *produced = 0;
    if (!base::IsWideStringValid(*text)) {
        return false;
    }
    ShellWordReader reader(WideToUTF8(*text), variables, limit);
    const auto words = reader.Read();
    *produced = reader.Produced();
    if (words.has_error() || words.get_value().empty()) {
        return false;
    }
    std::wstring expanded;
    for (std::size_t i = 0; i < words.get_value().size(); ++i) {
        const std::string& word = words.get_value()[i];
        // A variable's value that is not UTF-8 text.
        if (!base::IsStringUTF8AllowingNoncharacters(word)) {
            return false;
        }
        expanded += (i > 0 ? L" " : L"") + UTF8ToWide(word);
    }
    *text = expanded;
    return true;
}

}  // namespace

util::ValueOrError<std::vector<std::string>, ShellWordsError> SplitShellWords(
    const std::string& text, Variables variables)
{
    return ShellWordReader(text, variables, kMaxWordsSize).Read();
}

std::wstring CleanDirectoryValue(std::wstring value, bool rejectRelative)
{
    if (value.empty()) {
        return value;
    }
    // Quotes alone or a quoted unset variable expand to the empty text,
    // which is relative.
    ExpandEnvironmentVariables(&value, Variables::All);
    if (!value.empty() && value.front() == L'/') {
        return value;
    }
    if (rejectRelative) {
        QEL_LOG(WARNING, "BASE") << "Relative path not allowed: '" << value << "'";
        return std::wstring();
    }
    // A directory whose name is not UTF-8 has no wide form: it counts as
    // unknown.
    Base::FilePath workingDirectory;
    if (!Base::GetCurrentDirectory(&workingDirectory) ||
        !base::IsStringUTF8AllowingNoncharacters(workingDirectory.value())) {
        QEL_LOG(WARNING, "BASE") << "Unable to get process working directory";
        workingDirectory = Base::FilePath();
    }
    return workingDirectory.Append(Base::FilePath::FromWString(value)).AsWString();
}

std::wstring GetHashedUserName()
{
    return UTF8ToWide(Sha256().HashToHex(WideToUTF8(GetUserName())));
}

util::ValueOrError<Base::FixedVersion> GetQELVersion()
{
    std::lock_guard<std::mutex> lock(g_versionMutex);
    if (!g_version) {
        g_version.emplace(GetBundleVersion(GetQELBundlePath()));
    }
    return *g_version;
}

void ResetQELVersionForTesting()
{
    std::lock_guard<std::mutex> lock(g_versionMutex);
    g_version.reset();
}

std::string GetOSType()
{
    return kOsType;
}

std::string GetOSVersion()
{
    const auto version = Platform::MachineFacts::GetKernelVersion().value_or(Platform::MachineFacts::KernelVersion{});
    char text[80];
    std::snprintf(text, sizeof(text), "%ld.%ld.%ld", version.major, version.minor, version.patch);
    return text;
}

std::string GetOSVersionPrettyNameOrRawVersion()
{
    if (auto name = Platform::MachineFacts::OsPrettyName()) {
        return *name;
    }
    const std::string version = GetOSVersion();
    QEL_LOG(ERROR, "ENVIRONMENT") << "GetOSVersionName: unknown version " << version;
    return version;
}

bool GetEnvironmentVariable(const std::wstring& name, std::wstring* value)
{
    const char* text = std::getenv(WideToUTF8(name).c_str());
    *value = text != nullptr ? base::UTF8ToWide(text) : std::wstring();
    return true;
}

bool ExpandEnvironmentVariables(std::wstring* text, Variables variables)
{
    std::size_t produced = 0;
    return ExpandWithin(text, variables, kMaxArgumentSize, &produced);
}

bool ArgumentValuesExpander::Expand(std::wstring* value)
{
    std::size_t produced = 0;
    const bool expanded = ExpandWithin(value, m_variables, std::min(kMaxArgumentSize, m_left), &produced);
    m_left -= produced;
    return expanded;
}

util::ValueOrError<util::SerializableProcessId> GetCurrentSerializableProcessId()
{
    return util::SerializableProcessId(static_cast<int>(getpid()));
}

std::wstring GetUserName()
{
    std::lock_guard lock(g_userNameMutex);
    if (!g_userName.empty()) {
        return g_userName;
    }
    const auto name = Platform::MachineFacts::LoginName();
    if (!name) {
        QEL_LOG(ERROR, "GENERAL") << "GetUserName: call to getlogin() failed";
        return std::wstring();
    }
    g_userName = base::UTF8ToWide(*name);
    return g_userName;
}

std::wstring GetMachineGuid()
{
    const auto id = Platform::MachineFacts::MachineId();
    if (id.has_error()) {
        QEL_LOG(ERROR, "ENVIRONMENT") << "GetMachineGuid: " << id.get_error();
        return std::wstring();
    }
    return UTF8ToWide(id.get_value());
}

}  // namespace Utils::Environment
