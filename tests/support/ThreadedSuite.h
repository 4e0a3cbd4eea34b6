#pragma once

// Marks a test suite whose code under test runs more than one thread, where
// the suite is declared:
//
//     QEL_THREADED_SUITE(RunLoopTest);
//
// Each test executable lists its marked suites (TestMain.cpp's
// --list_threaded_suites); the ctest test of a marked suite carries the label
// "threaded", which selects the suites CI runs under ThreadSanitizer
// (ctest -L threaded). Every source of a test executable includes it
// (qel_test_executable); the one list is shared by all of them.

#include <string>
#include <vector>

namespace TestSupport {

inline std::vector<std::string>& ThreadedSuites()
{
    static std::vector<std::string> suites;
    return suites;
}

inline bool MarkThreadedSuite(const char* suite)
{
    ThreadedSuites().emplace_back(suite);
    return true;
}

}  // namespace TestSupport

#define QEL_THREADED_SUITE(suite)                                                                                      \
    [[maybe_unused]] static const bool qel_threaded_suite_##suite = ::TestSupport::MarkThreadedSuite(#suite)
