/*
 * Chooses the update version by scanning the fetched records once and keeping the highest that
 * passes the beta setting and the pattern. Each way out of the selection first reports one outcome
 * code to the collector, so a new return path needs its own code. The package URL is built last,
 * from the chosen version alone, by the fetcher's URL builder.
 */
#include "AutoUpdate/PinnedVersionSelector.h"

#include "Config/IMasterConfig.h"
#include "Utils/Assert/QelAsserts.h"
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
    // SelectVersion and SendFindHighestMatchingAnalytics still test these pointers, so a missing
    // one is handled there as well.
    QEL_ASSERT(fetcher_);
    QEL_ASSERT(analytics_collector_);
}

std::optional<SelectedVersionData> PinnedVersionSelector::SelectVersion() const
{
    if (!fetcher_) {
        SendFindHighestMatchingAnalytics(FindHighestMatchingResult::FetchFailed);
        return std::nullopt;
    }
    util::ValueOrError<std::set<RemoteVersion>> versions = fetcher_->GetRemoteVersions();
    if (versions.has_error()) {
        QEL_LOG(ERROR, "AUTO_UPDATE") << "Failed to fetch remote version list: " << versions.get_error();
        SendFindHighestMatchingAnalytics(FindHighestMatchingResult::FetchFailed);
        return std::nullopt;
    }
    if (versions.get_value().empty()) {
        QEL_LOG(WARNING, "AUTO_UPDATE") << "The remote versions list is empty";
        SendFindHighestMatchingAnalytics(FindHighestMatchingResult::EmptyList);
        return std::nullopt;
    }

    // Points into the set held by versions, which therefore has to stay alive and unchanged until
    // the result is built.
    const RemoteVersion* best = nullptr;
    for (const RemoteVersion& candidate : versions.get_value()) {
        // Tested before the pattern, so the skip is logged even for a beta the pattern would not
        // match.
        if (candidate.is_beta && !track_beta_) {
            QEL_LOG(DEBUG, "AUTO_UPDATE") << "Skipping beta version " << candidate.version.ToString();
            continue;
        }
        if (version_pattern_.Matches(candidate.version) && (!best || best->version < candidate.version))
            best = &candidate;
    }
    if (!best) {
        QEL_LOG(WARNING, "AUTO_UPDATE")
            << "No remote QEL version matches the version pattern configured with QEL DOS Controls";
        SendFindHighestMatchingAnalytics(FindHighestMatchingResult::NoMatch);
        return std::nullopt;
    }

    const GURL url =
        fetcher_->GetAssetUrlBuilder()->GetZipEndpoint(Assets::GetQelPackageArchitecture(best->version), best->version);
    SendFindHighestMatchingAnalytics(FindHighestMatchingResult::Selected);
    return SelectedVersionData{best->version, url};
}

// Writes the enumerator's number, so renumbering FindHighestMatchingResult changes the recorded
// values.
void PinnedVersionSelector::SendFindHighestMatchingAnalytics(FindHighestMatchingResult result) const
{
    if (analytics_collector_)
        analytics_collector_->SetValue(L"qelControls", {L"results", L"findHighestMatching"}, static_cast<int>(result));
}

}  // namespace AutoUpdate
