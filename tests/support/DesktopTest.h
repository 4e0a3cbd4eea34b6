#pragma once

// The base of tests on a private X server (XvfbDisplay), started for each
// test. A test skips, saying what is missing, where the server or its tools
// are not installed. Header-only, like AssertRecorder.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "XvfbDisplay.h"

namespace TestSupport {

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = XvfbDisplay::MissingTools();
        if (!missing.empty()) {
            GTEST_SKIP() << "Needs a private X server and its tools (scripts/install-deps installs them); missing: "
                         << missing;
        }
        m_display = std::make_unique<XvfbDisplay>();
        ASSERT_FALSE(m_display->Name().empty());
    }

    // Keeps a screenshot of the whole display as NAME.png in the build's
    // screenshots folder.
    void Screenshot(const std::string& name) const
    {
        EXPECT_TRUE(m_display->Screenshot(std::filesystem::path(QEL_SCREENSHOT_DIR) / (name + ".png")));
    }

    std::unique_ptr<XvfbDisplay> m_display;
};

}  // namespace TestSupport
