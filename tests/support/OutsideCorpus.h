#pragma once

// The outside test corpora lie in QEL_TESTDATA_DIR (by default
// ../shared/testdata beside the checkout; the README's "Build and test" says
// where each comes from), never in the repository. A clone without them
// skips the tests that read them, naming the folder. With the environment
// variable QEL_REQUIRE_CORPORA set (not empty), as .ci/run sets it, such a
// test fails instead, naming the folder, whichever folder and corpus it is.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace TestSupport {

// The folder of the corpus at RELATIVE inside the corpora.
inline std::filesystem::path OutsideCorpus(const std::filesystem::path& relative)
{
    return (std::filesystem::path(QEL_TESTDATA_DIR) / relative).lexically_normal();
}

// Whether a missing corpus fails its test rather than skipping it.
inline bool CorporaRequired()
{
    const char* required = std::getenv("QEL_REQUIRE_CORPORA");
    return required != nullptr && *required != '\0';
}

}  // namespace TestSupport

// Skips the test (from its body or SetUp) when the corpus folder FOLDER is
// not there, or fails it when the corpora are required.
#define QEL_NEEDS_CORPUS(folder)                                                                                       \
    if (!std::filesystem::is_directory(folder)) {                                                                      \
        const std::string qelCorpusMissing = "Needs the outside corpus " + (folder).string() +                         \
            ", which is not there (the README's \"Build and test\" says where it comes from)";                         \
        if (::TestSupport::CorporaRequired()) {                                                                        \
            GTEST_FAIL() << qelCorpusMissing << "; QEL_REQUIRE_CORPORA is set";                                        \
        }                                                                                                              \
        GTEST_SKIP() << qelCorpusMissing;                                                                              \
    }
