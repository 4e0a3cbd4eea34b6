/*
 * Writes bytes to a temporary file and puts it in the destination's place with one rename. A
 * failure in creating, writing or committing goes through Fail, which records the reason and drops
 * the temporary file; with m_fd at -1, Write and Commit then return false at once.
 */
#include "platform/Http/DownloadFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Platform {

DownloadFile::DownloadFile(std::filesystem::path destination) : m_destination(std::move(destination))
{
    std::filesystem::path folder = m_destination.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // For "a.bin" this is "./.a.bin.XXXXXX", whose last six characters mkostemp replaces in place.
    // Sharing the folder keeps the rename within one file system.
    std::string pattern = (folder / ("." + m_destination.filename().string() + ".XXXXXX")).string();
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) {
        Fail("cannot create a temporary file beside '" + m_destination.string() + "'");
        return;
    }
    m_tempPath = pattern;
}

DownloadFile::~DownloadFile()
{
    Discard();
}

bool DownloadFile::Write(const char* data, std::size_t size)
{
    if (m_fd < 0) {
        return false;
    }
    // write may take fewer bytes than asked: after 300 of 1000, the loop goes on with the other
    // 700.
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("cannot write '" + m_tempPath.string() + "'");
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool DownloadFile::Commit()
{
    if (m_fd < 0) {
        return false;
    }
    const int fd = m_fd;
    // Cleared before close, so that Discard does not close the descriptor a second time when close
    // fails.
    m_fd = -1;
    if (::close(fd) != 0) {
        Fail("cannot write '" + m_tempPath.string() + "'");
        return false;
    }
    if (std::rename(m_tempPath.c_str(), m_destination.c_str()) != 0) {
        Fail("cannot replace '" + m_destination.string() + "'");
        return false;
    }
    m_committed = true;
    return true;
}

void DownloadFile::Fail(const std::string& what)
{
    // errno is read before Discard, whose close and unlink may change it.
    m_error = what + ": " + std::strerror(errno);
    Discard();
}

void DownloadFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_committed && !m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

}  // namespace Platform
