#pragma once

// Facts about the environment of this process: the operating system, the
// user, the machine, environment variables and the program's own version.
// Every function may be called from any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/value_or_error.h"

namespace Utils::Environment {

// A directory value from the registry or the desktop-owner settings as an
// absolute path. The value is expanded first (ExpandEnvironmentVariables
// with Variables::All: the person or an administrator chose it; a refused
// expansion leaves it as it was). An absolute result is returned; a
// relative one is refused (empty text and a WARNING record) when
// rejectRelative is set, and otherwise joined to the working directory (used
// as it is, after a WARNING record, when the working directory is unknown or
// its name is not UTF-8).
// An empty value is returned unchanged.
std::wstring CleanDirectoryValue(std::wstring value, bool rejectRelative);

// The SHA-256 of the login name (UTF-8) as 64 lower-case hexadecimal digits;
// the hash of the empty text when there is no login name.
std::wstring GetHashedUserName();

// The "CFBundleVersion" of the program's bundle. The bundle is read on the
// first call only, even when several threads make it together; that first
// result, value or error, is the answer for the life of the process.
util::ValueOrError<Base::FixedVersion> GetQELVersion();
// Tests only: forgets the version read, so the next call reads the bundle again.
void ResetQELVersionForTesting();

// The platform name the maker's services expect: "mac".
std::string GetOSType();
// "major.minor.patch" of the running kernel; "0.0.0" when unknown.
std::string GetOSVersion();
// The operating system's name ("Debian GNU/Linux 12 (bookworm)"); when it
// cannot be read, an ERROR record and GetOSVersion().
std::string GetOSVersionPrettyNameOrRawVersion();

// The variable's value, empty when it is unset; always true. A value that is
// not UTF-8 comes with each undecodable piece replaced by U+FFFD.
bool GetEnvironmentVariable(const std::wstring& name, std::wstring* value);

// The most one argument of a new program may take, its terminating NUL
// included: the kernel refuses a longer one (32 pages of 4 KiB).
inline constexpr std::size_t kMaxArgumentSize = 128 * 1024;
// The most the words of one text may take together, each with its NUL. A
// runtime's switches come from three texts (the program's command line, the
// registry's "runtimeArgs" and the manifest's), so their expansions take at
// most 768 KiB of the 2 MiB Linux gives a new program's arguments and
// environment together under the default 8 MiB stack limit, and more than
// 1 MiB stays for the environment the runtime inherits.
inline constexpr std::size_t kMaxWordsSize = 256 * 1024;

// Which variables an expansion reads.
enum class Variables {
    // Every name: text the person or an administrator wrote (the program's
    // command line, the registry, the settings document's folder values).
    All,
    // HOME alone, and a leading "~"; every other $NAME and ${NAME} stays as
    // written. For text from outside, such as a manifest's runtime
    // arguments, so that nothing else of the person's environment (tokens,
    // proxy passwords) reaches a command line every local user can read.
    HomeOnly,
};

// Why SplitShellWords refuses a text. The numbers are those callers report
// (the codes POSIX word expansion gives for the same cases).
enum class ShellWordsError {
    // A word would take more than kMaxArgumentSize, or the words more than
    // kMaxWordsSize together (the code of running out of room).
    TooLong = 1,
    // An unquoted new line, "|", "&", ";", "<", ">", "(", ")", "{" or "}",
    // or a NUL anywhere.
    BadCharacter = 2,
    // "$(" (and so "$(("), or a backquote, quoted with double quotes or not.
    CommandSubstitution = 4,
    // An unbalanced quote, a backslash that ends the text, or a "$" form
    // other than $NAME and ${NAME}: ${NAME:=value}, ${NAME-value},
    // ${#NAME}, $1, $$, $? and the like.
    Syntax = 5,
};

// Splits UTF-8 text into words the way a POSIX shell reads them, and expands
// only what reads the environment: $NAME and ${NAME} (an unset name gives the
// empty text; with Variables::HomeOnly only HOME is read) and a "~" that
// makes up the start of a word before "/" or the word's end (the home folder,
// Platform::Folders::Home; left as it is when that is unknown). "~user" stays
// as it is. A backslash before a new line, outside single quotes, is removed
// before the words are read, as a shell joins continued lines. Single
// quotes, double quotes and backslashes work as in the shell; a variable's
// value outside double quotes is split at blanks, tabs and new lines, and a
// part that yields nothing makes no word, while quotes make a word even when
// empty. A "$" before nothing or before a character that starts no form
// stays a "$". Nothing else is expanded: "*", "?" and "[" stay as they are,
// no command runs and nothing is assigned; the environment is read, never
// written. The reading stops, refused, as soon as the words would take more
// than kMaxArgumentSize for one word or kMaxWordsSize together (each with its
// NUL, and the blanks that split a variable's value counted as well), so a
// text costs at most its length and those bounds.
util::ValueOrError<std::vector<std::string>, ShellWordsError> SplitShellWords(
    const std::string& text, Variables variables);

// Expands the text in place as SplitShellWords reads it; several resulting
// words are joined by one blank. Text that SplitShellWords refuses (command
// substitution, any "$" form other than $NAME and ${NAME}, unbalanced
// quotes, ...), that yields no word, whose result with its NUL would take
// more than kMaxArgumentSize, that has no UTF-8 form or that takes in a value
// that is not UTF-8, is left unchanged and the answer is false.
bool ExpandEnvironmentVariables(std::wstring* text, Variables variables);

// Expands the values of one text of arguments in turn, each as
// ExpandEnvironmentVariables does, with one bound for all of them: together,
// each with its NUL, they take at most kMaxWordsSize. What an expansion
// produced counts whether it was kept or refused, so a text costs at most its
// length and that bound however it is cut into values; once the bound is
// spent every later value is refused. One object serves one text, on one
// thread.
class ArgumentValuesExpander {
public:
    explicit ArgumentValuesExpander(Variables variables) : m_variables(variables) { }

    // As ExpandEnvironmentVariables, within what is left of the bound.
    bool Expand(std::wstring* value);

private:
    Variables m_variables;
    std::size_t m_left = kMaxWordsSize;
};

util::ValueOrError<util::SerializableProcessId> GetCurrentSerializableProcessId();

// The login name, or the effective user's name when the process has no
// controlling terminal; kept after the first success. Empty, with an ERROR
// record, when neither is known. A name that is not UTF-8 comes with each
// undecodable piece replaced by U+FFFD.
std::wstring GetUserName();

// The machine id as an upper-case 8-4-4-4-12 UUID, read on every call;
// empty, with an ERROR record, when it cannot be read.
std::wstring GetMachineGuid();

}  // namespace Utils::Environment
