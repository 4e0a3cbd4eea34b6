/*
 * Supplies the process-wide removal service and posts its warning box. BindAppHostMaker puts a
 * maker into a static slot, and BuildServiceInstanceFor hands a copy of it to the
 * RemoveAppManagerImpl it builds, so the maker must be bound before the service is built.
 */
#include "Services/RemoveAppManager.h"

#include "Dialog/DialogManager.h"
#include "Service/DependencyManager.h"
#include "Services/RemoveAppManagerImpl.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace QEL {

namespace {

std::optional<RemoveAppManagerImpl::MakeAppHostFn>& BoundAppHostMaker()
{
    static std::optional<RemoveAppManagerImpl::MakeAppHostFn> maker;
    return maker;
}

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
    // The contents are captured by value because the posted task can run after this function has
    // returned.
    Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread([contents] {
        Dialog::DialogManagerFactory::GetForContext()->ShowDialog(
            contents, [](util::ValueOrError<Dialog::Result>) {}, Dialog::UiEnabled::Yes, Dialog::Result::Ok);
    });
}

RemoveAppManagerFactory* RemoveAppManagerFactory::GetInstance()
{
    return Singleton<RemoveAppManagerFactory>::Get();
}

void RemoveAppManagerFactory::BindAppHostMaker(std::optional<std::function<CorvaneAppHost()>> maker)
{
    BoundAppHostMaker() = std::move(maker);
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
    const std::optional<RemoveAppManagerImpl::MakeAppHostFn>& maker = BoundAppHostMaker();
    QEL_ASSERT(maker);
    // An unbound maker becomes an empty function, with which the service refuses each removal with
    // an error. The service keeps its own copy, so a later BindAppHostMaker does not reach it.
    return std::make_unique<RemoveAppManagerImpl>(maker ? *maker : RemoveAppManagerImpl::MakeAppHostFn());
}

}  // namespace QEL
