// Asks one question through the GTK presenter from a worker thread and
// prints the answer: "answer <button index>" or "dismissed". With
// --dismiss-after=MS the program itself dismisses the question after MS
// milliseconds (DialogPresenter::Dismiss from another thread).
//
//   gtk_question [--dismiss-after=MS] <warning|critical|informational> <title> <header> <text> <button>...

#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include "GtkDialogProgram.h"

int main(int argc, char** argv)
{
    std::optional<std::chrono::milliseconds> dismissAfter;
    constexpr std::string_view kDismissAfter = "--dismiss-after=";
    if (argc > 1 && std::string_view(argv[1]).starts_with(kDismissAfter)) {
        dismissAfter = std::chrono::milliseconds(std::stoi(argv[1] + kDismissAfter.size()));
        --argc;
        ++argv;
    }
    if (argc < 6) {
        std::cerr << "usage: gtk_question <style> <title> <header> <text> <button>..." << std::endl;
        return 1;
    }
    Platform::QuestionDialog question;
    question.id = 1;
    question.style = std::strcmp(argv[1], "warning") == 0 ? Platform::DialogStyle::Warning
        : std::strcmp(argv[1], "critical") == 0           ? Platform::DialogStyle::Critical
                                                          : Platform::DialogStyle::Informational;
    question.title = argv[2];
    question.header = argv[3];
    question.text = argv[4];
    question.buttons.assign(argv + 5, argv + argc);
    return TestSupport::RunWithGtkPresenter([&] {
        const auto presenter = Platform::DialogPresenter::Current();
        std::thread dismisser;
        if (dismissAfter) {
            dismisser = std::thread([&] {
                std::this_thread::sleep_for(*dismissAfter);
                presenter->Dismiss(question.id);
            });
        }
        const Platform::QuestionAnswer answer = presenter->AskQuestion(question);
        if (dismisser.joinable()) {
            dismisser.join();
        }
        std::cout << (answer ? "answer " + std::to_string(*answer) : std::string("dismissed")) << std::endl;
        return 0;
    });
}
