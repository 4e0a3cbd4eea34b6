// The part of the GTK presenter that is linked into the program: it names
// no GTK function, so a process without a display maps none of GTK.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Dialog/GtkDialogPresenter.h"

namespace Platform {

bool GtkDialogPresenter::DisplayNamed()
{
    auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

std::shared_ptr<GtkDialogPresenter> GtkDialogPresenter::Start()
{
    if (!DisplayNamed()) {
        return nullptr;
    }
    // A program that links the library has it loaded already; the program
    // finds it in its bundle's Frameworks folder. Never closed: GTK cannot
    // be unloaded.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (!library) {
        std::error_code error;
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::filesystem::path bundled = executable.parent_path().parent_path() / "Frameworks" / kLibrary;
        library = dlopen(bundled.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    using StartFunction = void (*)(std::shared_ptr<GtkDialogPresenter>*);
    const auto start =
        library ? reinterpret_cast<StartFunction>(dlsym(library, "QelStartGtkDialogPresenter")) : nullptr;
    if (!start) {
        std::fprintf(stderr, "The desktop's dialogs are not available: %s\n", dlerror());
        return nullptr;
    }
    std::shared_ptr<GtkDialogPresenter> presenter;
    start(&presenter);
    return presenter;
}

}  // namespace Platform
