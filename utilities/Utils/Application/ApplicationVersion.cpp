/*
 * Reads the bundle's version text and widens it for Version's parser; a failed read falls back to
 * the default, invalid Version.
 */
#include "Utils/Application/ApplicationVersion.h"

#include <string>

#include "Utils/Base/BundleInfo.h"
#include "Utils/Base/TextConversions.h"

namespace Utils::Application {

Version GetApplicationVersion()
{
    const util::ValueOrError<std::string> text = GetBundleInfoPlistString(GetQELBundlePath(), "CFBundleVersion");
    return text.has_value() ? Version(base::UTF8ToWide(text.get_value())) : Version();
}

}  // namespace Utils::Application
