#pragma once

// Answers every question from the latest document given to UpdateDos, read
// afresh on each call (each call writes its log lines and analytics again).
// Any thread may ask while another updates: a question reads the whole old
// document or the whole new one. A "customProtocols" block that does not fit
// its shape refuses every protocol name.

#include <memory>
#include <mutex>

#include "DesktopOwnerSettings/DosReader.h"

namespace Analytics {
class AnalyticsCollector;
}

namespace DesktopOwnerSettings {

class DosReaderImpl : public DosReader {
public:
    // The collector receives the version pattern's results (event
    // "qelControls"); the reader owns the container.
    DosReaderImpl(
        Analytics::AnalyticsCollector* analyticsCollector, std::unique_ptr<App::PoliciesContainer> policiesContainer);

    // Hands "applicationSettings" to the policies container when it is a
    // dictionary; without it the container keeps its policies.
    void UpdateDos(const Base::QelValue::Dict& dos) override;
    std::optional<Base::VersionPattern> GetQelDosControlsVersionPattern() const override;
    std::optional<std::string> GetContactInfoEmail() const override;
    const Base::QelValue::Dict* GetRuntimeControls() const override;
    RuntimeControlEnforcementType GetRuntimeControlsEnforce() const override;
    std::vector<Base::VersionPattern> GetRuntimeControlsAllowedVersionList() const override;
    std::vector<Base::VersionPattern> GetRuntimeControlsBlockedVersionList() const override;
    std::optional<Base::VersionPattern> GetRuntimeControlsMinimumAllowedVersion() const override;
    std::optional<Base::VersionPattern> GetRuntimeControlsMaximumAllowedVersion() const override;
    bool IsCustomProtocolNameAllowed(const OsProtocols::ProtocolName& name) const override;
    const App::PoliciesContainer* GetPoliciesContainer() const override { return policies_container_.get(); }

private:
    std::shared_ptr<const Base::QelValue::Dict> Dos() const;

    Analytics::AnalyticsCollector* analytics_collector_;
    const std::unique_ptr<App::PoliciesContainer> policies_container_;
    // Guards dos_.
    mutable std::mutex mutex_;
    std::shared_ptr<const Base::QelValue::Dict> dos_;
};

}  // namespace DesktopOwnerSettings
