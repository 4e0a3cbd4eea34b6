#pragma once

// Reading and writing XML property lists.
//
// The reader accepts only well-formed XML whose root is one <plist> element
// holding one value: outside the root there may be only white space,
// comments, processing instructions (the declaration among them) and, before
// it, a document type; no byte may be NUL; every character and entity reference
// must be complete ("&amp" without ";" is refused) and all text must be
// valid UTF-8. A damaged document gives an error that says what is wrong and
// where (line and column), never a partial value. The writer emits a document
// the reader reads back to an equal value, elements of "another kind"
// included.
//
// A file is read only when it is a regular file of at most
// kMaxPlistFileBytes; reading stops at the first byte that cannot begin a
// document (after a UTF-8 byte order mark and XML white space, anything but
// '<'), with the error the whole text would give.
//
// Dictionaries and arrays nest at most kMaxPlistDepth deep (the outermost is at
// depth 1), as JSON values do. The reader refuses a deeper document before it
// builds any value from it, and the writer refuses a deeper value, so every
// document written can be read.

#include "platform/PropertyList/PlistValue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Utils/Base/value_or_error.h"

namespace Platform {

inline constexpr int kMaxPlistDepth = 1000;
// The largest property-list file read: 32 MiB, over four times the largest
// registry the program is measured with (7 MB, itself far beyond any real
// registry), so that what one file may cost to read stays bounded.
inline constexpr std::uint64_t kMaxPlistFileBytes = 32 * 1024 * 1024;

enum class PlistErrorCode {
    // The text is not well-formed XML.
    MalformedXml = 1,
    // Well-formed XML, but not laid out as a property list.
    NotAPropertyList = 2,
    // An element's content does not fit its kind (an integer that is not a
    // number, an impossible date, bad base64 data).
    BadValue = 3,
    // The file could not be read (ReadXmlPropertyListFile, PlistFile): a
    // system error, in the read, in the second read that checks it or in a
    // visit of a PlistFile's dictionary, a file that is not a regular one, or
    // one larger than kMaxPlistFileBytes.
    ReadFailed = 4,
    // The file's text differed between the read and a second read that
    // checks it, or its stamps changed during that second read
    // (ReadXmlPropertyListFile, PlistFile), or a visit of a PlistFile's
    // dictionary found its size, modification time or text changed: it
    // changed in place while it was read, and reading it again may give one
    // whole text.
    ChangedWhileRead = 5,
};

struct PlistError {
    PlistErrorCode code = PlistErrorCode::MalformedXml;
    std::string description;
};

// Parses an XML property list.
util::ValueOrError<PlistValue, PlistError> ReadXmlPropertyList(std::string_view text);
// Reads the whole file open on `descriptor`, from its start, and parses it as
// ReadXmlPropertyList does; a read failure, a file that is not a regular one
// and one larger than kMaxPlistFileBytes give code ReadFailed and what went
// wrong. Open the file with O_NONBLOCK, so that opening a FIFO never waits.
//
// A writer that rewrites a file in place sets its modification time as it
// starts copying, so a read taken meanwhile finds the new stamps on a mix of
// two texts. The text read is therefore checked against a second read of the
// file, taken once a write that was copying into it has ended (on file
// systems that hold a file's lock while they copy, as the usual local ones
// do) and during which the file's size and modification time stay as they
// were; otherwise the read fails with code ChangedWhileRead. A file replaced
// by another while it is read is read whole from the old one. The second
// read cannot wait for a write that copies without the file's lock: on a
// file system whose seek for data does not take it (ramfs), or through a
// shared mapping of the file; a read taken meanwhile may give a mix.
util::ValueOrError<PlistValue, PlistError> ReadXmlPropertyListFile(int descriptor);

// The reads of a file's text: the first (ReadXmlPropertyListFile's, and
// PlistFile's one pass), the second read that checks it, and a visit of one
// of a PlistFile's large dictionaries.
enum class PlistRead { First, Checking, Visit };

// Runs `step` before each read of a file's text, with the read and the
// descriptor it reads, on the reading thread; an empty step runs nothing.
void SetBeforeReadForTesting(std::function<void(PlistRead read, int descriptor)> step);

// The XML property-list document of a value, UTF-8, with the standard header.
// Fails only for a value nested deeper than kMaxPlistDepth.
util::ValueOrError<std::string> WriteXmlPropertyList(const PlistValue& root);

}  // namespace Platform
