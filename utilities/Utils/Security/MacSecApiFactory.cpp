/*
 * Builds the code-signing service from the settings in the program bundle and hands out the
 * instance that the base factory holds. A null result means that no settings could be loaded, so
 * callers have to test for it.
 */
#include "Utils/Security/MacSecApiFactory.h"

#include "Utils/Log/QelLog.h"
#include "Utils/Security/MacSecApiImpl.h"
#include "platform/Bundle/Bundle.h"

namespace Security {

MacSecApiFactory* MacSecApiFactory::GetInstance()
{
    return Singleton<MacSecApiFactory>::Get();
}

MacSecApi* MacSecApiFactory::GetForContext()
{
    // The cast is unchecked, so whatever builds the service, a testing factory included, has to
    // supply a MacSecApi.
    return static_cast<MacSecApi*>(GetInstance()->GetServiceForContext(true));
}

MacSecApiFactory::MacSecApiFactory() : ServiceFactory("MacSecApi", DependencyManager::GetInstance()) { }

std::unique_ptr<QelService> MacSecApiFactory::BuildServiceInstanceFor() const
{
    const std::optional<std::string> bundle = Platform::Bundle::ProgramBundlePath();
    if (!bundle) {
        QEL_LOG(ERROR, "SECURITY") << "Code-signing settings unavailable: the program bundle was not found";
        // Null reports the failure to the base factory; the log line carries the reason.
        return nullptr;
    }
    const std::filesystem::path resources = std::filesystem::path(*bundle) / "Contents" / "Resources";
    auto settings = Platform::CodeSigning::TrustSettings::LoadFromResources(resources);
    if (settings.has_error()) {
        QEL_LOG(ERROR, "SECURITY") << "Code-signing settings unavailable: " << settings.get_error();
        return nullptr;
    }
    return std::make_unique<MacSecApiImpl>(std::move(settings).get_value());
}

}  // namespace Security
