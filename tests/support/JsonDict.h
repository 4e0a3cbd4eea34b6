#pragma once

// A dictionary written as JSON text in a test. Text that is not a JSON
// object fails the test and gives an empty dictionary.

#include <string>

#include <gtest/gtest.h>

#include "Utils/Base/QelValue.h"

namespace TestSupport {

inline Base::QelValue::Dict JsonDict(const std::wstring& text)
{
    util::ValueOrError<Base::QelValue::Dict> dict = Base::ParseJsonDict(text);
    EXPECT_FALSE(dict.has_error()) << dict.get_error();
    return dict.has_value() ? std::move(dict.get_value()) : Base::QelValue::Dict();
}

}  // namespace TestSupport
