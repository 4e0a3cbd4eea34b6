/*
 * Drives the removal manager against application folders on disk, with a scripted presenter that
 * answers the dialogs and a controller that records the reports. A test installs applications,
 * scripts one button press for each dialog it expects, starts a removal and may queue more, then
 * runs the loop until the last report begins with "finished". Only then does it compare the
 * events, the texts of the questions and the folders that are left. One batch may hold several
 * removals but ends in a single "finished".
 */
#include "Services/RemoveAppManagerImpl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "App/AppRegistry.h"
#include "AppObjectHost.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Dialog/DialogManager.h"
#include "FileText.h"
#include "Interfaces/ApplicationsUninstallController.h"
#include "RunLoopUntil.h"
#include "ScopedDialogPresenter.h"
#include "ScopedMainThread.h"
#include "ScriptedDialogPresenter.h"
#include "Service/ServiceFactory.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/TextConversions.h"

namespace QEL {
namespace {

namespace fs = std::filesystem;
using Platform::ScriptedDialogPresenter;

// Records what the manager reports, as "after <removed> <url>" and
// "finished" or "finished: <error>".
class RecordingController : public ApplicationsUninstallController {
public:
    void AfterRemoveApplication(bool removed, const std::wstring& manifestUrl) override
    {
        events.push_back("after " + std::to_string(removed) + " " + WideToUTF8(manifestUrl));
    }
    void UninstallationFinished(util::VoidOrError result) override
    {
        // Both forms begin with "finished", which is what WaitUntilFinished looks for.
        events.push_back(result.has_error() ? "finished: " + result.get_error() : "finished");
    }

    // In the order of the calls. A test that runs a second batch has to clear it first.
    std::vector<std::string> events;
};

class RemoveAppManagerImplTest : public ::testing::Test {
protected:
    // An installed application; its manifest URL.
    std::wstring Install(const std::string& name)
    {
        const std::wstring url = L"https://apps.example/" + UTF8ToWide(name) + L".json";
        // Kept in the order of the Install calls, which gives InstallFolder its index.
        m_installed.push_back(m_host.MakeFromText(url, LR"({"runtime": {"version": "20.1.1.1"}})"));
        return url;
    }

    // The index counts Install calls from 0, and at() throws beyond the last. The path comes from
    // the application object, so it can still be asked for once the folder itself is gone.
    fs::path InstallFolder(std::size_t index) const { return m_installed.at(index)->GetAppInstallDirectory().value(); }

    static Base::CommandLine CommandLine(bool noUi)
    {
        Base::CommandLine::Tokens tokens{L"CorvaneQEL", L"--remove-app"};
        if (noUi) {
            tokens.push_back(L"--no-ui");
        }
        return Base::CommandLine::FromTokens(tokens);
    }

    // Looks at the last event only: an "after" event keeps the loop running, while a "finished"
    // left from an earlier batch would satisfy it at once.
    bool WaitUntilFinished()
    {
        return TestSupport::RunLoopUntil(
            [&] { return !m_controller.events.empty() && m_controller.events.back().starts_with("finished"); });
    }

    // One "title: text" for each question, so a single comparison checks the number, the order and
    // the wording of the dialogs.
    std::vector<std::string> QuestionTexts() const
    {
        std::vector<std::string> texts;
        for (const Platform::QuestionDialog& question : m_presenter->Questions()) {
            texts.push_back(question.title + ": " + question.text);
        }
        return texts;
    }

