// A second process for the named mutex tests.
//
//   named_mutex_helper hold <name>
//       takes the lock if it can and prints "locked" or "busy"; then waits
//       until its standard input closes, destroys the mutex and exits.
//   named_mutex_helper contend <name> <rounds> <log file>
//       takes the lock <rounds> times (waiting up to 10 seconds each time);
//       appends "A <pid>" right after taking it and "R <pid>" right before
//       releasing it, holding it 5 milliseconds in between.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "Utils/Base/StringUtil.h"
#include "Utils/Sync/SimpleNamedMutex.h"

namespace {

void AppendLine(const char* path, const std::string& line)
{
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = line + "\n";
        if (write(fd, text.data(), text.size()) < 0) {
            std::perror("write");
        }
        close(fd);
    }
}

int Hold(const std::wstring& name)
{
    auto mutex = Utils::Sync::SimpleNamedMutex::Create();
    std::cout << (mutex->CreateLocked(name) ? "locked" : "busy") << std::endl;
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    mutex->Destroy();
    return 0;
}

int Contend(const std::wstring& name, int rounds, const char* logPath)
{
    auto mutex = Utils::Sync::SimpleNamedMutex::Create();
    const std::string pid = std::to_string(getpid());
    bool locked = mutex->CreateLocked(name);
    for (int round = 0; round < rounds; ++round) {
        if (!locked && !mutex->Lock(Base::TimeDelta::FromSeconds(10))) {
            std::cerr << "timed out waiting for the lock" << std::endl;
            return 1;
        }
        AppendLine(logPath, "A " + pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        AppendLine(logPath, "R " + pid);
        mutex->Unlock();
        locked = false;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
        return Hold(UTF8ToWide(argv[2]));
    }
    if (argc == 5 && std::strcmp(argv[1], "contend") == 0) {
        return Contend(UTF8ToWide(argv[2]), std::stoi(argv[3]), argv[4]);
    }
    std::cerr << "usage: named_mutex_helper hold <name> | contend <name> <rounds> <log file>" << std::endl;
    return 2;
}
