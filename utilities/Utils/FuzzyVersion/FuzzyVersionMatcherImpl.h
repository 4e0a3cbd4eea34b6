#pragma once

// Fetches "<url>/runtimeVersions" (one version per line, LF or CRLF) on
// every Match and keeps each valid version it has seen for the URL, for the
// life of the service; a failed fetch leaves the known versions as they were.
// Unreadable lines are logged and skipped.

#include <memory>
#include <unordered_map>

#include "Utils/FuzzyVersion/FuzzyVersionMatcher.h"
#include "Utils/FuzzyVersion/VersionTree.h"
#include "Utils/Network/HttpRequest.h"

namespace Utils {

class FuzzyVersionMatcherImpl : public FuzzyVersionMatcher {
public:
    FuzzyVersionMatcherImpl();

    bool Match(const std::wstring& url, const FuzzyVersion& version, Version& result, std::wstring& error) override;

    // Adds the versions listed at the URL to those known for it.
    bool RequestRuntimeVersions(const std::wstring& url, std::wstring& error);
    // Matches against the versions already known for the URL, without a
    // fetch; invalid when none are known.
    Version MatchKnownVersions(const std::wstring& url, const FuzzyVersion& version) const;

private:
    std::unordered_map<std::wstring, VersionTree> m_knownVersions;
    std::unique_ptr<Network::HttpRequest> m_http;
};

}  // namespace Utils
