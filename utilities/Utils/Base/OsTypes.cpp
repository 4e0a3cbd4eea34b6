/*
 * Names the platforms and reports a fixed one for the running build.
 */
#include "Utils/Base/OsTypes.h"

#include <string>

#include "Utils/Assert/QelAsserts.h"

namespace Base {

const char* OsPlatformToString(OsPlatform platform)
{
    switch (platform) {
    case OsPlatform::Win:
        return "Win";
    case OsPlatform::Mac:
        return "Mac";
    }
    // Reached only by a value outside the enumerators; the report carries its number.
    qel_assert::OnAssert(std::to_string(static_cast<std::int32_t>(platform)), "false", __func__, __FILE__, __LINE__);
    return "<UNKNOWN>";
}

OsPlatform GetCurrentOsPlatform()
{
    return OsPlatform::Mac;
}

}  // namespace Base
