#pragma once

// An operating-system error as a value: the main error and, optionally, a
// secondary one that came first (for instance the failure that made a
// fallback necessary).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace Base {

class PlatformError {
public:
    struct Detail {
        std::int32_t code = 0;
        std::wstring message;

        // The message, " (", the code in decimal and ")".
        std::wstring ToWString() const;
        std::string ToString() const;
        // context, ": " and ToString().
        std::string ToString(const std::string& context) const;
    };

    PlatformError(const Detail& error, const std::optional<Detail>& secondary);
    virtual ~PlatformError();

    // context (when not empty) and ": ", the secondary detail and "; " when
    // there is one, then the main detail:
    // "open: Permission denied (13); No such file or directory (2)".
    std::wstring ToWString(const std::string& context) const;
    std::string ToString(const std::string& context) const;

    Detail GetError() const;
    std::optional<Detail> GetSecondary() const;

private:
    Detail error;
    std::optional<Detail> secondary;
};

// "PlatformError[" and ToWString("") and "]".
std::wostream& operator<<(std::wostream& out, const PlatformError& error);
std::ostream& operator<<(std::ostream& out, const PlatformError& error);

// The error number as code; as message the context and ": " (when the
// context is not empty), the system's message for the number, " (", the
// number and ")".
PlatformError::Detail MakePlatformErrorDetail(const std::string& context, int errorNumber);
PlatformError::Detail MakePlatformErrorDetail(int errorNumber);
// The error of the last failing system call (errno), without a secondary one.
PlatformError GetLastPlatformError();

}  // namespace Base
