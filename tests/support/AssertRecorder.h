#pragma once

// Collects the assertion reports made while it lives, in place of the log.
// Header-only so that it adds no link dependency to test_support; the test
// executable links the assertion module through the library under test.

#include <string>
#include <vector>

#include "Utils/Assert/QelAsserts.h"

namespace TestSupport {

class AssertRecorder {
public:
    struct Report {
        std::wstring message;
        std::string expression;
        std::string function;
    };

    AssertRecorder()
    {
        qel_assert::SetAssertHandler(
            [this](const wchar_t* message, const char* expression, const char* function, const char*, int) {
                m_reports.push_back({message, expression, function});
            });
    }
    ~AssertRecorder() { qel_assert::SetAssertHandler({}); }

    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    const std::vector<Report>& Reports() const { return m_reports; }
    void Clear() { m_reports.clear(); }

private:
    std::vector<Report> m_reports;
};

}  // namespace TestSupport
