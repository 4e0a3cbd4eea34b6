/*
 * Follows a command line along the path a delegation takes: into the message text, out again as a
 * child's command line, and out of the bare argument list as a CommandLineInfo. Failure cases
 * compare the returned error texts or count log records, so a change of wording in the readers or
 * the stencil shows up here.
 */
#include "Delegation/DelegationCommandLine.h"

#include <gtest/gtest.h>

#include "Delegation/DelegationMessage.h"
#include "TestLog.h"

namespace Delegation {
namespace {

Base::QelValue Args(const std::vector<std::wstring>& tokens)
{
    Base::QelValue::List list;
    for (const std::wstring& token : tokens) {
        list.Append(Base::QelValue(token));
    }
    return Base::QelValue(std::move(list));
}

TEST(DelegationCommandLineTest, MessageTextFromTheSendersCommandLine)
{
    const CommandLineInfo sender(
        Base::CommandLine({L"/Apps/CorvaneQEL.app/Contents/MacOS/CorvaneQEL", L"--config=http://h/app.json"}), L"src");
    const Base::QelValue args = CommandLineToArgsValue(sender);
    EXPECT_EQ(args, Args(sender.GetArgv()));
    EXPECT_EQ(BuildDelegationMessage(args, sender.GetParentSource(), "s-1"),
        L"{\"payload\":{\"args\":[\"/Apps/CorvaneQEL.app/Contents/MacOS/CorvaneQEL\",\"--config=http://h/app.json\"],"
        L"\"parentSource\":\"src\",\"sessionId\":\"s-1\"},\"topic\":\"delegate-action\"}");
}

TEST(DelegationCommandLineTest, ChildCommandLineOfAMessage)
{
    const auto child = ParseDelegationCommandLine(
        BuildDelegationMessage(Args({L"/a/CorvaneQEL", L"--config=http://h/app.json"}), L"p", "s"));
    ASSERT_FALSE(child.has_error()) << child.get_error();
    // The program path is gone and the config switch stands in its place, which is why
    // WithBinary::Yes is needed to see it; the parent source is appended before the session id.
    EXPECT_EQ(child.get_value().AsTokens(Base::CommandLine::WithBinary::Yes),
        (Base::CommandLine::Tokens{L"--config=http://h/app.json", L"--parent-source=p", L"--session-id=s"}));

    const auto given =
        ParseDelegationCommandLine(BuildDelegationMessage(Args({L"/a/CorvaneQEL", L"--session-id=t"}), L"p", "s"));
    ASSERT_FALSE(given.has_error()) << given.get_error();
    EXPECT_EQ(given.get_value().AsTokens(Base::CommandLine::WithBinary::Yes),
        (Base::CommandLine::Tokens{L"--session-id=t", L"--parent-source=p"}));
}

TEST(DelegationCommandLineTest, ChildCommandLineErrors)
{
    // An array whose element is a number meets the array requirement but not the STRING element
    // type, so the stencil's check is what fails.
    Base::QelValue::List numbers;
    numbers.Append(Base::QelValue(7));
    const auto number = ParseDelegationCommandLine(BuildDelegationMessage(Base::QelValue(numbers), L"p", "s"));
    ASSERT_TRUE(number.has_error());
    EXPECT_TRUE(number.get_error().starts_with("Failed to read delegation message: ")) << number.get_error();

    // An empty array and an empty string meet the requirements, which leaves the missing session
    // id as the reported error.
    const auto noSession =
        ParseDelegationCommandLine(L"{\"payload\":{\"args\":[],\"parentSource\":\"\"},\"topic\":\"delegate-action\"}");
    ASSERT_TRUE(noSession.has_error());
    EXPECT_EQ(noSession.get_error(), "Failed to read delegation message: Required field 'sessionId' missing");

    // This payload lacks the required fields too; the topic error shows that the message is read
    // before the stencil runs.
    const auto noTopic = ParseDelegationCommandLine(L"{\"payload\":{}}");
    ASSERT_TRUE(noTopic.has_error());
    EXPECT_EQ(noTopic.get_error(), "Message JSON does not contain a valid 'topic'");
}

TEST(DelegationCommandLineTest, ReceiverCommandLineOfArgs)
{
    const auto received = ArgsValueToCommandLine(Args({L"/a/CorvaneQEL", L"--config=http://h/app.json"}), L"p");
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->GetConfig(), L"http://h/app.json");
    EXPECT_EQ(received->GetParentSource(), L"p");
    EXPECT_EQ(received->GetArgv().front(), L"/a/CorvaneQEL");

    TestSupport::TestLog log;
    EXPECT_FALSE(ArgsValueToCommandLine(Base::QelValue(L"--config=x"), L"p").has_value());
    EXPECT_EQ(log.Count("VERBOSE | Delegated command line args are not an array."), 1);
    Base::QelValue::List mixed;
    mixed.Append(Base::QelValue(L"/a/CorvaneQEL"));
    // The valid text before it shows that a later element can still reject the list.
    mixed.Append(Base::QelValue(true));
    EXPECT_FALSE(ArgsValueToCommandLine(Base::QelValue(mixed), L"p").has_value());
    EXPECT_EQ(log.Count("VERBOSE | Delegated command line arg was not a string."), 1);
    // 0xD800 is a lone surrogate, which no valid Unicode text contains.
    EXPECT_FALSE(ArgsValueToCommandLine(Args({L"/a/CorvaneQEL", std::wstring(1, wchar_t(0xD800))}), L"p").has_value());
    EXPECT_EQ(log.Count("Delegated command line failed to convert from wstring to string: "), 1);
}

}  // namespace
}  // namespace Delegation
