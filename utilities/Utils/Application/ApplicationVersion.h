#pragma once

// The version of the running program: the "CFBundleVersion" of its bundle.
// Any thread.

#include "Utils/Application/Version.h"

namespace Utils::Application {

// The bundle's "CFBundleVersion" text as a Version ("1.2" is 1.2.0.0);
// invalid when it cannot be read or is not a version.
Version GetApplicationVersion();

}  // namespace Utils::Application
