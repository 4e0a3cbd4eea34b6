/*
 * Adds context to a failed VoidOrError and prints such results. All three functions ask
 * has_error() first, since get_error() on a success asserts and throws.
 */
#include "Utils/Base/value_or_error.h"

#include <ostream>

#include "Utils/Base/TextConversions.h"

namespace util {

std::optional<VoidOrError> PrependErrorContext(const std::string& context, const VoidOrError& result)
{
    if (!result.has_error()) {
        return std::nullopt;
    }
    return VoidOrError(MakeError(context + ": " + result.get_error()));
}

std::ostream& operator<<(std::ostream& out, const VoidOrError& result)
{
    if (result.has_error()) {
        return out << "VoidOrError Error: " << result.get_error();
    }
    return out << "VoidOrError: <no error>";
}

std::wostream& operator<<(std::wostream& out, const VoidOrError& result)
{
    if (result.has_error()) {
        // The stored text is UTF-8, so it is converted before it goes to a wide stream.
        return out << L"VoidOrError Error: " << UTF8ToWide(result.get_error());
    }
    return out << L"VoidOrError: <no error>";
}

}  // namespace util
