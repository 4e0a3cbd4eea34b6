/*
 * Queues delegation texts in memory and carries them over to another process through a JSON file.
 * One side adds texts and stores them; the other collects the file into its own queue and then
 * takes, pops or handles the texts, while removing the file is a separate call. Queue access is
 * under m_mutex, but the path lookup and the file reading do not need it. File errors come back
 * with the method's name in front, so the caller can log them as they are.
 */
#include "Delegation/DelegationMessageStorageImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Delegation/DelegationMessage.h"
#include "Utils/Base/AtomicFileWriter.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PlatformPaths.h"

namespace {

constexpr const char* kDatabaseFileName = "CorvaneQELMemoryStorage.json";
constexpr mode_t kDatabaseFileMode = 0600;
constexpr const char* kCollectError = "DelegationMessageStorageImpl::CollectDelegationMessagesFromDatabase: ";

// The whole file when it is a regular file of this
// user that no other user may write; the check and the read are made on one
// open file, which is never reached through a symbolic link.
util::ValueOrError<std::string> ReadOwnPrivateFile(const Base::FilePath& path)
{
    // O_NOFOLLOW makes a link at the end of the path fail with ELOOP, which gets its own text
    // below. O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO, so the
    // regular-file test can refuse it.
    const int fd = open(path.value().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return util::MakeError(errno == ELOOP ? std::string("the path is a symbolic link") : std::strerror(errno));
    }
    struct stat status { };
    std::string error;
    if (fstat(fd, &status) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
    } else if (status.st_uid != geteuid()) {
        error = "the file belongs to another user";
    } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // A mode of 0644 passes, since 0644 & 0022 is 0; 0666 leaves 0022 and is refused. Others
        // may read the file, but not write it.
        error = "the file is writable by other users";
    }
    std::string bytes;
    char buffer[4096];
    // The condition also guards the checks above: with an error already set, nothing is read. A
    // count of 0 is the end of the file, and a negative one sets error and so stops the loop; the
    // bytes gathered until then are dropped.
    for (ssize_t count = 0; error.empty() && (count = read(fd, buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            error = std::strerror(errno);
        } else {
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(fd);
    if (!error.empty()) {
        return util::MakeError(error);
    }
    return bytes;
}

}  // namespace

util::ValueOrError<Base::FilePath> DelegationMessageStorageImpl::GetDelegationDatabasePath()
{
    Base::FilePath folder;
    if (!Paths::GetQelDataDirectoryPath(&folder)) {
        return util::MakeError(
            "DelegationMessageStorageImpl::GetDelegationDatabasePath: falied with error: the data folder is unknown");
    }
    return folder.Append(kDatabaseFileName);
}

void DelegationMessageStorageImpl::AddDelegationMessage(const std::wstring& message)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(message);
}

std::deque<std::wstring> DelegationMessageStorageImpl::TakeDelegationMessages()
{
    std::lock_guard lock(m_mutex);
    // Swapping in an empty queue under the lock means a text added meanwhile is either in this
    // result or in the next one, not in both or neither.
    return std::exchange(m_messages, {});
}

util::VoidOrError DelegationMessageStorageImpl::StoreDelegationMessagesInDatabase()
{
    // Held until the file is written, so the file matches the queue and a thread that adds a text
    // waits. GetDelegationDatabasePath takes no lock and can be called here.
    std::lock_guard lock(m_mutex);
    if (m_messages.empty()) {
        return util::Success();
    }
    const auto path = GetDelegationDatabasePath();
    if (path.has_error()) {
        return util::MakeError("DelegationMessageStorageImpl::StoreDelegationMessagesInDatabase: " + path.get_error());
    }
    Base::QelValue::List list;
    for (const std::wstring& message : m_messages) {
        list.Append(Base::QelValue(message));
    }
    // An older file would pass its permission bits on to the new one.
    auto written = Base::DeleteFile(path.get_value());
    // The write runs only when the delete succeeded; written holds the error of whichever step
    // failed, for the one report below.
    if (!written.has_error()) {
        written = Base::WriteFileAtomically(
            path.get_value(), WideToUTF8(WriteJson(list)), kDatabaseFileMode, Base::WriterLock::None);
    }
    if (written.has_error()) {
        return util::MakeError(
            "DelegationMessageStorageImpl::StoreDelegationMessagesInDatabase: failed to write to database file " +
            path.get_value().AsUTF8() + " with error: " + written.get_error());
    }
    return util::Success();
}

util::VoidOrError DelegationMessageStorageImpl::CollectDelegationMessagesFromDatabase()
{
    const auto path = GetDelegationDatabasePath();
    if (path.has_error()) {
        return util::MakeError(kCollectError + path.get_error());
    }
    const auto bytes = ReadOwnPrivateFile(path.get_value());
    if (bytes.has_error()) {
        return util::MakeError(std::string(kCollectError) + "failed to get data from database file " +
            path.get_value().AsUTF8() + " with error: " + bytes.get_error());
    }
    const std::string& fileText = bytes.get_value();
    // The writer's JSON is pure ASCII: one character per byte.
    std::wstring wideText;
    // unsigned char keeps a byte such as 0xE9 at 233; where char is signed, a plain char would
    // widen to a negative value.
    for (const unsigned char byte : fileText) {
        wideText.push_back(byte);
    }
    const auto value = Base::ParseJson(wideText);
    if (value.has_error()) {
        return util::MakeError(std::string(kCollectError) + "failed to parse data from database file: " + fileText);
    }
    const Base::QelValue::List* list = value.get_value().GetIfList();
    if (list == nullptr) {
        return util::MakeError(std::string(kCollectError) + "unexpected data in database file: " + fileText);
    }
    for (const Base::QelValue& element : *list) {
        const std::wstring* message = element.GetIfString();
        if (message == nullptr) {
            return util::MakeError(std::string(kCollectError) + "unexpected data in message: " + fileText);
        }
        // AddDelegationMessage locks for each text, so this method must not hold m_mutex:
        // std::mutex is not recursive. The texts land behind those already queued.
        AddDelegationMessage(*message);
    }
    return util::Success();
}

util::VoidOrError DelegationMessageStorageImpl::RemoveDatabaseIfExists()
{
    const auto path = GetDelegationDatabasePath();
    if (path.has_error()) {
        return util::MakeError("DelegationMessageStorageImpl::RemoveDatabaseIfExists: " + path.get_error());
    }
    if (!Base::PathExists(path.get_value())) {
        return util::Success();
    }
    const auto removed = Base::DeletePathRecursively(path.get_value());
    if (removed.has_error()) {
        return util::MakeError("DelegationMessageStorageImpl::RemoveDatabaseIfExists: failed to remove database file " +
            path.get_value().AsUTF8() + " with error: " + removed.get_error());
    }
    return util::Success();
}

void DelegationMessageStorageImpl::HandleDelegationMessagesStoredInMemory(const DelegationMessageHandler& handler)
{
    std::lock_guard lock(m_mutex);
    for (const std::wstring& text : m_messages) {
        auto message = Delegation::ParseDelegationMessage(text);
        if (message.has_error()) {
            QEL_LOG(ERROR, "DelegationMessageStorage")
                << "DelegationMessageStorageImpl::HandleDelegationMessagesStoredInMemory: "
                << " failed to parse delegation message " << text << ": " << message.get_error();
            continue;
        }
        handler(std::move(message).get_value());
    }
    // Cleared after the loop, so a handler that throws leaves the whole queue in place, including
    // the texts already handled.
    m_messages.clear();
}

std::optional<std::wstring> DelegationMessageStorageImpl::PopDelegationMessage()
{
    std::lock_guard lock(m_mutex);
    if (m_messages.empty()) {
        return std::nullopt;
    }
    // Moved out before pop_front destroys the element.
    std::wstring message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}
