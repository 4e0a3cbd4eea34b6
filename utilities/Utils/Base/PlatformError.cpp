/*
 * Turns an error number into a code with readable text, and formats one or two such details.
 * MakePlatformErrorDetail builds a detail from strerror, GetLastPlatformError feeds it errno, and
 * PlatformError holds the main detail with an optional second one. The text is put together as
 * wide characters in ToWString, and the narrow forms convert that result to UTF-8.
 */
#include "Utils/Base/PlatformError.h"

#include <cerrno>
#include <cstring>

#include "Utils/Base/StringUtil.h"

namespace Base {

std::wstring PlatformError::Detail::ToWString() const
{
    return message + L" (" + std::to_wstring(code) + L")";
}

std::string PlatformError::Detail::ToString() const
{
    return WideToUTF8(ToWString());
}

std::string PlatformError::Detail::ToString(const std::string& context) const
{
    return context + ": " + ToString();
}

PlatformError::PlatformError(const Detail& error, const std::optional<Detail>& secondary)
    : error(error), secondary(secondary)
{
}

PlatformError::~PlatformError() = default;

std::wstring PlatformError::ToWString(const std::string& context) const
{
    std::wstring text;
    if (!context.empty()) {
        text += UTF8ToWide(context) + L": ";
    }
    // The secondary detail comes before the main one: context "open", secondary "A" with code 1
    // and error "B" with code 2 give "open: A (1); B (2)".
    if (secondary) {
        text += secondary->ToWString() + L"; ";
    }
    return text + error.ToWString();
}

std::string PlatformError::ToString(const std::string& context) const
{
    return WideToUTF8(ToWString(context));
}

PlatformError::Detail PlatformError::GetError() const
{
    return error;
}

std::optional<PlatformError::Detail> PlatformError::GetSecondary() const
{
    return secondary;
}

std::wostream& operator<<(std::wostream& out, const PlatformError& error)
{
    return out << L"PlatformError[" << error.ToWString("") << L"]";
}

std::ostream& operator<<(std::ostream& out, const PlatformError& error)
{
    return out << "PlatformError[" << error.ToString("") << "]";
}

PlatformError::Detail MakePlatformErrorDetail(const std::string& context, int errorNumber)
{
    std::wstring message;
    if (!context.empty()) {
        message = UTF8ToWide(context) + L": ";
    }
    message += UTF8ToWide(std::strerror(errorNumber)) + L" (" + std::to_wstring(errorNumber) + L")";
    return {errorNumber, message};
}

PlatformError::Detail MakePlatformErrorDetail(int errorNumber)
{
    return MakePlatformErrorDetail(std::string(), errorNumber);
}

PlatformError GetLastPlatformError()
{
    // Read errno first, since building the message makes library calls that may change it.
    const int errorNumber = errno;
    return PlatformError(MakePlatformErrorDetail(errorNumber), std::nullopt);
}

}  // namespace Base
