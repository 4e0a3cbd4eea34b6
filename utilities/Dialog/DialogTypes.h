#pragma once

// What a dialog shows and what its answer can be.

#include <optional>
#include <set>
#include <string>

namespace Dialog {

// Ids come from one process-wide counter: the first dialog is 1, and ids are
// never reused.
using DialogId = int;

enum class Style { Warning = 0, Critical = 1, Informational = 2 };

enum class Button { OK = 0, Yes = 1, No = 2, Cancel = 3, Retry = 4, Close = 5 };

enum class Result { Dismiss = 0, Cancel = 1, No = 2, Ok = 3, Retry = 4, Yes = 5, Close = 6 };

// Yes shows the dialog; No shows nothing and answers the request's default.
enum class UiEnabled { Yes = 0, No = 1 };

struct Expander {
    std::string collapsed_expander_text;
    std::string expanded_expander_text;
    std::string expanded_text;
};

struct Contents {
    Style style = Style::Informational;
    std::string title;
    std::string header;
    std::string text;
    std::optional<Expander> expander;
    // Shown in ascending order whatever order they were added in.
    std::set<Button> buttons;
};

// The title of a button; empty (after an assertion report) for a value
// outside the table.
std::string ButtonToString(Button button);
// The answer that pressing a button gives; Dismiss outside the table.
Result ButtonToResult(Button button);
std::string ResultToString(Result result);

// Reports missing required parts as assertion failures; changes nothing.
void Validate(const Contents& contents);

}  // namespace Dialog
