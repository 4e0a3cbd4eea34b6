// A running copy of the program for the tests that end copies: placed in a
// fake bundle, it waits until it is killed.
//
//   qel_copy_helper
//   qel_copy_helper other-user    first becomes the user "nobody" (when root)

#include <unistd.h>

#include <cstring>

#include "Unprivileged.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "other-user") == 0 && !TestSupport::DropPrivileges()) {
        return 255;
    }
    for (;;) {
        pause();
    }
}
