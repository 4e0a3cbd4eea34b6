#pragma once

// Copies of the program for tests of the processes that end them: a program
// bundle of the test's own, made the program's bundle while the object lives
// (see ScopedProgramBundle), whose "CFBundleIdentifier" is unique to the
// object, so copies made by other tests running at the same time are never
// taken for this test's. Fake bundles beside it hold a helper executable
// under a name of their own: a hard link (a copy across file systems), never
// a symbolic link, since the system reports a process's executable with
// symbolic links resolved.

#include <filesystem>
#include <optional>
#include <string>

#include "ScopedProgramBundle.h"
#include "TempFolder.h"

namespace TestSupport {

// A bundle identifier no other copy of the program carries: the program's
// own with ".test.", this process's id and a count of the identifiers made.
std::string UniqueBundleIdentifier();

// Gives file a second name, copy: a hard link, or a copy with its mode on
// another file system.
void LinkOrCopyFile(const std::filesystem::path& file, const std::filesystem::path& copy);

class ProgramCopies {
public:
    ProgramCopies();

    ProgramCopies(const ProgramCopies&) = delete;
    ProgramCopies& operator=(const ProgramCopies&) = delete;

    const std::string& BundleIdentifier() const { return m_bundleIdentifier; }
    // Makes "<name>.app" holding executable as "Contents/MacOS/<name>", with
    // an Info.plist that carries bundleIdentifier (the program's own when
    // none is given); answers the path of the executable in the bundle.
    std::filesystem::path MakeBundle(const std::string& name, const std::filesystem::path& executable,
        const std::optional<std::string>& bundleIdentifier = std::nullopt) const;

private:
    TempFolder m_folder;
    std::string m_bundleIdentifier;
    ScopedProgramBundle m_programBundle;
};

}  // namespace TestSupport
