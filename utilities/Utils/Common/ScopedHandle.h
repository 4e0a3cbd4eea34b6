#pragma once

// Owns one POSIX descriptor and closes it when destroyed. Movable, not
// copyable: a move hands the descriptor over and leaves the source empty.
// A holder of a negative descriptor owns nothing and closes nothing.

namespace Util {

class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(int descriptor);
    ScopedHandle(ScopedHandle&& other) noexcept;
    ScopedHandle& operator=(ScopedHandle&& other) noexcept;
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    // A failing close is logged as a warning in category "UTILS".
    ~ScopedHandle();

    bool IsValid() const;
    // Asserts IsValid().
    int raw_handle() const;
    // Asserts IsValid(); gives up ownership, so the descriptor stays open.
    int Release();

private:
    void Close();

    int m_handle = -1;
};

}  // namespace Util
