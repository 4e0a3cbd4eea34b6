/*
 * Finds out which version is published and whether the running program should move to it.
 * BuildUpdateUrls prepares the URLs for the tracked channel, and PreProcessAutoUpdate requests the
 * version text from the configured endpoint. If that fails, the fallback roots are asked in
 * parallel and the highest valid answer takes its place. The text that was won is then parsed once
 * more and compared with the running version, under stricter rules when it came from a fallback
 * root. The result is left in m_targetVersion and m_packageUrl for the download.
 */
#include "Services/AutoUpdateService.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "App/ResourceFactory.h"
#include "Config/IMasterConfig.h"
#include "Utils/Application/ApplicationVersion.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Common/Common.h"
#include "Utils/Common/QelHelpers.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/LoggedUrl.h"

namespace QEL::Service {

namespace {

using Clock = std::chrono::steady_clock;

// Passed to SetTimeout for the configured endpoint and the fallback roots alike; the fallback
// requests additionally get a deadline.
constexpr int kRequestTimeout = 10;
// How many fallback roots are asked at the same time.
constexpr size_t kRootsAskedAtOnce = 8;
constexpr wchar_t kLatestVersionFile[] = L"latestVersion";
constexpr wchar_t kBetaVersionFile[] = L"betaVersion";
constexpr wchar_t kLatestPackageFile[] = L"latest";

// Without a configuration the beta channel is off, whereas EnableQelFallbackUrl below defaults to
// on.
bool TrackBetaAutoUpdates()
{
    const IMasterConfig* config = ResourceFactory().GetMasterConfig();
    return config && config->GetTrackBetaAutoUpdates();
}

bool EnableQelFallbackUrl()
{
    const IMasterConfig* config = ResourceFactory().GetMasterConfig();
    return !config || config->GetEnableQelFallbackUrl();
}

// Takes a pointer to one of CommandLineInfo's boolean getters, so the null check stands in one
// place; with no command line information every option counts as not given.
bool CommandLineSays(bool (CommandLineInfo::*option)() const)
{
    const CommandLineInfo* commandLine = CommandLineInfo::Get();
    return commandLine && (commandLine->*option)();
}

// The version a version text names: the force marker cut, white space
// trimmed. *forced tells whether the marker was there.
std::wstring ReadVersionText(std::wstring text, bool* forced)
{
    *forced = Utils::Common::QelHelpers::ParseForceQelLatestURL(text);
    return TrimWhitespace(text, TRIM_ALL);
}

// Text that does not parse as a URL counts as not HTTPS, so a malformed fallback root is skipped
// as well.
bool IsHttpsUrl(const std::wstring& text)
{
    const GURL url{base::StringPiece16(text)};
    return url.is_valid() && url.SchemeIs("https");
}

std::wstring Join(const std::wstring& first, const std::wstring& second)
{
    return Utils::Common::JoinPath(first, second, false);
}

}  // namespace

std::wstring AutoUpdateService::GetPlatformUpdatePath()
{
    return Join(L"/qel/", L"mac/arm64-x64/");
}

void AutoUpdateService::BuildUpdateUrls()
{
    const std::wstring updatePath = GetPlatformUpdatePath();
    if (TrackBetaAutoUpdates()) {
        m_latestVersionUrl = Join(m_rootUrl, updatePath + kBetaVersionFile);
        // A beta package is named by its version, which is unknown until the version text has been
        // read; PreProcessAutoUpdate fills this in. The normal channel has a fixed package name
        // and needs no such step.
        m_packageUrl.clear();
    } else {
        m_latestVersionUrl = Join(m_rootUrl, updatePath + kLatestVersionFile);
        m_packageUrl = Join(m_rootUrl, updatePath + kLatestPackageFile);
    }
}

// Needs the URLs from BuildUpdateUrls. A false answer with LatestVersionUnavailable means that no
// usable version was found; a false answer that leaves the status alone means that there is
// nothing to install.
bool AutoUpdateService::PreProcessAutoUpdate()
{
    const Version runningVersion = Utils::Application::GetApplicationVersion();
    std::wstring summary = L"Running QEL version: " + runningVersion.ToString() + L", comparing to ";

    // The configured endpoint's request has the client's own bound, as every
    // other request kept in memory has; only the fallback step has a
    // deadline of its own.
    std::unique_ptr<Utils::Network::HttpRequest> request = Utils::Network::CreateHttpRequest();
    request->SetTimeout(kRequestTimeout);
    std::wstring body;
    const bool fetched = request->Get(m_latestVersionUrl, body);

    // The fallback root whose answer is read; empty when the answer is the
    // configured endpoint's.
    std::wstring fallbackRoot;
    // The fallback step runs when the request failed and there are roots to ask, or when the test
    // switch demands it even after a successful request. With the switch set and an empty list,
    // the step finds no root and ends as unavailable. If the configuration turns fallbacks off,
    // the configured endpoint's body goes on to the validity check below.
    if ((!fetched && !m_fallbackUrls.empty()) || CommandLineSays(&CommandLineInfo::GetQelFallbackUrlTest)) {
        QEL_LOG(WARNING, "GENERAL") << "Failed to fetch the latest QEL version number from: "
                                    << Utils::Network::UrlForLog(m_latestVersionUrl);
        if (EnableQelFallbackUrl()) {
            Version fallbackVersion;
            // Replaces body with the winner's raw text. The version handed back is not used
            // further, because the text is parsed again below to learn about the force marker as
            // well.
            fallbackRoot = IterateThroughFallbackUrls(body, fallbackVersion);
            if (fallbackRoot.empty()) {
                QEL_LOG(WARNING, "GENERAL") << "Failed to fetch the latest QEL version number from fallbackUrls.";
                m_analyticsEvent.SetValue(L"targetVersion", Base::QelValue(std::wstring(L"[couldn't fetch]")));
                m_status = AutoUpdateStatus::LatestVersionUnavailable;
                return false;
            }
            // Both URLs move to the winning root, so that the package is fetched from the root
            // that published the version.
            m_latestVersionUrl = Join(fallbackRoot, GetPlatformUpdatePath() + kLatestVersionFile);
            m_packageUrl = Join(fallbackRoot, GetPlatformUpdatePath() + kLatestPackageFile);
        }
    }

    bool forced = false;
    const std::wstring versionText = ReadVersionText(body, &forced);
    m_targetVersion = Version(versionText);
    // This check also catches an unusable body left by a failed request when no fallback step ran.
    if (!m_targetVersion.IsValid()) {
        QEL_LOG(ERROR, "GENERAL") << "The QEL Version that we fetched is invalid.";
        m_analyticsEvent.SetValue(L"targetVersion", Base::QelValue(std::wstring(L"[invalid]")));
        m_status = AutoUpdateStatus::LatestVersionUnavailable;
        return false;
    }
    summary += L"Latest: ";
    if (TrackBetaAutoUpdates()) {
        m_packageUrl = Join(m_rootUrl, GetPlatformUpdatePath()) + m_targetVersion.ToString();
        QEL_LOG(INFO, "GENERAL") << "TrackBetaAutoUpdates flag set - beta zip url: "
                                 << Utils::Network::UrlForLog(m_packageUrl);
    }
    QEL_LOG(INFO, "GENERAL") << summary << m_targetVersion.ToString();
    m_analyticsEvent.SetValue(L"targetVersion", Base::QelValue(versionText));

    const bool forceSwitch = CommandLineSays(&CommandLineInfo::GetForceAutoUpdate);
    if (!fallbackRoot.empty()) {
        // A root that an application's manifest named only ever offers a
        // newer version: neither its force marker nor the switch lets it
        // install the running version again or an older one.
        if (runningVersion < m_targetVersion)
            return true;
        if (forced || forceSwitch) {
            QEL_LOG(WARNING, "GENERAL") << "Not updating to " << m_targetVersion.ToString()
                                        << " from the fallback root " << Utils::Network::UrlForLog(fallbackRoot)
                                        << ": a fallback root may only offer a version newer than the running one";
        }
    } else {
        // For the configured endpoint the switch skips the comparison altogether, so the same
        // version is installed again and an older one is accepted.
        if (forceSwitch)
            return true;
        if (forced ? runningVersion != m_targetVersion : runningVersion < m_targetVersion)
            return true;
    }
    // The status stays Ok, so SendAnalytics sends nothing for a run that ends here.
    QEL_LOG(INFO, "GENERAL") << "Currently running the latest QEL version, nothing to update.";
    return false;
}

// Works in three stages: collect the HTTPS roots in list order, let several threads fill in the
// answers, then choose on the calling thread. The body and version arguments are written only when
// a root wins.
std::wstring AutoUpdateService::IterateThroughFallbackUrls(std::wstring& body, Version& version)
{
    if (m_fallbackUrls.empty())
        return {};
    QEL_LOG(INFO, "VERBOSE") << "Iterating through fallback urls.";
    // One deadline for the whole step: the roots are asked at the same time,
    // a few at once, each for at most the request time limit, and a root
    // whose turn comes after the deadline is not asked.
    const Clock::time_point stepDeadline = Clock::now() + m_fallbackStepTimeLimit;
    struct Answer {
        std::wstring root;
        bool asked = false;
        bool read = false;
        std::wstring body;
        Version version;
        std::wstring failure;
    };
    // Must be complete before the threads start: they hold references to its elements, and growing
    // the vector would move them.
    std::vector<Answer> answers;
    for (const std::wstring& fallbackRoot : m_fallbackUrls) {
        if (!IsHttpsUrl(fallbackRoot)) {
            QEL_LOG(WARNING, "GENERAL") << "Skipping the fallback root " << Utils::Network::UrlForLog(fallbackRoot)
                                        << ": fallback roots are only used over HTTPS";
            continue;
        }
        answers.emplace_back().root = fallbackRoot;
    }
    std::atomic<size_t> next{0};
    const auto askRoots = [&] {
        // The atomic counter hands each index to exactly one thread, so an Answer has a single
        // writer and needs no lock.
        for (size_t i = next++; i < answers.size(); i = next++) {
            const Clock::time_point now = Clock::now();
            // Continuing rather than returning lets the thread run through the remaining indexes,
            // which stay marked as not asked and are logged as such below.
            if (now >= stepDeadline)
                continue;
            Answer& answer = answers[i];
            answer.asked = true;
            // The earlier of the two limits applies. With 10 s per request and 20 s for the step,
            // a root claimed at 4 s may take until 14 s, but one claimed at 15 s only until 20 s.
            answer.read = RequestLatestVersion(Join(answer.root, GetPlatformUpdatePath() + kLatestVersionFile),
                std::min(now + m_requestTimeLimit, stepDeadline), answer.body, answer.version, answer.failure);
        }
    };
    {
        // The calling thread asks too, so the step goes on when no thread can
        // be started.
        std::vector<std::jthread> askers;
        try {
            // The added one stands for the calling thread. Three roots start two threads, twelve
            // roots start seven, which makes eight askers, and an empty list starts none.
            while (askers.size() + 1 < std::min(kRootsAskedAtOnce, answers.size()))
                askers.emplace_back(askRoots);
        } catch (const std::system_error& error) {
            QEL_LOG(WARNING, "GENERAL") << "Asking the fallback roots on fewer threads: " << error.what();
        }
        // Leaving this block destroys the jthreads, which joins them. The loop below may read the
        // answers without a lock only because of that, so it has to stay outside the block.
        askRoots();
    }

    Version best(0, 0, 0, 0);
    std::wstring winner;
    for (Answer& answer : answers) {
        if (!answer.asked) {
            QEL_LOG(WARNING, "GENERAL") << "The fallback root " << Utils::Network::UrlForLog(answer.root)
                                        << " was not asked: the " << m_fallbackStepTimeLimit.count()
                                        << " ms for the fallback roots had passed";
        } else if (!answer.failure.empty()) {
            QEL_LOG(WARNING, "GENERAL") << "The fallback root " << Utils::Network::UrlForLog(answer.root)
                                        << " did not answer: " << answer.failure;
        }
        if (answer.read && answer.version.IsValid() && best < answer.version) {
            best = answer.version;
            version = answer.version;
            body = std::move(answer.body);
            winner = answer.root;
        }
    }
    if (best == Version(0, 0, 0, 0))
        return {};
    return winner;
}

// Creates its own request and writes results only through its arguments, which is what lets the
// askers run it in parallel.
bool AutoUpdateService::RequestLatestVersion(const std::wstring& url, std::chrono::steady_clock::time_point deadline,
    std::wstring& body, Version& version, std::wstring& failure)
{
    std::unique_ptr<Utils::Network::HttpRequest> request = Utils::Network::CreateHttpRequest();
    request->SetTimeout(kRequestTimeout);
    request->SetDeadline(deadline);
    // The caller checked only the root's own URL for HTTPS; without this a redirect could carry
    // the request on to plain HTTP.
    request->DisallowHttpsToHttpRedirects();
    if (!request->Get(url, body)) {
        failure = request->GetErrorDescription();
        return false;
    }
    // The marker is parsed only to get it out of the way of the version. The body keeps it, and
    // PreProcessAutoUpdate evaluates it if this root wins.
    bool forced = false;
    const Version read(ReadVersionText(body, &forced));
    // An unreadable version leaves failure empty, so the caller does not also log the root as not
    // answering; the false result alone keeps it out of the choice.
    if (!read.IsValid()) {
        QEL_LOG(ERROR, "GENERAL") << "The QEL Version that we fetched is invalid.";
        return false;
    }
    version = read;
    return true;
}

}  // namespace QEL::Service
