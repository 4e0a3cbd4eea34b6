#pragma once

// Turns a short system-apps link (cvn://system-apps/NAME or
// cvns://system-apps/NAME) into the URL of the application's manifest
// "app.json" under the release endpoint: the configured assets URL, or the
// default one when none is configured. The link's query goes along, so its
// "$$" parameters still reach the application. Every other manifest URL comes
// back unchanged. Reports nothing: a result that is no usable URL comes back
// invalid.

#include <string>

#include "App/AppConfigUrl.h"
#include "Config/IMasterConfig.h"

class SystemAppsUrlRewriter {
public:
    // The configuration is not owned and must outlive the rewriter.
    explicit SystemAppsUrlRewriter(const IMasterConfig* config);

    QEL::AppConfigUrl Rewrite(const QEL::AppConfigUrl& url) const;

private:
    const std::wstring m_pathPrefix;
    const IMasterConfig* m_config;
};
