/*
 * Parses a requirement from left to right in one pass. A single position moves through the text:
 * each clause is matched as a prefix there, recorded and stepped over, and then either the text
 * ends or a joiner must follow. Clauses may come in any order, and repeating one changes nothing.
 */
#include "platform/CodeSigning/Requirement.h"

namespace Platform::CodeSigning {

namespace {

constexpr std::string_view kPlatformAnchor = "anchor apple generic";
constexpr std::string_view kTrustedAnchor = "anchor trusted";
// Includes the opening quote, so ReadQuoted starts at the name's first character.
constexpr std::string_view kLeafCommonName = "certificate leaf[subject.CN]=\"";
constexpr std::string_view kAnd = " and ";

// Reads a quoted name whose opening quote has been consumed; advances past
// the closing quote.
std::optional<std::string> ReadQuoted(std::string_view text, size_t& position)
{
    std::string name;
    while (position < text.size()) {
        const char c = text[position++];
        if (c == '"') {
            return name;
        }
        if (c == '\\') {
            // Only a quote or a backslash may be escaped, and a backslash at the very end escapes
            // nothing. The text a\"b" gives the name a"b.
            if (position == text.size() || (text[position] != '"' && text[position] != '\\')) {
                return std::nullopt;
            }
            name += text[position++];
            continue;
        }
        name += c;
    }
    return std::nullopt;
}

}  // namespace

util::ValueOrError<Requirement> Requirement::Parse(std::string_view text)
{
    Requirement requirement;
    size_t position = 0;
    // Captures position by reference, so the message gives the offset reached when the parse
    // failed.
    auto fail = [&](const std::string& why) {
        return util::MakeError("requirement refused at offset " + std::to_string(position) + ": " + why);
    };
    while (true) {
        const std::string_view rest = text.substr(position);
        if (rest.starts_with(kPlatformAnchor)) {
            requirement.platformAnchor = true;
            position += kPlatformAnchor.size();
        } else if (rest.starts_with(kTrustedAnchor)) {
            requirement.trustedAnchor = true;
            position += kTrustedAnchor.size();
        } else if (rest.starts_with(kLeafCommonName)) {
            position += kLeafCommonName.size();
            std::optional<std::string> name = ReadQuoted(text, position);
            if (!name) {
                return fail("unterminated or badly escaped name");
            }
            if (requirement.leafCommonName && *requirement.leafCommonName != *name) {
                return fail("two different leaf names");
            }
            requirement.leafCommonName = std::move(*name);
        } else {
            return fail("unknown clause");
        }
        // The end is accepted only straight after a clause. "anchor trusted and " moves position
        // to 14, then to 19, where the empty rest matches no clause and is refused; empty text is
        // refused at offset 0 in the same way.
        if (position == text.size()) {
            return requirement;
        }
        if (!text.substr(position).starts_with(kAnd)) {
            return fail("expected \" and \"");
        }
        position += kAnd.size();
    }
}

}  // namespace Platform::CodeSigning
