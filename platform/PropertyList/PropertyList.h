#pragma once

// Reading and writing XML property lists.
//
// The reader accepts only well-formed XML whose root is one <plist> element
// holding one value; every character and entity reference must be complete
// ("&amp" without ";" is refused) and all text must be valid UTF-8. A damaged
// document gives an error that says what is wrong and where (line and column),
// never a partial value. The writer emits a document the reader reads back to
// an equal value, elements of "another kind" included.

#include "platform/PropertyList/PlistValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace Platform {

enum class PlistErrorCode {
    // The text is not well-formed XML.
    MalformedXml = 1,
    // Well-formed XML, but not laid out as a property list.
    NotAPropertyList = 2,
    // An element's content does not fit its kind (an integer that is not a
    // number, an impossible date, bad base64 data).
    BadValue = 3,
};

struct PlistError {
    PlistErrorCode code = PlistErrorCode::MalformedXml;
    std::string description;
};

// Parses an XML property list. On failure returns nullopt and fills *error.
std::optional<PlistValue> ReadXmlPropertyList(std::string_view text, PlistError* error);

// The XML property-list document of a value, UTF-8, with the standard header.
std::string WriteXmlPropertyList(const PlistValue& root);

}  // namespace Platform
