// Shows one message box through the GTK presenter from the main thread (the
// one that runs GTK) and prints "closed" once it has returned.
//
//   gtk_message_box <info|error> <message>

#include <cstring>

#include "GtkDialogProgram.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: gtk_message_box <info|error> <message>" << std::endl;
        return 1;
    }
    const auto style =
        std::strcmp(argv[1], "error") == 0 ? Platform::MessageBoxStyle::Error : Platform::MessageBoxStyle::Info;
    const std::string message = argv[2];
    return TestSupport::RunWithGtkPresenter(
        [&] {
            Platform::DialogPresenter::Current()->ShowMessageBox(style, message);
            std::cout << "closed" << std::endl;
            return 0;
        },
        TestSupport::DialogThread::Main);
}
