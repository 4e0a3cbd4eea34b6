/*
 * Turns one JSON record of a published version into a RemoteVersion, or into an error when its
 * version text is absent or unreadable, and puts such records in order.
 */
#include "AutoUpdate/RemoteVersion.h"

#include <string_view>

#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"

namespace AutoUpdate {

util::ValueOrError<RemoteVersion> RemoteVersion::FromJson(const Base::QelValue::Dict& json)
{
    RemoteVersion remoteVersion;
    if (const std::wstring* label = json.FindString(L"label")) {
        // The match is exact, so "Beta" is logged and leaves is_beta false.
        if (*label == L"beta")
            remoteVersion.is_beta = true;
        else
            QEL_LOG(WARNING, "AUTO_UPDATE") << "Unknown remote version label: '" << *label << "'";
    }
    const std::wstring* version = json.FindString(L"version");
    if (!version)
        return util::MakeError("The 'version' field is missing or it's not a string");
    util::ValueOrError<Base::FixedVersion> parsed =
        Base::FixedVersion::FromString(base::WideToUTF8(std::wstring_view(*version)));
    if (parsed.has_error())
        return util::MakeError("Failed to parse the 'version' field: " + parsed.get_error());
    remoteVersion.version = parsed.get_value();
    return remoteVersion;
}

bool RemoteVersion::operator<(const RemoteVersion& other) const
{
    if (version != other.version)
        return version < other.version;
    return !is_beta && other.is_beta;
}

}  // namespace AutoUpdate
