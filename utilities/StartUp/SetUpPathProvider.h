#pragma once

// Fills the path provider at start-up: the working folder, the runtimes
// folder (the --runtimes-dir switch, else the configured runtimeDirectory,
// else the default), the runtime profiles folder (runtimeCache, else the
// default), the program bundle and the default install folder. The first
// failure ends the routine with its context; the keys set before it stay.

#include "Utils/Base/value_or_error.h"

class ICommandLineInfo;
class IMasterConfig;

namespace Paths {
class PathProvider;
}

util::VoidOrError SetUpPathProvider(
    Paths::PathProvider* path_provider, const ICommandLineInfo& commandLine, const IMasterConfig& config);
