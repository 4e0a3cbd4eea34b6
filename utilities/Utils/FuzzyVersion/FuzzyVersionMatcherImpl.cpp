/*
 * Match fetches the list for a URL, adds its versions to that URL's tree and then searches the
 * tree, so versions from earlier fetches take part too. A failed fetch ends the match before the
 * search, and the result is assigned after a valid match. Trees are keyed by the URL exactly as
 * passed in, so the same address with and without a trailing slash has two trees.
 */
#include "Utils/FuzzyVersion/FuzzyVersionMatcherImpl.h"

#include <vector>

#include <boost/regex.hpp>

#include "Utils/Common/Common.h"
#include "Utils/Log/QelLog.h"

namespace Utils {
namespace {

std::vector<std::wstring> NonEmptyLines(const std::wstring& text)
{
    // At a CRLF the search reaches the \r first, where the second alternative takes both
    // characters, so no \r stays on the line.
    static const boost::wregex lineEnd(L"\n|\r\n");
    std::vector<std::wstring> lines;
    for (boost::wsregex_token_iterator line(text.begin(), text.end(), lineEnd, -1), end; line != end; ++line) {
        if (line->length() > 0) {
            lines.push_back(line->str());
        }
    }
    return lines;
}

// A released version has no negative part.
bool IsReleasedVersion(const Version& version)
{
    if (!version.IsValid()) {
        return false;
    }
    // Insert takes unsigned numbers: a -1 let through would become 4294967295 and win as the
    // greatest number.
    for (const int part : version.GetParts()) {
        if (part < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

FuzzyVersionMatcherImpl::FuzzyVersionMatcherImpl() : m_http(Network::CreateHttpRequest())
{
    m_knownVersions.max_load_factor(1.0f);
}

bool FuzzyVersionMatcherImpl::Match(
    const std::wstring& url, const FuzzyVersion& version, Version& result, std::wstring& error)
{
    if (!RequestRuntimeVersions(url, error)) {
        return false;
    }
    const Version matched = MatchKnownVersions(url, version);
    if (!matched.IsValid()) {
        error = L"Unable to match the fuzzy version.";
        return false;
    }
    result = matched;
    return true;
}

bool FuzzyVersionMatcherImpl::RequestRuntimeVersions(const std::wstring& url, std::wstring& error)
{
    if (url.empty()) {
        error = L"Unable to request runtime versions to match fuzzy versions with.";
        return false;
    }
    const std::wstring requestUrl = Common::JoinPath(url, L"runtimeVersions", false);
    std::wstring body;
    if (!m_http->Get(requestUrl, body)) {
        error = L"Failed to get runtime versions to match fuzzy versions with from " + requestUrl;
        return false;
    }

    // Counts the valid lines of this fetch, not new versions. A list that repeats known versions
    // succeeds, while one without a valid line fails even if the tree already holds versions.
    int inserted = 0;
    for (const std::wstring& line : NonEmptyLines(body)) {
        const Version version(line);
        if (!IsReleasedVersion(version)) {
            QEL_LOG(WARNING, "VERBOSE")
                << "Received an invalid runtime version in the list of possible runtime versions from: " << url;
            continue;
        }
        const std::vector<int> parts = version.GetParts();
        // The tree for a URL comes into being with its first valid version, so a list of bad lines
        // leaves no empty tree behind.
        m_knownVersions[url].Insert(parts[0], parts[1], parts[2], parts[3]);
        ++inserted;
    }
    if (inserted == 0) {
        error = L"Found 0 completed runtime versions to match fuzzy versions with from " + requestUrl;
        return false;
    }
    return true;
}

Version FuzzyVersionMatcherImpl::MatchKnownVersions(const std::wstring& url, const FuzzyVersion& version) const
{
    const auto known = m_knownVersions.find(url);
    if (known == m_knownVersions.end()) {
        return Version();
    }
    return known->second.Match(version);
}

}  // namespace Utils
