/*
 * Moves whole texts between memory and files in two stages, a character conversion and a run of
 * stdio calls on bytes. Reading collects all the bytes and then converts them, writing goes the
 * other way round, so both forms of the text are held in memory for a moment.
 */
#include "Utils/Base/WideFileText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Base {

namespace {

// Closes the file on each return path of ReadWideFileText; unique_ptr does not call it for a null
// handle.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

std::string SystemMessage(int error)
{
    return strerror(error);
}

// Pads to four hex digits and grows when needed: 0x100 gives "U+0100", 0x1F600 gives "U+1F600".
std::string CodePointText(wchar_t c)
{
    char text[16];
    snprintf(text, sizeof(text), "U+%04X", static_cast<unsigned>(c));
    return text;
}

}  // namespace

util::ValueOrError<std::string> WideToFileBytes(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that a negative wchar_t becomes a large code and is refused below.
        const auto code = static_cast<uint32_t>(text[i]);
        if (code > 0xFF) {
            return util::MakeError("Character " + CodePointText(text[i]) + " at position " + std::to_string(i) +
                " cannot be stored in one byte");
        }
        bytes.push_back(static_cast<char>(code));
    }
    return bytes;
}

std::wstring FileBytesToWide(const std::string& bytes)
{
    std::wstring text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        // Through unsigned char, because a signed char 0xE9 would be sign-extended instead of
        // becoming 233.
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return text;
}

util::ValueOrError<std::wstring> ReadWideFileText(const FilePath& path)
{
    FileHandle file(fopen(path.value().c_str(), "rb"));
    if (!file) {
        return util::MakeError(SystemMessage(errno));
    }
    std::string bytes;
    char buffer[8192];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof(buffer), file.get())) > 0) {
        bytes.append(buffer, count);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (ferror(file.get())) {
        return util::MakeError(SystemMessage(errno));
    }
    return FileBytesToWide(bytes);
}

util::VoidOrError WriteWideFileText(
    const FilePath& path, const std::wstring& text, const std::string& fopenMode, bool seekToEnd)
{
    const util::ValueOrError<std::string> bytes = WideToFileBytes(text);
    if (bytes.has_error()) {
        return util::MakeError(bytes.get_error());
    }
    FILE* file = fopen(path.value().c_str(), fopenMode.c_str());
    if (file == nullptr) {
        return util::MakeError(SystemMessage(errno));
    }
    const std::string& content = bytes.get_value();
    // Holds the errno of the first failing step; the later steps are then skipped, but the file is
    // still closed, and fclose may change errno.
    int writeError = 0;
    if (seekToEnd && fseek(file, 0, SEEK_END) != 0) {
        writeError = errno;
    }
    if (writeError == 0 && fwrite(content.data(), 1, content.size(), file) != content.size()) {
        writeError = errno;
    }
    if (writeError == 0 && fflush(file) != 0) {
        writeError = errno;
    }
    const int closeResult = fclose(file);
    if (writeError != 0) {
        return util::MakeError(SystemMessage(writeError));
    }
    if (closeResult != 0) {
        return util::MakeError(SystemMessage(errno));
    }
    return util::Success();
}

}  // namespace Base
