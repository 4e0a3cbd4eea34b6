#include "CorvaneQEL.h"

void CorvaneQEL::SetQelInstallDirectory() { }

StatusCode CorvaneQEL::SelfInstallAndRegisterProtocols()
{
    return StatusCode::Success;
}

StatusCode CorvaneQEL::SelfInstallToDirectory(const Base::FilePath&, const Base::FilePath&, bool, std::wstring&)
{
    return StatusCode::SelfInstallFailed;
}

bool CorvaneQEL::ShouldOverwriteExistingQELBinary(const Base::FilePath&)
{
    return false;
}

util::ValueOrError<std::unique_ptr<Base::TempFileImpl>> CorvaneQEL::MoveToTemporaryFile(const Base::FilePath&)
{
    return util::MakeError("not built");
}
