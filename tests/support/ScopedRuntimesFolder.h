#pragma once

// Makes a folder the runtimes folder of the "PathProvider" service (the only
// path it holds) for the life of the object; the folder itself is made by
// whoever installs into it. Header-only, like AssertRecorder.

#include <filesystem>
#include <memory>

#include "Service/ServiceFactory.h"
#include "Utils/Paths/PathProviderFactory.h"

namespace TestSupport {

class ScopedRuntimesFolder {
public:
    explicit ScopedRuntimesFolder(std::filesystem::path folder)
        : m_folder(std::move(folder)), m_paths(Paths::PathProviderFactory::GetInstance(), [this] {
              auto paths = std::make_unique<Paths::PathProviderImpl>();
              paths->Set(Paths::Path::RUNTIME_INSTALLATIONS_DIR, Base::FilePath(m_folder.string()));
              return paths;
          })
    {
    }

    ScopedRuntimesFolder(const ScopedRuntimesFolder&) = delete;
    ScopedRuntimesFolder& operator=(const ScopedRuntimesFolder&) = delete;

    const std::filesystem::path& Path() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    ScopedTestingFactory m_paths;
};

}  // namespace TestSupport
