// Installs one runtime version from a release endpoint into a runtimes
// folder, as an application load does, with the download window of the GTK
// presenter, and prints the status the load would end with: "status 0" when
// installed, 318 (UserCanceledInstall) when Cancel was pressed, 305
// (FailedToInstallRuntime) on any other failure.
//
//   gtk_runtime_download <assets URL> <version> <runtimes folder>

#include <memory>

#include "App/ResourceFactory.h"
#include "Config/MasterConfig.h"
#include "GtkDialogProgram.h"
#include "Runtime/RuntimeManagerMac.h"
#include "ScopedRuntimesFolder.h"
#include "Utils/Base/StatusCode.h"
#include "Utils/Base/TextConversions.h"

namespace {

class StatusObserver : public IRuntimeManagerInstallObserver {
public:
    StatusCode OnRuntimeInstallProgress(std::int64_t, std::int64_t) override { return StatusCode::Success; }
    void OnRuntimeInstallComplete(
        const Version&, bool, bool userDidCancel, Base::FilePath, const std::wstring&) override
    {
        status = userDidCancel ? StatusCode::UserCanceledInstall : StatusCode::FailedToInstallRuntime;
    }
    StatusCode OnRuntimeAssetsInstallProgress(std::int64_t, std::int64_t) override { return StatusCode::Success; }
    void OnRuntimeAssetsInstallComplete(bool, bool, const std::wstring&) override { }
    void OnInstallStageChanged(int, const std::wstring&) override { }

    StatusCode status = StatusCode::Success;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: gtk_runtime_download <assets URL> <version> <runtimes folder>" << std::endl;
        return 1;
    }
    MasterConfig config;
    ResourceFactory::MainObjectResources resources;
    resources.masterConfig = [&config] { return &config; };
    ResourceFactory::BindMainObject(resources);
    const TestSupport::ScopedRuntimesFolder runtimes{argv[3]};
    ResourceFactory factory;
    const auto observer = std::make_shared<StatusObserver>();
    const int code = TestSupport::RunWithGtkPresenter([&] {
        // Made on the thread that uses it, as the program does.
        const std::shared_ptr<QEL::RuntimeManager> manager = QEL::RuntimeManagerMac::Create(&factory, L"", L"", false);
        std::wstring error;
        manager->Install(UTF8ToWide(argv[1]), Version(UTF8ToWide(argv[2])), error, observer);
        std::cout << "status " << static_cast<int>(observer->status) << std::endl;
        return 0;
    });
    ResourceFactory::BindMainObject(std::nullopt);
    return code;
}
