#include "CorvaneQEL.h"

void CorvaneQEL::ChooseAssetsUrl() { }

StatusCode CorvaneQEL::AutoUpdate()
{
    return StatusCode::FailedToAutoUpdate;
}

bool CorvaneQEL::IsOwnVersionForbiddenByPinnedVersionPattern() const
{
    return false;
}

bool CorvaneQEL::IsRunningAsInstaller()
{
    return false;
}
