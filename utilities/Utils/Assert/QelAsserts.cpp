#include "Utils/Assert/QelAsserts.h"

#include <utility>

#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"

namespace qel_assert {
namespace {

AssertHandler& HandlerSlot()
{
    static AssertHandler handler;
    return handler;
}

std::wstring BuildReport(const wchar_t* message, const char* expression, const char* function, const char* file,
                         int line)
{
    std::wstring report = L"\n\nASSERTION FAILURE: ";
    report += UTF8ToWide(expression);
    report += L"\n\nFile: ";
    report += UTF8ToWide(file);
    report += L":";
    report += std::to_wstring(line);
    report += L"\nFunction: ";
    report += UTF8ToWide(function);
    report += L"()\nMessage: ";
    report += message;
    report += L"\n\n";
    return report;
}

}  // namespace

void OnAssert(const wchar_t* message, const char* expression, const char* function, const char* file, int line)
{
    const AssertHandler& handler = HandlerSlot();
    if (handler) {
        handler(message, expression, function, file, line);
        return;
    }
    QEL_LOG(ERROR, "ASSERTION_FAILURE") << BuildReport(message, expression, function, file, line);
}

void OnAssert(const char* message, const char* expression, const char* function, const char* file, int line)
{
    OnAssert(UTF8ToWide(message).c_str(), expression, function, file, line);
}

void OnAssert(const std::string& message, const char* expression, const char* function, const char* file, int line)
{
    OnAssert(UTF8ToWide(message).c_str(), expression, function, file, line);
}

void OnAssert(const std::wstring& message, const char* expression, const char* function, const char* file, int line)
{
    OnAssert(message.c_str(), expression, function, file, line);
}

void SetAssertHandler(const AssertHandler& handler)
{
    AssertHandler previous = handler;
    std::swap(previous, HandlerSlot());
}

}  // namespace qel_assert
