#pragma once

// Points the program log "qel.log" at a file of the test's own, with the
// program's standard line format, and reads back what was written.

#include "TempFolder.h"

#include <string>
#include <vector>

namespace TestSupport {

inline constexpr const char* kDefaultLineFormat = "%datetime{%y-%M-%d %H:%m:%s.%g} | %process:%thread | %level | %msg";

class TestLog {
public:
    // Configures the logger to append to a fresh file in a private temporary
    // folder. DEBUG records are written only when debugMode is true.
    explicit TestLog(bool debugMode = true);
    // Unregisters the logger, so later records are dropped again, and removes
    // the file.
    ~TestLog();

    TestLog(const TestLog&) = delete;
    TestLog& operator=(const TestLog&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Contents() const;
    std::vector<std::string> Lines() const;
    // The text after "<header> | LEVEL | " on each line that has a header.
    std::vector<std::string> Messages() const;
    // How many of the messages contain text.
    int Count(const std::string& text) const;

private:
    TempFolder m_folder;
    std::string m_path;
};

// Drops the logger "qel.log" so records are discarded.
void UnregisterQelLogger();

}  // namespace TestSupport
