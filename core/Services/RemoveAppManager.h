#pragma once

// The process-wide removal service ("RemoveAppManager", depends on
// "DialogManager"). The main object starts and queues removals of installed
// applications through it and shows its refusals with it; the runtime
// monitor asks it whether a removal is still queued before the program
// quits. Built on the logic thread and used only there.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/Singleton.h"

class ApplicationsUninstallController;
struct CorvaneAppHost;

namespace QEL {

class RemoveAppManager : public QelService {
public:
    void Shutdown() override { }
    // Asks for confirmation and removes the application of the manifest URL;
    // the controller (not owned) hears the outcome.
    virtual void StartRemoval(const std::wstring& manifestUrl, const Base::CommandLine& commandLine,
        ApplicationsUninstallController* controller, bool noUi) = 0;
    // True from a removal's queuing until the end of its outcome dialog.
    virtual bool IsRemovalInProgress() = 0;
    // Queues a removal behind the ones already waiting.
    virtual void QueueRemoval(const std::wstring& manifestUrl, const Base::CommandLine& commandLine,
        ApplicationsUninstallController* controller, bool noUi) = 0;
    // The warning box "Corvane remove warning" with the text; nothing with no
    // UI.
    virtual void ShowRemovalWarning(const std::string& text, bool noUi) = 0;
};

// The removal warning every manager shows: posted to the logic thread,
// answered by its only button.
void PostRemovalWarning(const std::string& text, bool noUi);

class RemoveAppManagerFactory : public ServiceFactory {
public:
    static RemoveAppManagerFactory* GetInstance();
    static RemoveAppManager* GetForContext();
    // What the application objects made for removals reach of the program;
    // the main object binds it before the service is built and unbinds it
    // (nullopt) when it goes.
    static void BindAppHostMaker(std::optional<std::function<CorvaneAppHost()>> maker);

private:
    friend class Singleton<RemoveAppManagerFactory>;
    RemoveAppManagerFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace QEL
