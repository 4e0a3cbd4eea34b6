// Asks one question through the GTK presenter from a worker thread and
// prints the answer: "answer <button index>" or "dismissed". With
// --dismiss-on-sigusr1 the program itself dismisses the question
// (DialogPresenter::Dismiss from another thread) when it gets SIGUSR1.
//
//   gtk_question [--dismiss-on-sigusr1] <warning|critical|informational> <title> <header> <text> <button>...

#include <signal.h>

#include <cstring>
#include <string_view>

#include "GtkDialogProgram.h"

int main(int argc, char** argv)
{
    const bool dismissOnSignal = argc > 1 && std::string_view(argv[1]) == "--dismiss-on-sigusr1";
    // Blocked before any thread starts, so that only sigwait takes it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    if (dismissOnSignal) {
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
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
        if (dismissOnSignal) {
            std::thread([presenter, signals, id = question.id] {
                int signal = 0;
                sigwait(&signals, &signal);
                presenter->Dismiss(id);
            }).detach();
        }
        const Platform::QuestionAnswer answer = presenter->AskQuestion(question);
        std::cout << (answer ? "answer " + std::to_string(*answer) : std::string("dismissed")) << std::endl;
        return 0;
    });
}