    // Members are built in this order and destroyed in reverse. The manager therefore goes first,
    // while the host its callback reads and the controller it reports to still exist.
    TestSupport::TestLog m_log;
    TestSupport::ScopedMainThread m_mainThread;
    std::shared_ptr<ScriptedDialogPresenter> m_presenter = std::make_shared<ScriptedDialogPresenter>();
    TestSupport::ScopedDialogPresenter m_scopedPresenter{m_presenter};
    ScopedTestingFactory m_dialogs{Dialog::DialogManagerFactory::GetInstance(), {}};
    ScopedTestingFactory m_registry{App::AppRegistryFactory::GetInstance(), {}};
    TestSupport::AppObjectHost m_host;
    std::vector<std::shared_ptr<CorvaneApp>> m_installed;
    RecordingController m_controller;
    // The callback reads the host from the fixture each time it is called, not once at
    // construction.
    RemoveAppManagerImpl m_manager{[this] { return m_host.host; }};
};

TEST_F(RemoveAppManagerImplTest, WithoutUiTheApplicationIsRemovedWithoutDialogs)
{
    const std::wstring url = Install("quiet");
    m_manager.StartRemoval(url, CommandLine(true), &m_controller, false);
    // The loop has not run yet, so this and the next check see the state StartRemoval itself
    // leaves: in progress, and marked as uninstalling in the registry.
    EXPECT_TRUE(m_manager.IsRemovalInProgress());
    EXPECT_EQ(App::AppRegistryFactory::GetForContext()->GetApplicationState(url), App::ApplicationState::Uninstalling);
    ASSERT_TRUE(WaitUntilFinished());

    EXPECT_EQ(m_controller.events, (std::vector<std::string>{"after 1 " + WideToUTF8(url), "finished"}));
    EXPECT_FALSE(fs::exists(InstallFolder(0)));
    EXPECT_FALSE(m_manager.IsRemovalInProgress());
    // The entry is gone from the registry altogether, not merely in another state.
    EXPECT_FALSE(App::AppRegistryFactory::GetForContext()->HasApplication(url));
    // No press was scripted, as neither a confirmation nor a result box may appear.
    EXPECT_TRUE(m_presenter->Questions().empty());
}

TEST_F(RemoveAppManagerImplTest, QueuedRemovalsTakeTheirTurnAndNoKeepsTheApplication)
{
    const std::wstring removed = Install("removed");
    const std::wstring kept = Install("kept");
    // Four presses for four dialogs: button 0 agrees to the first removal, 0 closes its result
    // box, 1 declines the second removal and 0 closes the box that says so.
    m_presenter->Script(ScriptedDialogPresenter::Press(0, std::chrono::milliseconds(100)));
    m_presenter->Script(ScriptedDialogPresenter::Press(0));
    m_presenter->Script(ScriptedDialogPresenter::Press(1));
    m_presenter->Script(ScriptedDialogPresenter::Press(0));
    m_manager.StartRemoval(removed, CommandLine(false), &m_controller, false);
    m_manager.QueueRemoval(kept, CommandLine(false), &m_controller, false);
    // The same application again, while it already waits in the queue. Were it queued twice, a
    // third confirmation would follow the four scripted answers.
    m_manager.QueueRemoval(kept, CommandLine(false), &m_controller, false);
    ASSERT_TRUE(WaitUntilFinished());

    const std::string confirmation = "Remove Corvane application: Are you sure you want to remove this application? "
                                     "Proceeding will remove all of its existing assets and shortcuts.";
    EXPECT_EQ(QuestionTexts(),
        (std::vector<std::string>{confirmation,
            "Corvane application removed: Successfully uninstalled " + WideToUTF8(removed) + ".", confirmation,
            "Corvane application removed: User decided to stop uninstall of app " + WideToUTF8(kept) + "."}));
    // Declining is no failure: the second application gets no "after" event, and the batch ends
    // without an error.
    EXPECT_EQ(m_controller.events, (std::vector<std::string>{"after 1 " + WideToUTF8(removed), "finished"}))
        << "the second removal of one application is not queued";
    EXPECT_FALSE(fs::exists(InstallFolder(0)));
    EXPECT_TRUE(fs::exists(InstallFolder(1)));
    EXPECT_FALSE(m_manager.IsRemovalInProgress());
}

TEST_F(RemoveAppManagerImplTest, EachBatchIsReportedOnceWithItsFirstFailure)
{
    // Stands for data that does not belong to the application. The marker shows whether a removal
    // reached through the link into this folder.
    TestSupport::TempFolder outside;
    TestSupport::WriteFileTextInNewFolders(outside.Path() / "marker", "keep");
    const std::wstring failing = Install("failing");
    const std::wstring linked = Install("linked");
    const std::wstring fine = Install("fine");
    // The real folder has to go first, since a link cannot be created at a path that exists. The
    // install folder of "linked" then leads to the outside folder.
    fs::remove_all(InstallFolder(1));
    fs::create_directory_symlink(outside.Path(), InstallFolder(1));

    // A button the confirmation lacks: the dialog fails.
    m_presenter->Script(ScriptedDialogPresenter::Press(7));
    // Only this removal has a UI and uses the scripted press; the two behind it run without
    // dialogs. A failure must not stop the queue.
    m_manager.StartRemoval(failing, CommandLine(false), &m_controller, false);
    m_manager.QueueRemoval(linked, CommandLine(true), &m_controller, false);
    m_manager.QueueRemoval(fine, CommandLine(true), &m_controller, false);
    ASSERT_TRUE(WaitUntilFinished());

    // Three applications give three events, not four: the one whose dialog failed gets no "after".
    // The link counts as not removed, "fine" as removed, and the closing report carries the
    // dialog's error because it came first.
    ASSERT_EQ(m_controller.events.size(), 3u);
    EXPECT_EQ(m_controller.events[0], "after 0 " + WideToUTF8(linked));
    EXPECT_EQ(m_controller.events[1], "after 1 " + WideToUTF8(fine));
    // rfind with position 0 tests for a prefix, so the cause behind it is left open.
    EXPECT_EQ(m_controller.events[2].rfind("finished: Failed to display dialog: ", 0), 0u) << m_controller.events[2];
    // The failed confirmation came before any deletion, so this application is still complete.
    EXPECT_TRUE(fs::exists(InstallFolder(0)));
    EXPECT_TRUE(fs::exists(outside.Path() / "marker"));
    EXPECT_FALSE(fs::exists(InstallFolder(2)));

    // Without this, WaitUntilFinished would return on the "finished" of the first batch.
    m_controller.events.clear();
    // The link still stands in place of the install folder, so this removal fails too, now with
    // its own error as the first of its batch.
    m_manager.StartRemoval(linked, CommandLine(true), &m_controller, false);
    ASSERT_TRUE(WaitUntilFinished());
    EXPECT_EQ(m_controller.events,
        (std::vector<std::string>{"after 0 " + WideToUTF8(linked), "finished: Failed removing " + WideToUTF8(linked)}))
        << "a new batch starts without the old failure";
    EXPECT_TRUE(fs::exists(outside.Path() / "marker"));
}

// Nothing of the application is on the machine: the removal is a failed one,
// in its box and in its report.
TEST_F(RemoveAppManagerImplTest, AnApplicationNeverInstalledIsAFailedRemoval)
{
    const std::wstring url = L"https://apps.example/never.json";
    // One press for the confirmation, which is asked even though nothing is installed, and one for
    // the result box.
    m_presenter->Script(ScriptedDialogPresenter::Press(0));
    m_presenter->Script(ScriptedDialogPresenter::Press(0));
    m_manager.StartRemoval(url, CommandLine(false), &m_controller, false);
    ASSERT_TRUE(WaitUntilFinished());

    ASSERT_EQ(QuestionTexts().size(), 2u);
    // Question 0 is the confirmation, question 1 the result box. The box gives no URL, while the
    // report to the controller does.
    EXPECT_EQ(QuestionTexts()[1], "Corvane application removed: Failed removing.");
    EXPECT_EQ(m_controller.events,
        (std::vector<std::string>{"after 0 " + WideToUTF8(url), "finished: Failed removing " + WideToUTF8(url)}));
}

TEST_F(RemoveAppManagerImplTest, AWarningIsShownOnlyWithUi)
{
    // The flag is the "no UI" one: this warning must leave no question behind, and no press is
    // scripted for it.
    m_manager.ShowRemovalWarning("quiet", true);
    m_presenter->Script(ScriptedDialogPresenter::Press(0));
    m_manager.ShowRemovalWarning("The app is running", false);
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return !m_presenter->Questions().empty(); }));
    // Lets work that is still posted run, so that a dialog too many would be in the list before it
    // is compared.
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(QuestionTexts(), (std::vector<std::string>{"Corvane remove warning: The app is running"}));
}

}  // namespace
}  // namespace QEL
