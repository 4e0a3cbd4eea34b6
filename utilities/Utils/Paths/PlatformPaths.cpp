#include "Utils/Paths/PlatformPaths.h"

#include "Utils/Base/SpecialDirectory.h"

namespace Paths {

bool GetQelDataDirectoryPath(Base::FilePath* out)
{
    Base::FilePath applicationSupport;
    if (!GetSpecialDirectory(&applicationSupport, true)) {
        return false;
    }
    *out = applicationSupport.Append("Corvane").Append("qel");
    return true;
}

}  // namespace Paths
