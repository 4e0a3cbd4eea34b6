#include "Services/RemoveAppManager.h"

#include "ApplicationsUninstallController.h"
#include "Dialog/DialogManager.h"
#include "Service/DependencyManager.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace QEL {

namespace {

// The manager while removals are not available: every removal ends at once
// with its error.
class RemoveAppManagerWithoutRemovals : public RemoveAppManager {
public:
    void StartRemoval(
        const std::wstring&, const Base::CommandLine&, ApplicationsUninstallController* controller, bool) override
    {
        Refuse(controller);
    }
    bool IsRemovalInProgress() override { return false; }
    void QueueRemoval(
        const std::wstring&, const Base::CommandLine&, ApplicationsUninstallController* controller, bool) override
    {
        Refuse(controller);
    }
    void ShowRemovalWarning(const std::string& text, bool noUi) override { PostRemovalWarning(text, noUi); }

private:
    static void Refuse(ApplicationsUninstallController* controller)
    {
        constexpr const char* kName = "RemoveAppManager";
        Log::NotAvailable(kName);
        controller->UninstallationFinished(util::MakeError(std::string("Not available: ") + kName));
    }
};

}  // namespace

void PostRemovalWarning(const std::string& text, bool noUi)
{
    if (noUi) {
        return;
    }
    Dialog::Contents contents;
    contents.style = Dialog::Style::Warning;
    contents.title = "Corvane remove warning";
    contents.header = "Remove App";
    contents.text = text;
    contents.buttons = {Dialog::Button::OK};
    Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread([contents] {
        Dialog::DialogManagerFactory::GetForContext()->ShowDialog(
            contents, [](util::ValueOrError<Dialog::Result>) {}, Dialog::UiEnabled::Yes, Dialog::Result::Ok);
    });
}

RemoveAppManagerFactory* RemoveAppManagerFactory::GetInstance()
{
    return Singleton<RemoveAppManagerFactory>::Get();
}

RemoveAppManager* RemoveAppManagerFactory::GetForContext()
{
    return static_cast<RemoveAppManager*>(GetInstance()->GetServiceForContext(true));
}

RemoveAppManagerFactory::RemoveAppManagerFactory()
    : ServiceFactory("RemoveAppManager", DependencyManager::GetInstance())
{
    DependsOn(Dialog::DialogManagerFactory::GetInstance());
}

std::unique_ptr<QelService> RemoveAppManagerFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<RemoveAppManagerWithoutRemovals>();
}

}  // namespace QEL
