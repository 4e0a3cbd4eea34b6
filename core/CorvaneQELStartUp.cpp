#include "CorvaneQEL.h"

int CorvaneQEL::InitInstance()
{
    return 0;
}

bool CorvaneQEL::CheckCommandLine()
{
    return true;
}

StatusCode CorvaneQEL::CreateAndInitializeMessageHandler()
{
    return StatusCode::Success;
}

void CorvaneQEL::InitializationError(const std::wstring&, int, const CommandLineInfo&) { }

std::wstring CorvaneQEL::GetAnalyticsUrl() const
{
    return {};
}

StatusCode CorvaneQEL::InitConfig()
{
    return StatusCode::Success;
}

bool CorvaneQEL::InitDesktopOwnerSettingsConfig()
{
    return false;
}

void CorvaneQEL::ExitInstance() { }
