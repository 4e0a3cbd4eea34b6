/*
 * Splits version text at its dots and reads the number in a single part, returning a readable
 * error when either fails.
 */
#include "Utils/Base/VersionText.h"

#include "Utils/MatchPattern/base/strings/StringNumberConversions.h"
#include "Utils/MatchPattern/base/strings/StringSplit.h"

namespace Base::VersionText {

util::ValueOrError<std::vector<std::string>> SplitIntoFourParts(const std::string& text)
{
    // Empty parts and blanks are kept, so "20..1.2" counts as four parts and fails only once its
    // empty part is parsed.
    std::vector<std::string> parts = base::SplitString(text, ".", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
    if (parts.size() != 4) {
        return util::MakeError("Expected 4 numbers, got " + std::to_string(parts.size()));
    }
    return parts;
}

util::ValueOrError<uint32_t> ParseNumber(const std::string& part)
{
    unsigned number = 0;
    if (!base::StringToUint(part, &number)) {
        return util::MakeError("Unable to parse number: '" + part + "'");
    }
    return static_cast<uint32_t>(number);
}

}  // namespace Base::VersionText
