#include "AutoUpdate/PinnedVersionSelector.h"

#include "Config/IMasterConfig.h"
#include "Utils/Log/QelLog.h"

namespace AutoUpdate {

bool ShouldTrackBetaAutoUpdates(const IMasterConfig* config)
{
    return config && config->GetTrackBetaAutoUpdates();
}

PinnedVersionSelector::PinnedVersionSelector(bool trackBeta, const Base::VersionPattern& versionPattern,
    std::unique_ptr<AutoupdateEndpointFetcher> fetcher, Analytics::AnalyticsCollector* analyticsCollector)
    : track_beta_(trackBeta),
      version_pattern_(versionPattern),
      fetcher_(std::move(fetcher)),
      analytics_collector_(analyticsCollector)
{
}

std::optional<SelectedVersionData> PinnedVersionSelector::SelectVersion() const
{
    Log::NotAvailable("AutoUpdate::PinnedVersionSelector::SelectVersion");
    SendFindHighestMatchingAnalytics(FindHighestMatchingResult::FetchFailed);
    return std::nullopt;
}

void PinnedVersionSelector::SendFindHighestMatchingAnalytics(FindHighestMatchingResult result) const
{
    if (analytics_collector_)
        analytics_collector_->SetValue(L"qelControls", {L"results", L"findHighestMatching"}, static_cast<int>(result));
}

}  // namespace AutoUpdate
