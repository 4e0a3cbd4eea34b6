/*
 * Translates the dialog enums into their texts and answers, and checks that a dialog's contents
 * are complete. None of the switches has a default label, so the code behind a switch is reached
 * only by a value outside the enum, such as one cast from an integer.
 */
#include "Dialog/DialogTypes.h"

#include "Utils/Assert/QelAsserts.h"

namespace Dialog {

std::string ButtonToString(Button button)
{
    switch (button) {
    case Button::OK:
        return "OK";
    case Button::Yes:
        return "Yes";
    case Button::No:
        return "No";
    case Button::Cancel:
        return "Cancel";
    case Button::Retry:
        return "Retry";
    case Button::Close:
        return "Close";
    }
    QEL_ASSERT(false);
    return "";
}

// Button and Result number the same names differently, so the mapping has to go by name. A plain
// cast would turn Button::Yes, which is 1, into Result::Cancel, which is also 1.
Result ButtonToResult(Button button)
{
    switch (button) {
    case Button::OK:
        return Result::Ok;
    case Button::Yes:
        return Result::Yes;
    case Button::No:
        return Result::No;
    case Button::Cancel:
        return Result::Cancel;
    case Button::Retry:
        return Result::Retry;
    case Button::Close:
        return Result::Close;
    }
    return Result::Dismiss;
}

std::string ResultToString(Result result)
{
    switch (result) {
    case Result::Dismiss:
        return "Dismiss";
    case Result::Cancel:
        return "Cancel";
    case Result::No:
        return "No";
    case Result::Ok:
        return "Ok";
    case Result::Retry:
        return "Retry";
    case Result::Yes:
        return "Yes";
    case Result::Close:
        return "Close";
    }
    QEL_ASSERT(false);
    return "";
}

// The body text is not checked, so a dialog with a title, a header and at least one button counts
// as complete without it.
void Validate(const Contents& contents)
{
    QEL_ASSERT_REPORT_IF_FALSE(!contents.title.empty(), "!title.empty()", "Assertion failure");
    QEL_ASSERT_REPORT_IF_FALSE(!contents.header.empty(), "!header.empty()", "Assertion failure");
    QEL_ASSERT_REPORT_IF_FALSE(!contents.buttons.empty(), "!buttons.empty()", "Assertion failure");
    // The expander's three texts are required only together with an expander; contents without one
    // skip these checks.
    if (contents.expander) {
        const Expander& expander = *contents.expander;
        QEL_ASSERT_REPORT_IF_FALSE(
            !expander.collapsed_expander_text.empty(), "!collapsed_expander_text.empty()", "Assertion failure");
        QEL_ASSERT_REPORT_IF_FALSE(
            !expander.expanded_expander_text.empty(), "!expanded_expander_text.empty()", "Assertion failure");
        QEL_ASSERT_REPORT_IF_FALSE(!expander.expanded_text.empty(), "!expanded_text.empty()", "Assertion failure");
    }
}

}  // namespace Dialog
