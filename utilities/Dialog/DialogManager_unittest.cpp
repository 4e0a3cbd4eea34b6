/*
 * Drives the dialog service with a scripted presenter in the place of the user: a test queues
 * presses or a dialog that stays open, shows its questions and runs its own thread's loop until
 * the answers are in. Answers are collected as text, with failures marked "error: ", so one list
 * comparison covers both kinds. Tests outside the fixture cover the service's lifetime, the names
 * of buttons and results, the service without a user interface, and the message boxes.
 */
#include "Dialog/DialogManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "AssertRecorder.h"
#include "Dialog/DialogManagerImpl.h"
#include "Dialog/PlatformDialog.h"
#include "RunLoopUntil.h"
#include "ScopedDialogPresenter.h"
#include "ScopedProcessDelegator.h"
#include "ScriptedDialogPresenter.h"
#include "Service/ServiceFactory.h"
#include "TestLog.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"
#include "platform/Dialog/HeadlessDialogPresenter.h"

namespace Dialog {
namespace {

using namespace std::chrono_literals;
using Platform::ScriptedDialogPresenter;

// Complete contents that raise no report; the set sorts the buttons by enum value, whatever order
// the caller writes.
Contents Question(std::set<Button> buttons)
{
    Contents contents;
    contents.style = Style::Warning;
    contents.title = "Remove app";
    contents.header = "Remove \"Demo\"?";
    contents.text = "Its data is deleted.";
    contents.buttons = std::move(buttons);
    return contents;
}

// One answer as the callback received it: the result's name or the error.
std::string Describe(const util::ValueOrError<Result>& answer)
{
    return answer.has_value() ? ResultToString(answer.get_value()) : "error: " + answer.get_error();
}

class DialogManagerTest : public ::testing::Test {
protected:
    DialogManagerTest() : m_previous(Platform::DialogPresenter::Install(m_presenter)), m_manager(&m_delegator) { }
    ~DialogManagerTest() override
    {
        // Shut down while the scripted presenter is still installed, so that a late worker does
        // not meet the previous one.
        m_delegator.Shutdown();
        Platform::DialogPresenter::Install(m_previous);
    }

    DialogId Show(
        const Contents& contents, UiEnabled uiEnabled = UiEnabled::Yes, Result defaultResult = Result::Dismiss)
    {
        return m_manager.ShowDialog(
            contents,
            [this](util::ValueOrError<Result> answer) {
                // Recorded beside the answer so that a test can check on which thread the callback
                // ran.
                m_callbackThreads.push_back(Threading::GetCurrentThreadId());
                m_answers.push_back(Describe(answer));
            },
            uiEnabled, defaultResult);
    }

    bool WaitForAnswers(std::size_t count)
    {
        // Runs the loop instead of sleeping, because the replies are delivered on this very
        // thread.
        return TestSupport::RunLoopUntil([&] { return m_answers.size() >= count; });
    }

