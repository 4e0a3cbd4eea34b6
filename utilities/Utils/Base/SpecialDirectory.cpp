/*
 * Converts the folder text found by the platform layer into a FilePath, writing *out only after
 * the lookup has succeeded.
 */
#include "Utils/Base/SpecialDirectory.h"

#include "platform/Folders/Folders.h"

bool GetSpecialDirectory(Base::FilePath* out, bool currentUser)
{
    const auto folder =
        currentUser ? Platform::Folders::UserApplicationSupport() : Platform::Folders::MachineApplicationSupport();
    if (!folder) {
        return false;
    }
    *out = Base::FilePath::FromUTF8(*folder);
    return true;
}
