#pragma once

// Collects the internal-check records written to the logging library's
// built-in logger "default" while an instance is alive, so a test can assert
// which checks failed. One instance at a time. The checks a test brings
// about on purpose are its expected results, not failures: while an instance
// is alive the logger writes no FATAL record to standard output, so a green
// run shows none; a check failing outside one is still shown.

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

private:
    // Whether the logger wrote FATAL records to standard output before.
    bool m_shown;
};

}  // namespace TestSupport
