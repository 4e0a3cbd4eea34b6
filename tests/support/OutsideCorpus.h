#pragma once

// The outside test corpora lie in QEL_TESTDATA_DIR (by default
// ../shared/testdata beside the checkout; the README's "Build and test" says
// where each comes from), never in the repository. A clone without them
// skips the tests that read them, naming the folder; .ci/run requires them.

#include <filesystem>

#include <gtest/gtest.h>

namespace TestSupport {

// The folder of the corpus at RELATIVE inside the corpora.
inline std::filesystem::path OutsideCorpus(const std::filesystem::path& relative)
{
    return (std::filesystem::path(QEL_TESTDATA_DIR) / relative).lexically_normal();
}

}  // namespace TestSupport

// Skips the test (from its body or SetUp) when the corpus folder FOLDER is
// not there.
#define QEL_SKIP_WITHOUT_CORPUS(folder)                                                                                \
    if (!std::filesystem::is_directory(folder))                                                                        \
    GTEST_SKIP() << "Needs the outside corpus " << (folder).string()                                                   \
                 << ", which is not there (the README's \"Build and test\" says where it comes from)"
