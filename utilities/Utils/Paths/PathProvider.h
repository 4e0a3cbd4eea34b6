#pragma once

// The "PathProvider" service: the program's five configurable places. Every
// key is set once on the logic thread during start-up, before anyone reads
// it; the map has no lock, so no key may be set once other threads read.

#include <map>

#include "Service/QelService.h"
#include "Utils/Base/FilePath.h"

namespace Paths {

enum class Path {
    THIS_QEL_BINARY_DIR = 0,
    THIS_QEL_APPLICATION_PATH = 1,
    RUNTIME_PROFILES_DIR = 2,
    RUNTIME_INSTALLATIONS_DIR = 3,
    DEFAULT_QEL_INSTALL_DIR = 4,
};

// The key's name; any other value reports an assertion and gives "<UNKNOWN>".
const char* PathToString(Path path);

class PathProvider : public QelService {
public:
    // The stored path; a key never set reports an assertion and gives the
    // empty path.
    virtual Base::FilePath Get(Path key) const = 0;
    // Logs "<name> -> '<path>'" (INFO, "PATHS") and stores the path,
    // replacing an earlier one.
    virtual void Set(Path key, const Base::FilePath& path) = 0;
};

class PathProviderImpl : public PathProvider {
public:
    Base::FilePath Get(Path key) const override;
    void Set(Path key, const Base::FilePath& path) override;

private:
    std::map<Path, Base::FilePath> paths_;
};

}  // namespace Paths
