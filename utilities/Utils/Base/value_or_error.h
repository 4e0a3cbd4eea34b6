#pragma once

// The result of an operation that can fail: either the value it produced or
// a description of what went wrong, never both and never neither. A result
// keeps its side for life (only assignment of another result changes it).
// Reading the side that is not held reports an assertion and then throws
// std::bad_optional_access, so a wrong value is never returned.
//
//   util::ValueOrError<int> Parse(const std::string& text)
//   {
//       if (text.empty()) {
//           return util::MakeError("Parse: empty text");
//       }
//       return 42;
//   }
//
//   util::VoidOrError Save()
//   {
//       ...
//       return util::Success();
//   }
//
// A value converts to a success implicitly; a failure is always spelled
// util::MakeError, so a text value and a text error cannot be confused.

#include <iosfwd>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Utils/Assert/QelAsserts.h"

namespace util {

// The failure side of a result on its way into a ValueOrErrorClass.
template <typename Error>
struct ErrorValue {
    Error error;
};

// An error text (UTF-8, English, written for the log).
inline ErrorValue<std::string> MakeError(std::string text)
{
    return {std::move(text)};
}

// An error of a structured type.
template <typename Error>
requires(!std::is_convertible_v<Error, std::string>) ErrorValue<std::decay_t<Error>> MakeError(Error&& error)
{
    return {std::forward<Error>(error)};
}

template <typename Value, typename Error>
class [[nodiscard]] ValueOrErrorClass {
public:
    using value_type = Value;
    using error_type = Error;

    ValueOrErrorClass(const Value& value) : m_value(value) { }
    ValueOrErrorClass(Value&& value) : m_value(std::move(value)) { }

    // Other types that convert to Value; for a yes/no result only bool
    // itself, so a pointer or a text never becomes "true" by accident.
    template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Value> &&
        !std::is_same_v<std::remove_cvref_t<U>, ValueOrErrorClass> && std::is_convertible_v<U, Value> &&
        !std::is_same_v<Value, bool>) ValueOrErrorClass(U&& value)
        : m_value(std::forward<U>(value))
    {
    }

    template <typename E>
    requires std::is_constructible_v<Error, E> ValueOrErrorClass(ErrorValue<E> failure)
        : m_error(std::move(failure.error))
    {
    }

    bool has_value() const { return m_value.has_value(); }
    bool has_error() const { return m_error.has_value(); }

    Value& get_value() &
    {
        QEL_ASSERT(has_value());
        return m_value.value();
    }
    const Value& get_value() const&
    {
        QEL_ASSERT(has_value());
        return m_value.value();
    }
    Value get_value() &&
    {
        QEL_ASSERT(has_value());
        return std::move(m_value.value());
    }

    Value* operator->()
    {
        QEL_ASSERT(has_value());
        return &m_value.value();
    }
    const Value* operator->() const
    {
        QEL_ASSERT(has_value());
        return &m_value.value();
    }

    Error get_error() const
    {
        QEL_ASSERT(has_error());
        return m_error.value();
    }

private:
    std::optional<Value> m_value;
    std::optional<Error> m_error;
};

// The error is a text unless a structured type is given: one whose callers
// branch on the kind of failure keeps a small kind enum next to its text.
template <typename T, typename Error = std::string>
using ValueOrError = ValueOrErrorClass<T, Error>;
// Success holds a null pointer.
using VoidOrError = ValueOrErrorClass<void*, std::string>;
template <typename Error>
using VoidOrErrorOf = ValueOrErrorClass<void*, Error>;
using BoolOrError = ValueOrErrorClass<bool, std::string>;

inline VoidOrError Success()
{
    return VoidOrError(nullptr);
}

// The success of a result with a structured error: util::Success<Error>().
template <typename Error>
VoidOrErrorOf<Error> Success()
{
    return VoidOrErrorOf<Error>(nullptr);
}

// When `result` failed, a failure of the caller's result type carrying the
// same error; otherwise empty.
//
//   if (auto failure = util::PropagateError<util::ValueOrError<Dict>>(parsed)) {
//       return *failure;
//   }
template <typename Result, typename Value, typename Error>
std::optional<Result> PropagateError(const ValueOrErrorClass<Value, Error>& result)
{
    if (!result.has_error()) {
        return std::nullopt;
    }
    return Result(ErrorValue<Error>{result.get_error()});
}

// When `result` failed, a failure whose text is context, ": " and its error;
// otherwise empty.
std::optional<VoidOrError> PrependErrorContext(const std::string& context, const VoidOrError& result);

// "VoidOrError: <no error>" or "VoidOrError Error: " and the error text.
std::ostream& operator<<(std::ostream& out, const VoidOrError& result);
std::wostream& operator<<(std::wostream& out, const VoidOrError& result);

}  // namespace util
