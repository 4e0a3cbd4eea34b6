/*
 * Turns the results of the Base file functions into plain booleans and adds helpers for wide text
 * and byte buffers. Each file function checks its preconditions first and returns at the first
 * failure. ReadFile and CopyFile log the errors Base reports, CreateDirectoryIfNeeded hands the
 * reason to its caller, and HasWriteAccess gives only the answer. JoinPath normalizes through
 * ReplaceAll, and the two integer functions share one bounds check.
 */
#include "Utils/Common/Common.h"

#include <fcntl.h>
#include <unistd.h>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Base/WideFileText.h"
#include "Utils/Log/QelLog.h"

namespace Utils::Common {

namespace {

// Comparing the offset with the size first keeps the unsigned subtraction from wrapping to a huge
// number. In 6 bytes, offset 2 leaves 4 and fits, while offset 3 leaves 3 and does not.
bool FitsFourBytesAt(const std::string& buffer, int offset)
{
    return offset >= 0 && static_cast<size_t>(offset) <= buffer.size() && buffer.size() - offset >= 4;
}

}  // namespace

bool ReadFile(const Base::FilePath& path, std::wstring& output)
{
    if (!Base::PathExists(path)) {
        return false;
    }
    const util::BoolOrError isDirectory = Base::IsDirectory(path);
    if (isDirectory.has_error()) {
        QEL_LOG(ERROR, "COMMON") << "Failed to check whether path: '" << path
                                 << "' is a directory: " << isDirectory.get_error();
        return false;
    }
    if (isDirectory.get_value()) {
        return false;
    }
    util::ValueOrError<std::wstring> text = Base::ReadWideFileText(path);
    if (text.has_error()) {
        QEL_LOG(ERROR, "COMMON") << "Failed to read file '" << path << "': " << text.get_error();
        return false;
    }
    output = std::move(text).get_value();
    return true;
}

bool CopyFile(const Base::FilePath& from, const Base::FilePath& to, bool overwrite)
{
    const util::BoolOrError isDirectory = Base::IsDirectory(from);
    if (isDirectory.has_error()) {
        QEL_LOG(ERROR, "COMMON") << "Failed to check whether path: '" << from
                                 << "' is a directory: " << isDirectory.get_error();
        return false;
    }
    if (isDirectory.get_value()) {
        QEL_LOG(ERROR, "COMMON") << "Not a file: " << from;
        return false;
    }
    if (!overwrite && Base::PathExists(to)) {
        QEL_LOG(ERROR, "COMMON") << "Failed when copying from '" << from << "' to '" << to
                                 << "': the destination already exists";
        return false;
    }
    const util::VoidOrError copied = Base::CopyFile(from, to);
    if (copied.has_error()) {
        QEL_LOG(ERROR, "COMMON") << "Failed when copying from '" << from << "' to '" << to
                                 << "': " << copied.get_error();
        return false;
    }
    return true;
}

bool CreateDirectoryIfNeeded(const Base::FilePath& path, std::wstring* error)
{
    // An existing path of any kind is enough, even a plain file, so a caller that needs a folder
    // must check that itself.
    if (Base::PathExists(path)) {
        return true;
    }
    const util::VoidOrError created = Base::CreateDirectory(path);
    if (created.has_error()) {
        if (error != nullptr) {
            *error =
                L"Failed to create directory '" + UTF8ToWide(path.value()) + L"': " + UTF8ToWide(created.get_error());
        }
        return false;
    }
    return true;
}

bool HasWriteAccess(const Base::FilePath& folder)
{
    if (!Base::PathExists(folder)) {
        return false;
    }
    Base::FilePath probe;
    // Without the trailing separator the prefix would extend the folder's own name: "/a/b" would
    // give a probe beside b instead of inside it.
    if (!Base::CreateUniqueFileName(folder.WithTrailingSeparator().value() + "access_test_", ".txt", &probe)) {
        return false;
    }
    // A fresh file of our own: an existing file or link at the name is never
    // opened, truncated or followed.
    const int fd = open(probe.value().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    if (!Base::PathExists(probe)) {
        return false;
    }
    return !Base::DeleteFile(probe).has_error();
}

int ReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement)
{
    // An empty search matches at every position, so the loop below would never end.
    if (search.empty()) {
        return 0;
    }
    int count = 0;
    // The search resumes behind the inserted text. Replacing "a" by "aa" in "aaa" matches at 0, 2
    // and 4 and ends with "aaaaaa" and a count of 3.
    for (size_t position = text.find(search); position != std::wstring::npos;
         position = text.find(search, position + replacement.size())) {
        text.replace(position, search.size(), replacement);
        ++count;
    }
    return count;
}

std::wstring JoinPath(const std::wstring& first, const std::wstring& second, bool normalize)
{
    std::wstring head = first;
    std::wstring tail = second;
    if (normalize) {
        for (std::wstring* text : {&head, &tail}) {
            // Backslashes go first so that a doubled one becomes "//" and is then collapsed. It is
            // a single pass: "a///" becomes "a//", not "a/".
            ReplaceAll(*text, L"\\", L"/");
            ReplaceAll(*text, L"//", L"/");
        }
    }
    if (head.empty()) {
        QEL_LOG(ERROR, "GENERAL") << "Failed to join paths: " << first << " and " << second;
        return std::wstring();
    }
    if (head.back() == L'/') {
        head.pop_back();
    }
    std::wstring joined = head + L'/';
    if (!tail.empty()) {
        joined += tail.front() == L'/' ? tail.substr(1) : tail;
    }
    return joined;
}

int32_t ReadInt32At(const std::string& buffer, int offset)
{
    QEL_ASSERT(FitsFourBytesAt(buffer, offset));
    // Tested again because execution may continue after a reported assertion.
    if (!FitsFourBytesAt(buffer, offset)) {
        return 0;
    }
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // Starts at the highest byte: 01 02 03 04 builds up 0x04, 0x0403, 0x040302, 0x04030201.
        // The unsigned char cast keeps a byte such as 0xff from being sign-extended over the bits
        // already gathered.
        value = (value << 8) | static_cast<unsigned char>(buffer[offset + i]);
    }
    return static_cast<int32_t>(value);
}

void WriteInt32At(std::string& buffer, int offset, int32_t value)
{
    QEL_ASSERT(FitsFourBytesAt(buffer, offset));
    if (!FitsFourBytesAt(buffer, offset)) {
        return;
    }
    auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        buffer[offset + i] = static_cast<char>(bits & 0xFF);
        bits >>= 8;
    }
}

}  // namespace Utils::Common
