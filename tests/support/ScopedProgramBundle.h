#pragma once

// Makes a folder the program's own bundle for the life of the object (the
// test-only bundle variable) and forgets what the process read from the
// bundle (its version, its folder) both on construction and when it goes, so
// each test reads the bundle it set. Header-only, like AssertRecorder. Not
// thread-safe: use it before the test starts other threads.

#include <filesystem>

#include "ScopedEnvironment.h"
#include "Utils/Base/Environment.h"
#include "Utils/Paths/PlatformPaths.h"
#include "platform/Bundle/Bundle.h"

namespace TestSupport {

class ScopedProgramBundle {
public:
    explicit ScopedProgramBundle(const std::filesystem::path& bundle)
        : m_variable({{Platform::Bundle::kProgramBundleTestVariable, bundle.c_str()}})
    {
        Forget();
    }
    ~ScopedProgramBundle() { Forget(); }

    ScopedProgramBundle(const ScopedProgramBundle&) = delete;
    ScopedProgramBundle& operator=(const ScopedProgramBundle&) = delete;

private:
    static void Forget()
    {
        Utils::Environment::ResetQELVersionForTesting();
        Paths::ResetBundleDirectoryPathForTesting();
    }

    ScopedEnvironment m_variable;
};

}  // namespace TestSupport
