// The main function of every test executable: GoogleTest's own, and with
// the one argument --list_threaded_suites, the names of the suites marked
// QEL_THREADED_SUITE, one a line (read by cmake/DiscoverSuites.cmake).

#include <cstring>
#include <iostream>

#include <gtest/gtest.h>

#include "ThreadedSuite.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list_threaded_suites") == 0) {
        for (const std::string& suite : TestSupport::ThreadedSuites()) {
            std::cout << suite << '\n';
        }
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
