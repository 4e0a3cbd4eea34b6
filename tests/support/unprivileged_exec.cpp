// Runs a program as the user "nobody" when started as root (as itself
// otherwise), in place of this process: same process id, same environment.
// ProgramRuns starts its unprivileged runs through it.
//
//   unprivileged_exec PROGRAM [ARGUMENT...]

#include <unistd.h>

#include <cstdio>

#include "Unprivileged.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: unprivileged_exec PROGRAM [ARGUMENT...]\n", stderr);
        return 255;
    }
    if (!TestSupport::DropPrivileges()) {
        std::perror("unprivileged_exec: cannot become the user nobody");
        return 255;
    }
    execv(argv[1], argv + 1);
    std::perror("unprivileged_exec: cannot run the program");
    return 255;
}
