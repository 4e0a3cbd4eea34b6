/*
 * Tests the presenter interface through two implementations: the headless one, checked by its
 * exact text output, and a scripted one that gives prepared answers and records what it was asked.
 * The dismissal tests cover both orders, with Dismiss arriving while a question is open and before
 * it is asked. The last test swaps the process-wide presenter and puts the earlier one back.
 */
#include "platform/Dialog/DialogPresenter.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

#include "ScriptedDialogPresenter.h"
#include "platform/Dialog/HeadlessDialogPresenter.h"

namespace Platform {
namespace {

using namespace std::chrono_literals;

QuestionDialog Question(int id)
{
    // The buttons fix the answers' meaning in these tests: index 0 is "Yes", index 1 is "No".
    return {id, DialogStyle::Warning, "Remove app", "Remove \"Demo\"?", "Its data is deleted.", {"Yes", "No"}};
}

TEST(HeadlessDialogPresenterTest, WritesEverythingAndAnswersQuestionsAsDismissed)
{
    std::ostringstream out;
    HeadlessDialogPresenter presenter(out);

    EXPECT_EQ(presenter.AskQuestion(Question(3)), std::nullopt);
    // A box's text carries its own label, if any; the presenter adds none.
    presenter.ShowMessageBox(MessageBoxStyle::Error, "Error: Runtime 1.2.3.4 failed to start");
    presenter.ShowMessageBox(MessageBoxStyle::Error, "got error");
    presenter.ShowMessageBox(MessageBoxStyle::Info, "Health check passed");
    {
        auto progress = presenter.ShowDownloadProgress("Runtime 1.2.3.4");
        // The four updates stand for 0, 5, 12 and 100 percent, yet only two progress lines are
        // expected: none below 10%, and 12% shown as 10%.
        progress->Update(0, 1000);
        progress->Update(50, 1000);
        progress->Update(120, 1000);
        progress->Update(1000, 1000);
    }

    EXPECT_EQ(out.str(),
        "Dialog 3 (warning): Remove app\n"
        "  Remove \"Demo\"?\n"
        "  Its data is deleted.\n"
        "  Buttons: [Yes] [No]\n"
        "  No user interface: answered as dismissed\n"
        "Error: Runtime 1.2.3.4 failed to start\n"
        "got error\n"
        "Health check passed\n"
        "Download progress \"Runtime 1.2.3.4\": started\n"
        "Download progress \"Runtime 1.2.3.4\": 10%\n"
        "Download progress \"Runtime 1.2.3.4\": 100%\n"
        "Download progress \"Runtime 1.2.3.4\": closed\n");
}

TEST(ScriptedDialogPresenterTest, AnswersInScriptedOrderAndRecordsQuestions)
{
    ScriptedDialogPresenter presenter;
    presenter.Script(ScriptedDialogPresenter::Press(1, 10ms));
    presenter.Script(ScriptedDialogPresenter::DismissedByUser());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(presenter.AskQuestion(Question(1)), QuestionAnswer(1));
    // The answer must not come before the scripted delay of 10 ms has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);
    EXPECT_EQ(presenter.AskQuestion(Question(2)), std::nullopt);
    EXPECT_EQ(presenter.AskQuestion(Question(3)), std::nullopt);  // nothing scripted

    ASSERT_EQ(presenter.Questions().size(), 3u);
    EXPECT_EQ(presenter.Questions()[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(presenter.Questions()[2].id, 3);
}

TEST(DialogPresenterTest, DismissEndsAnOpenQuestionFromAnotherThread)
{
    ScriptedDialogPresenter presenter;
    // Either thread may ask first, so either question can get either script. Neither script
    // answers by itself within 10 seconds, so both results must come from the dismissals.
    presenter.Script(ScriptedDialogPresenter::StayOpen());
    presenter.Script(ScriptedDialogPresenter::Press(0, 10s));

    auto first = std::async(std::launch::async, [&] { return presenter.AskQuestion(Question(1)); });
    auto second = std::async(std::launch::async, [&] { return presenter.AskQuestion(Question(2)); });
    // Without this wait a Dismiss could run before its question is asked and would test the
    // remembered dismissal instead of the open one.
    ASSERT_TRUE(presenter.WaitUntilOpen(2, 10s));

    // Dismissed in the opposite order to their ids, so each dismissal has to find its own
    // question.
    presenter.Dismiss(2);
    presenter.Dismiss(1);
    EXPECT_EQ(first.get(), std::nullopt);
    EXPECT_EQ(second.get(), std::nullopt);
}

TEST(DialogPresenterTest, DismissalBeforeTheQuestionIsAskedEndsItWhenAsked)
{
    ScriptedDialogPresenter presenter;
    // Meant for question 5: a question that stays open can end here only through the dismissal
    // made beforehand.
    presenter.Script(ScriptedDialogPresenter::StayOpen());
    presenter.Script(ScriptedDialogPresenter::Press(0));

    presenter.Dismiss(5);
    EXPECT_EQ(presenter.AskQuestion(Question(5)), std::nullopt);
    // The remembered dismissal was used up by question 5.
    EXPECT_EQ(presenter.AskQuestion(Question(6)), QuestionAnswer(0));
}

TEST(DialogPresenterTest, MessageBoxReturnsOnlyAfterOkWasPressed)
{
    ScriptedDialogPresenter presenter;
    presenter.SetMessageBoxTime(30ms);
    const auto start = std::chrono::steady_clock::now();
    // The join returns only after ShowMessageBox has, so the time measured includes the whole 30
    // ms the box is open. It also makes the recorded box readable from this thread afterwards.
    std::thread([&] { presenter.ShowMessageBox(MessageBoxStyle::Error, "broken"); }).join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].second, "broken");
}

TEST(DialogPresenterTest, InstallReplacesTheProcessPresenter)
{
    auto scripted = std::make_shared<ScriptedDialogPresenter>();
    // Kept so that the last line can restore it, as the installed presenter is shared by every
    // test in the process. If it is null, that restore installs a headless presenter.
    auto previous = DialogPresenter::Install(scripted);
    EXPECT_EQ(DialogPresenter::Current(), scripted);
    DialogPresenter::Install(nullptr);
    // The cast tells the type apart: null must have led to a real headless presenter, not to an
    // empty pointer.
    EXPECT_NE(dynamic_cast<HeadlessDialogPresenter*>(DialogPresenter::Current().get()), nullptr);
    DialogPresenter::Install(previous);
}

}  // namespace
}  // namespace Platform
