/*
 * Tests a host name against one fixed suffix, comparing the text as it stands.
 */
#include "Utils/Common/MakerGroupHost.h"

namespace {

constexpr const char kMakerGroupHostSuffix[] = ".cvn.corvane";

}  // namespace

bool HasMakerGroupHostSuffix(const std::string& host)
{
    const std::string suffix = kMakerGroupHostSuffix;
    if (host.size() < suffix.size()) {
        return false;
    }
    const std::size_t found = host.find(suffix);
    // The bare suffix is found at 0 and so rejected.
    return found != std::string::npos && found > 0 && found + suffix.size() == host.size();
}
