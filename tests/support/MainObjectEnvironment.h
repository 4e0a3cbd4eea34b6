#pragma once

// The one main object of a test executable of main-object members
// (main_object_unittests): made before the first test, after the proxy
// variables are put aside (ProxyFreeEnvironment) and HOME, the XDG folders,
// TMPDIR and the program's test-only folders (QEL_TEST_FIXED_TMP,
// QEL_TEST_MACHINE_APP_SUPPORT) point into a private temporary folder, and
// released after the last test, when the variables get their values back
// and the folder goes. The process's parsed command line is "--no-ui", as
// the members under test read it. The user's registry names an empty
// desktop-owner settings URL, so no test reaches the settings host, and the
// app directory is a local port where nothing listens. Linking the object
// library main_object_environment registers it.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "ProxyFreeEnvironment.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

class CorvaneQEL;

namespace TestSupport {

class MainObjectEnvironment : public ProxyFreeEnvironment {
public:
    void SetUp() override;
    void TearDown() override;

    // The private folder: "home" (HOME), "data" (XDG_DATA_HOME), "config"
    // (XDG_CONFIG_HOME), "cache" (XDG_CACHE_HOME), "tmp" (TMPDIR),
    // "fixed-tmp" (QEL_TEST_FIXED_TMP), "machine" (QEL_TEST_MACHINE_APP_SUPPORT).
    static const std::filesystem::path& Folder();

private:
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<ScopedEnvironment> m_environment;
    std::unique_ptr<CorvaneQEL> m_mainObject;
};

}  // namespace TestSupport
