/*
 * Keeps the configured paths in a map: Set logs and stores an entry, Get reads it back, and
 * PathToString names the key for the log line and for the report of a missing one.
 */
#include "Utils/Paths/PathProvider.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace Paths {

const char* PathToString(Path path)
{
    // Without a default case a compiler can warn about a new key that has no name here.
    switch (path) {
    case Path::THIS_QEL_BINARY_DIR:
        return "THIS_QEL_BINARY_DIR";
    case Path::THIS_QEL_APPLICATION_PATH:
        return "THIS_QEL_APPLICATION_PATH";
    case Path::RUNTIME_PROFILES_DIR:
        return "RUNTIME_PROFILES_DIR";
    case Path::RUNTIME_INSTALLATIONS_DIR:
        return "RUNTIME_INSTALLATIONS_DIR";
    case Path::DEFAULT_QEL_INSTALL_DIR:
        return "DEFAULT_QEL_INSTALL_DIR";
    }
    QEL_ASSERT_MSG(false, "Unknown path");
    return "<UNKNOWN>";
}

Base::FilePath PathProviderImpl::Get(Path key) const
{
    // Uses find because operator[] would add an empty path for a missing key and does not work on
    // a const map.
    const auto found = paths_.find(key);
    if (found == paths_.end()) {
        QEL_ASSERT_REPORT_IF_FALSE(false, "paths_.count(key)", PathToString(key));
        return Base::FilePath();
    }
    return found->second;
}

void PathProviderImpl::Set(Path key, const Base::FilePath& path)
{
    QEL_LOG(INFO, "PATHS") << PathToString(key) << " -> '" << path << "'";
    paths_[key] = path;
}

}  // namespace Paths