    // The order of the members matters: the presenter must exist before the constructor installs
    // it, and the delegator before the manager that receives its address.
    std::shared_ptr<ScriptedDialogPresenter> m_presenter = std::make_shared<ScriptedDialogPresenter>();
    std::shared_ptr<Platform::DialogPresenter> m_previous;
    Threading::TaskDelegatorImpl m_delegator;
    DialogManagerImpl m_manager;
    std::vector<std::string> m_answers;
    std::vector<Threading::ThreadId> m_callbackThreads;
};

TEST_F(DialogManagerTest, ButtonsShowInAscendingOrderAndAnswerWithTheirResult)
{
    // Press counts from 0 in the order shown: 1 of Yes, No is No; 1 of OK, Cancel is Cancel; 0 of
    // Retry, Close is Retry.
    m_presenter->Script(ScriptedDialogPresenter::Press(1));
    m_presenter->Script(ScriptedDialogPresenter::Press(1));
    m_presenter->Script(ScriptedDialogPresenter::Press(0));
    Show(Question({Button::No, Button::Yes}));
    // Each answer is awaited before the next question, so the scripted presses are used up in a
    // known order.
    ASSERT_TRUE(WaitForAnswers(1));
    Show(Question({Button::Cancel, Button::OK}));
    ASSERT_TRUE(WaitForAnswers(2));
    Show(Question({Button::Close, Button::Retry}));
    ASSERT_TRUE(WaitForAnswers(3));

    EXPECT_EQ(m_answers, (std::vector<std::string>{"No", "Cancel", "Retry"}));
    const auto questions = m_presenter->Questions();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(questions[1].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(questions[2].buttons, (std::vector<std::string>{"Retry", "Close"}));
    EXPECT_EQ(questions[0].header, "Remove \"Demo\"?");
    EXPECT_EQ(questions[0].style, Platform::DialogStyle::Warning);
    for (Threading::ThreadId thread : m_callbackThreads) {
        EXPECT_EQ(thread, Threading::GetCurrentThreadId());
    }
}

TEST_F(DialogManagerTest, DisabledUiAnswersTheDefaultWithoutShowingAnything)
{
    // Yes is neither the fixture's default nor the answer of a dismissed dialog, so it can only
    // come from the argument given here.
    Show(Question({Button::Yes, Button::No}), UiEnabled::No, Result::Yes);
    ASSERT_TRUE(WaitForAnswers(1));
    EXPECT_EQ(m_answers, (std::vector<std::string>{"Yes"}));
    EXPECT_TRUE(m_presenter->Questions().empty());
}

TEST_F(DialogManagerTest, DismissedDialogAnswersCancelAndStaysOpenUntilThen)
{
    m_presenter->Script(ScriptedDialogPresenter::StayOpen());
    m_presenter->Script(ScriptedDialogPresenter::StayOpen());
    const DialogId first = Show(Question({Button::Yes, Button::No}));
    const DialogId second = Show(Question({Button::Yes, Button::No}));
    EXPECT_EQ(second, first + 1);
    // Both dialogs are open before the first dismissal; the next test covers a dismissal that may
    // come earlier.
    ASSERT_TRUE(m_presenter->WaitUntilOpen(2, 10s));

    m_manager.DismissDialog(second);
    // The entry goes only when the reply runs, and that needs this thread's loop.
    EXPECT_TRUE(m_manager.IsDialogShown(second));
    ASSERT_TRUE(WaitForAnswers(1));
    EXPECT_FALSE(m_manager.IsDialogShown(second));
    EXPECT_TRUE(m_manager.IsDialogShown(first));

    m_manager.Shutdown();
    ASSERT_TRUE(WaitForAnswers(2));
    EXPECT_EQ(m_answers, (std::vector<std::string>{"Cancel", "Cancel"}));
    EXPECT_FALSE(m_manager.IsDialogShown(first));
}

// A dismissal that comes before the worker thread has put the dialog on
// screen still ends it.
TEST_F(DialogManagerTest, DismissalRightAfterShowIsNotLost)
{
    // How far the worker has got at the dismissal varies from run to run, so 20 rounds give the
    // early case more chances to occur.
    for (int i = 0; i < 20; ++i) {
        m_presenter->Script(ScriptedDialogPresenter::StayOpen());
        m_manager.DismissDialog(Show(Question({Button::OK})));
    }
    ASSERT_TRUE(WaitForAnswers(20));
    EXPECT_EQ(m_answers, std::vector<std::string>(20, "Cancel"));
}

TEST_F(DialogManagerTest, FailuresReachTheCallback)
{
    TestSupport::AssertRecorder asserts;
    Contents expanded = Question({Button::OK});
    // The expander makes this dialog fail before the presenter is asked, which is why only one
    // question is counted below.
    expanded.expander = Expander{"More", "Less", "Details"};
    Show(expanded);
    // Two buttons have the positions 0 and 1, so 5 fits neither and comes back as the unexpected
    // response 1005.
    m_presenter->Script(ScriptedDialogPresenter::Press(5));
    Show(Question({Button::Yes, Button::No}));
    ASSERT_TRUE(WaitForAnswers(2));
    // Replies of two dialogs come in whichever order they finish.
    std::sort(m_answers.begin(), m_answers.end());
    EXPECT_EQ(m_answers,
        (std::vector<std::string>{"error: Dialog presentation failed with unexpected response: 1005",
            "error: Expanded contents is not supported on macOS"}));
    EXPECT_EQ(m_presenter->Questions().size(), 1u);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST_F(DialogManagerTest, InvalidContentsAreReportedButShown)
{
    TestSupport::AssertRecorder asserts;
    // Three empty fields and the three empty texts of the expander make six reports, in the order
    // they are checked; an answer still arrives.
    Contents empty;
    empty.expander = Expander{};
    Show(empty);
    ASSERT_TRUE(WaitForAnswers(1));
    std::vector<std::string> expressions;
    for (const auto& report : asserts.Reports()) {
        expressions.push_back(report.expression);
    }
    EXPECT_EQ(expressions,
        (std::vector<std::string>{"!title.empty()", "!header.empty()", "!buttons.empty()",
            "!collapsed_expander_text.empty()", "!expanded_expander_text.empty()", "!expanded_text.empty()"}));
}

TEST_F(DialogManagerTest, DismissingAnUnknownDialogDoesNothingButLog)
{
    TestSupport::TestLog log;
    // With no entry for this id the manager stops before the platform call, so nothing is logged;
    // the direct call below does log.
    m_manager.DismissDialog(4242);
    EXPECT_TRUE(log.Messages().empty());
    DismissPlatformDialog(4242);
    EXPECT_EQ(
        log.Messages(), (std::vector<std::string>{"DIALOG | [4242] Request to dismiss unknown dialog ID ignored"}));
}

TEST(DialogManagerLifetimeTest, OnlyASecondLivingServiceIsReported)
{
    Threading::TaskDelegatorImpl delegator;
    TestSupport::AssertRecorder asserts;
    {
        DialogManagerImpl first(&delegator);
        EXPECT_TRUE(asserts.Reports().empty());
        {
            DialogManagerImpl second(&delegator);
            ASSERT_EQ(asserts.Reports().size(), 1u);
            EXPECT_EQ(asserts.Reports()[0].expression, "main_thread_id_ == 0");
        }
        asserts.Clear();
        // The second service never held the slot, so its end did not free it and this one is
        // reported as well.
        DialogManagerImpl third(&delegator);
        EXPECT_EQ(asserts.Reports().size(), 1u) << "the first still lives";
    }
    asserts.Clear();
    // The end of the block destroyed the first service, which cleared the slot.
    DialogManagerImpl afterThemAll(&delegator);
    EXPECT_TRUE(asserts.Reports().empty());
    delegator.Shutdown();
}

TEST(DialogTypesTest, NamesOfButtonsAndResults)
{
    TestSupport::AssertRecorder asserts;
    EXPECT_EQ(ButtonToString(Button::OK), "OK");
    EXPECT_EQ(ButtonToString(Button::Close), "Close");
    EXPECT_EQ(ResultToString(Result::Dismiss), "Dismiss");
    EXPECT_EQ(ResultToString(Result::Close), "Close");
    EXPECT_TRUE(asserts.Reports().empty());
    EXPECT_EQ(ButtonToString(static_cast<Button>(6)), "");
    EXPECT_EQ(ButtonToResult(static_cast<Button>(6)), Result::Dismiss);
    EXPECT_EQ(ResultToString(static_cast<Result>(7)), "");
    // Three calls with unknown values make two reports, so at least one of them stays silent.
    EXPECT_EQ(asserts.Reports().size(), 2u);
}

TEST(DialogServiceTest, WithoutAUserInterfaceNothingIsConfirmed)
{
    std::ostringstream out;
    TestSupport::ScopedDialogPresenter headless(std::make_shared<Platform::HeadlessDialogPresenter>(out));
    TestSupport::ScopedProcessDelegator restartedAfterShutdown;
    // No testing factory: the factory's own service, dropped at the end.
    ScopedTestingFactory ownService(DialogManagerFactory::GetInstance(), {});
    DialogManager* service = DialogManagerFactory::GetForContext();
    ASSERT_NE(service, nullptr);
    std::vector<std::string> answers;
    // The default Yes counts only when the user interface is disabled; here it is enabled with
    // nobody to answer, so the result is Cancel.
    service->ShowDialog(
        Question({Button::Yes, Button::No}),
        [&](util::ValueOrError<Result> answer) { answers.push_back(Describe(answer)); }, UiEnabled::Yes, Result::Yes);
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, (std::vector<std::string>{"Cancel"}));
    EXPECT_NE(out.str().find("Remove \"Demo\"?"), std::string::npos);

    ShowErrorMessageBox(L"Error: Runtime failed");
    EXPECT_NE(out.str().find("\nError: Runtime failed\n"), std::string::npos);

    // The factory's service uses the process-wide delegator, which no fixture shuts down.
    Threading::ThreadedTaskDelegator::GetInstance()->Shutdown();
}

TEST(MessageBoxTest, ReturnsOnlyAfterOkWasPressed)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    TestSupport::ScopedDialogPresenter scripted(presenter);
    presenter->SetMessageBoxTime(30ms);
    const auto start = std::chrono::steady_clock::now();
    // join returns only when the box has returned, so the time measured shows that the call waited
    // for the 30 ms set above.
    std::thread([] { ShowErrorMessageBox(L"Could not start \u00e9diteur"); }).join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    ShowInfoMessageBox(L"Health check passed");
    const auto boxes = presenter->MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].first, Platform::MessageBoxStyle::Error);
    // The accented letter is the two UTF-8 bytes c3 a9. The literal is split after them because
    // the "d" that follows is a hex digit and would be read as part of the escape.
    EXPECT_EQ(boxes[0].second,
        "Could not start \xc3\xa9"
        "diteur");
    EXPECT_EQ(boxes[1].first, Platform::MessageBoxStyle::Info);
}

}  // namespace
}  // namespace Dialog
