#pragma once

// Turns a runtime version text (an exact version or a release channel name)
// into an exact version. Keeps no state: every channel name is asked of the
// release endpoint again.

#include <string>

#include "Utils/Application/Version.h"

class RuntimeVersionResolver {
public:
    // The exact version the text names; invalid when it is neither an exact
    // version nor a channel that resolves. The flag changes nothing.
    Version GetVersion(const std::wstring& assetsUrl, const std::wstring& runtimeVersion, bool preferCached) const;
    // The current version of the channel at the release endpoint; invalid on
    // any failure.
    Version ResolveReleaseChannelVersion(
        const std::wstring& assetsUrl, const std::wstring& channel, bool preferCached) const;
};
