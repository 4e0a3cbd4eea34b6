#include "AutoUpdate/RemoteVersion.h"

namespace AutoUpdate {

util::ValueOrError<RemoteVersion> RemoteVersion::FromJson(const Base::QelValue::Dict&)
{
    return util::MakeError("Not available");
}

bool RemoteVersion::operator<(const RemoteVersion& other) const
{
    if (version != other.version)
        return version < other.version;
    return !is_beta && other.is_beta;
}

}  // namespace AutoUpdate
