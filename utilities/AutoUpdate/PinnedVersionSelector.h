#pragma once

// Picks the version the program updates to when the desktop owner pinned it
// to a version pattern: the highest published version that matches the
// pattern (betas only when beta tracking is on), with the URL of its
// package. Each selection records its outcome in the collector event
// "qelControls" under "results" / "findHighestMatching".

#include <memory>
#include <optional>

#include "Analytics/AnalyticsCollector.h"
#include "AutoUpdate/AutoupdateEndpointFetcher.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/VersionPattern.h"
#include "Utils/MatchPattern/url/GURL.h"

class IMasterConfig;

namespace AutoUpdate {

struct SelectedVersionData {
    Base::FixedVersion version;
    GURL url;
};

// The outcome codes written under "results" / "findHighestMatching".
enum class FindHighestMatchingResult : int {
    Selected = 0,
    FetchFailed = 1,
    EmptyList = 2,
    NoMatch = 3,
};

// Whether beta builds may be selected: the configuration's
// trackBetaAutoUpdates (false without a configuration).
bool ShouldTrackBetaAutoUpdates(const IMasterConfig* config);

class PinnedVersionSelector {
public:
    PinnedVersionSelector(bool trackBeta, const Base::VersionPattern& versionPattern,
        std::unique_ptr<AutoupdateEndpointFetcher> fetcher, Analytics::AnalyticsCollector* analyticsCollector);

    // The highest matching version and its package URL; nothing when the
    // list cannot be read, is empty or has no match.
    std::optional<SelectedVersionData> SelectVersion() const;

private:
    void SendFindHighestMatchingAnalytics(FindHighestMatchingResult result) const;

    bool track_beta_;
    Base::VersionPattern version_pattern_;
    std::unique_ptr<AutoupdateEndpointFetcher> fetcher_;
    Analytics::AnalyticsCollector* analytics_collector_;
};

}  // namespace AutoUpdate
