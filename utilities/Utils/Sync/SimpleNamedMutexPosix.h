#pragma once

#include <optional>

#include "Utils/Base/FilePath.h"
#include "Utils/Sync/SimpleNamedMutex.h"

namespace Utils::Sync {

class SimpleNamedMutexPosix : public SimpleNamedMutex {
public:
    SimpleNamedMutexPosix() = default;
    ~SimpleNamedMutexPosix() override;

    SimpleNamedMutexPosix(const SimpleNamedMutexPosix&) = delete;
    SimpleNamedMutexPosix& operator=(const SimpleNamedMutexPosix&) = delete;

    bool CreateLocked(const std::wstring& name) override;
    bool Lock(Base::TimeDelta timeout) override;
    bool Unlock() override;
    void Destroy() override;
    bool IsValid() const override;

private:
    // Opens (creating when missing) the lock file at m_lockFilePath; -1 after
    // an ERROR record when it cannot be opened or is not ours.
    int OpenLockFile() const;
    // One request for the write lock, on the file that is now under the name.
    bool TryLockOnce();
    bool SetLock(short type) const;
    // Whether the recorded path still names the open file.
    bool PathNamesOpenFile() const;
    std::string PathText() const;

    int m_fd = -1;
    std::optional<Base::FilePath> m_lockFilePath;
    bool m_isLocked = false;
};

}  // namespace Utils::Sync
