/*
 * Checks through literal values that equality needs both the same alternative and the same
 * content, and that the reported type tracks the variant's index.
 */
#include "Utils/Base/Json/JsonValue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Json::Value;

TEST(JsonValueTest, EqualOnlyWithinTheSameAlternative)
{
    EXPECT_EQ(Value(), Value());
    EXPECT_EQ(Value(std::int64_t{1}), Value(std::int64_t{1}));
    EXPECT_NE(Value(std::int64_t{1}), Value(std::uint64_t{1}));
    EXPECT_NE(Value(std::int64_t{1}), Value(1.0));
    EXPECT_NE(Value(false), Value());
    EXPECT_NE(Value(NAN), Value(NAN));
    // Both containers are empty, so only the alternative tells them apart.
    EXPECT_NE(Value(Value::Object{}), Value(Value::Array{}));

    Value::Object object{{L"a", Value(L"x")}};
    EXPECT_EQ(Value(object), Value(object));
    // Changes only the local map; a Value built from it holds its own copy.
    object[L"a"] = Value(L"y");
    EXPECT_NE(Value(object), Value(Value::Object{{L"a", Value(L"x")}}));
}

TEST(JsonValueTest, TypeFollowsTheStoredAlternative)
{
    EXPECT_EQ(Value().type(), Value::Type::Null);
    EXPECT_EQ(Value(true).type(), Value::Type::Bool);
    EXPECT_EQ(Value(std::int64_t{-1}).type(), Value::Type::Int);
    EXPECT_EQ(Value(std::uint64_t{1}).type(), Value::Type::UInt);
    EXPECT_EQ(Value(0.5).type(), Value::Type::Real);
    EXPECT_EQ(Value(L"text").type(), Value::Type::String);
    EXPECT_EQ(Value(Value::Array{Value()}).GetArray().size(), 1u);
    // A mismatched accessor throws instead of converting the boolean.
    EXPECT_THROW(Value(true).GetString(), std::bad_variant_access);
}

}  // namespace
