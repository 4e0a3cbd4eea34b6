#pragma once

// Collects the internal-check records written to the logging library's
// built-in logger "default" while an instance is alive, so a test can assert
// which checks failed. One instance at a time.

#include <string>
#include <vector>

namespace TestSupport {

struct CheckReport {
    std::string message;
    std::string file;
    int line = 0;
    std::string function;
};

class CheckReports {
public:
    CheckReports();
    ~CheckReports();

    CheckReports(const CheckReports&) = delete;
    CheckReports& operator=(const CheckReports&) = delete;

    std::vector<CheckReport> Reports() const;
    // The message of every record, in order.
    std::vector<std::string> Messages() const;
};

}  // namespace TestSupport
