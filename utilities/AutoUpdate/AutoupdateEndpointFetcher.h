#pragma once

// Reads the release endpoint's list of published versions of the program.

#include <memory>
#include <set>
#include <string>

#include "Assets/QelAssetUrlBuilder.h"
#include "AutoUpdate/RemoteVersion.h"
#include "Utils/Base/value_or_error.h"

namespace AutoUpdate {

class AutoupdateEndpointFetcher {
public:
    virtual ~AutoupdateEndpointFetcher() = default;

    // The fetcher over the builder, making one platform HTTP client per
    // request.
    static std::unique_ptr<AutoupdateEndpointFetcher> Create(std::unique_ptr<Assets::QelAssetUrlBuilder> urlBuilder);

    // The builder of the endpoint URLs; it stays owned by the fetcher.
    virtual const Assets::QelAssetUrlBuilder* GetAssetUrlBuilder() const = 0;
    // The published versions, or why the list could not be read. Entries that
    // cannot be read are logged and left out.
    virtual util::ValueOrError<std::set<RemoteVersion>> GetRemoteVersions() const = 0;
};

}  // namespace AutoUpdate
