/*
 * Keeps one descriptor with a single owner, using -1 as the empty state. Moves, Release and Close
 * all take the value out through std::exchange, so no two holders keep the same descriptor.
 */
#include "Utils/Common/ScopedHandle.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace Util {

ScopedHandle::ScopedHandle(int descriptor) : m_handle(descriptor) { }

ScopedHandle::ScopedHandle(ScopedHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) { }

ScopedHandle& ScopedHandle::operator=(ScopedHandle&& other) noexcept
{
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

ScopedHandle::~ScopedHandle()
{
    Close();
}

bool ScopedHandle::IsValid() const
{
    return m_handle >= 0;
}

int ScopedHandle::raw_handle() const
{
    QEL_ASSERT(IsValid());
    return m_handle;
}

int ScopedHandle::Release()
{
    QEL_ASSERT(IsValid());
    return std::exchange(m_handle, -1);
}

void ScopedHandle::Close()
{
    // The holder is emptied before the result of close is known, so a failed close is not tried
    // again.
    if (IsValid() && close(std::exchange(m_handle, -1)) != 0) {
        QEL_LOG(WARNING, "UTILS") << "Failed to close handle: " << std::strerror(errno);
    }
}

}  // namespace Util
