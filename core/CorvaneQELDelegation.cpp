#include "CorvaneQEL.h"

StatusCode CorvaneQEL::Delegate()
{
    return StatusCode::Success;
}

void CorvaneQEL::HandleLateDelegationMessagesIfNeeded() { }

bool CorvaneQEL::LaunchChildProcess(
    const Base::FilePath&, std::optional<Base::FilePath>, const Base::CommandLine::Tokens&)
{
    return false;
}

util::ValueOrError<Base::CommandLine::Tokens> CorvaneQEL::GetCommandLineForChild(
    const Base::CommandLine::Tokens& tokens) const
{
    return tokens;
}
