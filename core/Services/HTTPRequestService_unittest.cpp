/*
 * Runs the service against the suite's local server and checks its fields, its callback and its
 * log lines. The last constructor argument decides the flow: with 0, Start returns after the whole
 * run, so results are checked straight away; with 1, the request runs on another thread and the
 * test must wait first. Callbacks capture the tests' local variables by reference, so a run must
 * be over before its test returns.
 */
#include "Services/HTTPRequestService.h"

#include <gtest/gtest.h>

#include <atomic>

#include "RunLoopUntil.h"
#include "SuiteReleaseServer.h"
#include "TestLog.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Threading/TaskDelegatorImpl.h"
#include "Utils/Threading/ThreadId.h"

namespace {

using Utils::Network::HttpMethod;

class HTTPRequestServiceTest : public TestSupport::SuiteReleaseServer {
protected:
    static std::wstring Url(const std::string& path) { return UTF8ToWide(Server().HttpUrl(path)); }
};

TEST_F(HTTPRequestServiceTest, GetRunsInTheBackgroundAndACallbackPostsItsOutcomeToTheLogicThread)
{
    Threading::TaskDelegatorImpl delegator;
    const Threading::ThreadId logicThread = Threading::GetCurrentThreadId();
    // Starts as true, so only a callback on another thread can make the check below pass. It is
    // atomic because that thread writes it while the test's thread may read it.
    std::atomic<bool> calledOnLogicThread = true;
    std::optional<Threading::ThreadId> seenOn;
    std::wstring seenResponse;

    auto service = std::make_shared<HTTPRequestService>(
        Url("/status/200"), nullptr,
        [&](std::shared_ptr<HTTPRequestService> done) {
            calledOnLogicThread = Threading::GetCurrentThreadId() == logicThread;
            // Capturing done by value keeps the service alive until the posted task has run.
            delegator.PostTaskToMainThread([&, done] {
                seenOn = Threading::GetCurrentThreadId();
                seenResponse = done->IsSuccess() ? done->GetResponse() : L"failed";
            });
        },
        HttpMethod::GET, 1);
    service->Start();
    // The posted task needs the logic thread's run loop, which has not turned yet, so this holds
    // even if the request has already finished.
    EXPECT_FALSE(seenOn.has_value());
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return seenOn.has_value(); }));
    EXPECT_FALSE(calledOnLogicThread);
    EXPECT_EQ(*seenOn, logicThread);
    EXPECT_EQ(seenResponse, L"status 200\n");
    EXPECT_TRUE(service->Wait(120));
    EXPECT_EQ(service->GetErrorDescription(), L"No error");
    EXPECT_GE(service->GetElapsedMs(), 0);
}

TEST_F(HTTPRequestServiceTest, BodyParamsTurnAGetIntoAPostWithTheCallersHeaders)
{
    std::shared_ptr<HTTPRequestService> seen;
    auto service = std::make_shared<HTTPRequestService>(
        Url("/echo"), nullptr, [&](std::shared_ptr<HTTPRequestService> done) { seen = done; }, HttpMethod::GET, 0);
    // The service was made as a GET; setting the parameters is what switches it to POST.
    service->SetRequestBodyParams({{"a", "1"}});
    service->SetHeaders({{"X-Signature", "abc"}});
    service->Start();
    // Already set, since a service made with 0 has called back by the time Start returns.
    ASSERT_EQ(seen, service);
    ASSERT_TRUE(service->IsSuccess()) << WideToUTF8(service->GetErrorDescription());
    const std::wstring& echo = service->GetResponse();
    EXPECT_TRUE(echo.starts_with(L"POST /echo\r\n")) << WideToUTF8(echo);
    // The echoed request shows the header name in lower case, although it was set as
    // "X-Signature".
    EXPECT_NE(echo.find(L"\r\nx-signature: abc\r\n"), std::wstring::npos) << WideToUTF8(echo);
    // The blank line ends the headers, and the form-encoded parameter is the entire body.
    EXPECT_TRUE(echo.ends_with(L"\r\n\r\na=1")) << WideToUTF8(echo);
}

TEST_F(HTTPRequestServiceTest, AFailedPostStillCallsTheCallback)
{
    TestSupport::TestLog log;
    int calls = 0;
    auto service = std::make_shared<HTTPRequestService>(
        UTF8ToWide("http://user:secret@" + Server().HttpUrl("/status/500").substr(7)), nullptr,
        [&](std::shared_ptr<HTTPRequestService>) { ++calls; }, HttpMethod::POST, 1);
    service->Start();
    // True although the request fails, because the run itself was completed; compare the refused
    // run in the file path test.
    EXPECT_TRUE(service->Wait(0));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(service->IsSuccess());
    EXPECT_EQ(service->GetErrorDescription(), L"Unhandled HTTP status code: 500");

    std::vector<std::string> network;
    for (const std::string& message : log.Messages()) {
        if (message.starts_with("NETWORK | ")) {
            network.push_back(message);
        }
    }
    // The client's error and the service's own failure line are separate messages, between the
    // start and completion lines.
    ASSERT_EQ(network.size(), 4u) << log.Contents();
    // The address without user name and password, as the log must show it.
    const std::string url = Server().HttpUrl("/status/500");
    EXPECT_EQ(network[0], "NETWORK | HTTP task: \"" + url + "\", type: POST");
    EXPECT_EQ(network[1], "NETWORK | POST request failed with error: Unhandled HTTP status code: 500");
    EXPECT_EQ(network[2], "NETWORK | HTTP task failed: \"" + url + "\"");
    EXPECT_TRUE(network[3].starts_with("NETWORK | HTTP task complete in: ")) << network[3];
    EXPECT_EQ(log.Contents().find("secret"), std::string::npos);
}

TEST_F(HTTPRequestServiceTest, APostThatCannotBeSentSaysWhy)
{
    // Both callbacks may be null: a run without a completion callback just leaves its outcome in
    // the fields.
    auto service = std::make_shared<HTTPRequestService>(L"not a url", nullptr, nullptr, HttpMethod::POST, 0);
    service->Start();
    EXPECT_FALSE(service->IsSuccess());
    EXPECT_TRUE(service->GetErrorDescription().starts_with(L"URL is invalid"))
        << WideToUTF8(service->GetErrorDescription());
}

TEST_F(HTTPRequestServiceTest, AServiceWithAFilePathSendsNothing)
{
    TestSupport::TestLog log;
    int calls = 0;
    auto service = std::make_shared<HTTPRequestService>(
        Url("/status/200"), nullptr, [&](std::shared_ptr<HTTPRequestService>) { ++calls; }, HttpMethod::GET, 0);
    // The empty path is refused and logged, so none is stored and the request below goes out as
    // usual.
    service->SetFilePath(Base::FilePath());
    service->Start();
    EXPECT_EQ(calls, 1);

    service->SetFilePath(Base::FilePath::FromUTF8("/tmp/out.zip"));
    // The second run of the same service stops before sending, so the count stays at 1 from the
    // first run.
    service->Start();
    EXPECT_FALSE(service->Wait(0));
    EXPECT_EQ(calls, 1);
    const std::string contents = log.Contents();
    EXPECT_NE(contents.find("NETWORK | Invalid path"), std::string::npos);
    EXPECT_NE(contents.find("NETWORK | HTTP requests with progress indicator are not yet supported on macOS"),
        std::string::npos);
}

}  // namespace
