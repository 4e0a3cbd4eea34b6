// Asks one question through the GTK presenter from a worker thread and
// prints the answer: "answer <button index>" or "dismissed".
//
//   gtk_question <warning|critical|informational> <title> <header> <text> <button>...

#include <cstring>

#include "GtkDialogProgram.h"

int main(int argc, char** argv)
{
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
    return TestSupport::RunWithGtkPresenter([&question] {
        const Platform::QuestionAnswer answer = Platform::DialogPresenter::Current()->AskQuestion(question);
        std::cout << (answer ? "answer " + std::to_string(*answer) : std::string("dismissed")) << std::endl;
        return 0;
    });
}
