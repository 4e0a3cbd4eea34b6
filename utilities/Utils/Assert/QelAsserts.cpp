/*
 * Turns a failed assertion into one report and hands it to the installed handler or, without one,
 * to the log. The narrow and string overloads convert their message and end in the wide-pointer
 * overload, the one place that chooses between the two. The handler is shared by the whole
 * process.
 */
#include "Utils/Assert/QelAsserts.h"

#include <utility>

#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"

namespace qel_assert {
namespace {

// The local static is built on first use, so an assertion during the start-up of another file's
// globals finds a usable, empty handler.
AssertHandler& HandlerSlot()
{
    static AssertHandler handler;
    return handler;
}

// A report must never fail: text that is not UTF-8 keeps its ASCII bytes and
// shows every other byte as U+FFFD.
std::wstring ToReportText(const char* text)
{
    if (text == nullptr) {
        return {};
    }
    if (base::IsStringUTF8AllowingNoncharacters(text)) {
        return UTF8ToWide(text);
    }
    std::wstring result;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        result += byte < 0x80 ? static_cast<wchar_t>(byte) : L'\uFFFD';
    }
    return result;
}

std::wstring BuildReport(
    const wchar_t* message, const char* expression, const char* function, const char* file, int line)
{
    std::wstring report = L"\n\nASSERTION FAILURE: ";
    report += ToReportText(expression);
    report += L"\n\nFile: ";
    report += ToReportText(file);
    report += L":";
    report += std::to_wstring(line);
    report += L"\nFunction: ";
    report += ToReportText(function);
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
    QEL_LOG(ERROR, "ASSERTION_FAILURE") << Log::OwnLines(BuildReport(message, expression, function, file, line));
}

void OnAssert(const char* message, const char* expression, const char* function, const char* file, int line)
{
    // The converted text lives only until this call returns, so a handler that keeps the message
    // must copy it.
    OnAssert(ToReportText(message).c_str(), expression, function, file, line);
}

void OnAssert(const std::string& message, const char* expression, const char* function, const char* file, int line)
{
    OnAssert(ToReportText(message.c_str()).c_str(), expression, function, file, line);
}

void OnAssert(const std::wstring& message, const char* expression, const char* function, const char* file, int line)
{
    OnAssert(message.c_str(), expression, function, file, line);
}

void SetAssertHandler(const AssertHandler& handler)
{
    // Copying comes first, so a copy that throws leaves the installed handler in place. The old
    // handler is destroyed on return, after the new one is in its slot.
    AssertHandler previous = handler;
    std::swap(previous, HandlerSlot());
}

}  // namespace qel_assert
