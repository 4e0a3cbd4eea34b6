/*
 * Gives up root for a check and prepares folders the check can use. The drop happens in a forked
 * child, so the test process keeps its own rights. UnprivilegedFolder probes its parent folder in
 * the same way before creating anything there. Without root, nothing changes owner and the check
 * runs as the current user.
 */
#include "Unprivileged.h"

#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "ForkedChild.h"

namespace TestSupport {

namespace fs = std::filesystem;

namespace {

void Give(const fs::path& path)
{
    if (lchown(path.c_str(), kNobody, kNobody) != 0) {
        throw std::runtime_error("cannot give " + path.string() + " to the user nobody");
    }
}

// Whether the user "nobody" may pass through the folder (and every folder
// above it).
bool ReachableUnprivileged(const fs::path& folder)
{
    // The child tries the access itself, so the system judges every folder on the way, not just
    // the mode of the last one.
    return RunInChild([&] { return DropPrivileges() && access(folder.c_str(), X_OK) == 0 ? 0 : 1; }) == 0;
}

}  // namespace

bool DropPrivileges()
{
    if (geteuid() != 0) {
        return true;
    }
    // The user id goes last: once it is no longer root, the process may not change its groups.
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

int RunUnprivileged(const std::function<int()>& check)
{
    return RunInChild([&] { return DropPrivileges() ? check() : 255; });
}

UnprivilegedFolder::UnprivilegedFolder(Owner owner)
{
    const bool root = geteuid() == 0;
    fs::path parent = fs::temp_directory_path();
    if (root && !ReachableUnprivileged(parent)) {
        parent = P_tmpdir;
        if (!ReachableUnprivileged(parent)) {
            throw std::runtime_error(
                "UnprivilegedFolder: neither TMPDIR nor " + parent.string() + " lets the user nobody through");
        }
    }
    std::string pattern = (parent / "qel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("UnprivilegedFolder: cannot create a folder like " + pattern);
    }
    m_path = pattern;
    if (root && owner == Owner::Nobody) {
        // The destructor does not run when a constructor throws, so the new folder is removed
        // here.
        try {
            Give(m_path);
        } catch (...) {
            std::error_code ignored;
            fs::remove(m_path, ignored);
            throw;
        }
    }
}

UnprivilegedFolder::~UnprivilegedFolder()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

void GiveToNobody(const fs::path& folder, const fs::path& kept)
{
    Give(folder);
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
        // Paths are compared as written, so kept must begin with folder spelled the same way: for
        // "/t/a", "/t/a/b" matches but "/t/a/./b" does not.
        if (!kept.empty() && entry->path() == kept) {
            entry.disable_recursion_pending();
        } else {
            Give(entry->path());
        }
    }
}

void UnprivilegedFolder::HandOver() const
{
    if (geteuid() == 0) {
        GiveToNobody(m_path);
    }
}

}  // namespace TestSupport
