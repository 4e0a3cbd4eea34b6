/*
 * Pins down the contract of the result types: which side is held, what reading the other side
 * does, and how an error travels into another result type, gains context and is printed. The tests
 * share no state; the Text helper gives several of them a result whose value and error are both
 * strings, the case in which the two sides could be mixed up.
 */
#include "Utils/Base/value_or_error.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "TestLog.h"

namespace {

using TestSupport::TestLog;

util::ValueOrError<std::string> Text(bool ok)
{
    if (!ok) {
        return util::MakeError("no text");
    }
    return "text";
}

// Both sides are std::string here, so only the ErrorValue wrapper made by MakeError selects the
// error side.
TEST(ValueOrErrorTest, ValueAndErrorOfTheSameTypeStayApart)
{
    const auto value = Text(true);
    EXPECT_TRUE(value.has_value());
    EXPECT_FALSE(value.has_error());
    EXPECT_EQ(value.get_value(), "text");
    EXPECT_EQ(value->size(), 4u);

    const auto error = Text(false);
    EXPECT_FALSE(error.has_value());
    EXPECT_TRUE(error.has_error());
    EXPECT_EQ(error.get_error(), "no text");

    // An empty error text is still an error: the side is decided by which optional is filled, not
    // by its content.
    const util::VoidOrError empty = util::MakeError("");
    EXPECT_TRUE(empty.has_error());
    EXPECT_EQ(empty.get_error(), "");

    // In the same way a false value is a success that holds false, not a failure.
    const util::BoolOrError no = false;
    EXPECT_TRUE(no.has_value());
    EXPECT_FALSE(no.get_value());
}

TEST(ValueOrErrorTest, StructuredErrorsAndMoveOnlyValues)
{
    struct Failure {
        int code;
    };
    const util::ValueOrErrorClass<std::unique_ptr<int>, Failure> failed = util::MakeError(Failure{7});
    EXPECT_EQ(failed.get_error().code, 7);

    util::ValueOrErrorClass<std::unique_ptr<int>, Failure> held = std::make_unique<int>(3);
    // Called on an rvalue, get_value moves the value out, which a move-only type such as
    // unique_ptr requires.
    const std::unique_ptr<int> taken = std::move(held).get_value();
    EXPECT_EQ(*taken, 3);
}

TEST(ValueOrErrorTest, ReadingTheAbsentSideAssertsAndThrows)
{
    // Set up before the failing reads, because the checks further down search it for the assertion
    // texts they leave.
    TestLog log;
    const auto error = Text(false);
    EXPECT_THROW((void)error.get_value(), std::bad_optional_access);
    EXPECT_THROW((void)error->size(), std::bad_optional_access);
    const util::VoidOrError success = util::Success();
    EXPECT_THROW((void)success.get_error(), std::bad_optional_access);

    const std::string contents = log.Contents();
    EXPECT_NE(contents.find("ASSERTION FAILURE: has_value()\n\nFile: "), std::string::npos);
    EXPECT_NE(contents.find("Function: get_value()\n"), std::string::npos);
    EXPECT_NE(contents.find("Function: operator->()\n"), std::string::npos);
    EXPECT_NE(contents.find("ASSERTION FAILURE: has_error()\n"), std::string::npos);
    EXPECT_NE(contents.find("Function: get_error()\n"), std::string::npos);
    EXPECT_NE(contents.find("value_or_error.h:"), std::string::npos);
}

TEST(ValueOrErrorTest, PropagateErrorCarriesTheErrorIntoAnotherResultType)
{
    const util::ValueOrError<int> failed = util::MakeError("bad number");
    // The outer optional tells that there is a failure to return; the inner result carries the
    // text. The value types differ, int and vector<int>, as only the error is copied.
    const auto propagated = util::PropagateError<util::ValueOrError<std::vector<int>>>(failed);
    ASSERT_TRUE(propagated.has_value());
    EXPECT_EQ(propagated->get_error(), "bad number");

    EXPECT_FALSE(util::PropagateError<util::VoidOrError>(util::ValueOrError<int>(5)).has_value());
}

TEST(ValueOrErrorTest, PrependErrorContext)
{
    EXPECT_FALSE(util::PrependErrorContext("C", util::Success()).has_value());

    const auto withContext = util::PrependErrorContext("C", util::MakeError("E"));
    ASSERT_TRUE(withContext.has_value());
    EXPECT_EQ(withContext->get_error(), "C: E");

    // An empty context still gets the separator.
    EXPECT_EQ(util::PrependErrorContext("", util::MakeError("E"))->get_error(), ": E");
}

TEST(ValueOrErrorTest, PrintersOnNarrowAndWideStreams)
{
    const struct {
        util::VoidOrError result;
        const char* narrow;
        const wchar_t* wide;
    } cases[] = {
        {util::Success(), "VoidOrError: <no error>", L"VoidOrError: <no error>"},
        {util::MakeError("E"), "VoidOrError Error: E", L"VoidOrError Error: E"},
        {util::MakeError(""), "VoidOrError Error: ", L"VoidOrError Error: "},
        {util::MakeError("\xC3\xA9t\xC3\xA9"), "VoidOrError Error: \xC3\xA9t\xC3\xA9",
            L"VoidOrError Error: \u00E9t\u00E9"},
    };
    // Runs each result through both streams; the last case shows the two UTF-8 bytes C3 A9
    // arriving as the single wide character U+00E9.
    for (const auto& c : cases) {
        std::ostringstream narrow;
        narrow << c.result;
        EXPECT_EQ(narrow.str(), c.narrow);
        std::wostringstream wide;
        wide << c.result;
        EXPECT_EQ(wide.str(), c.wide);
    }
}

}  // namespace
