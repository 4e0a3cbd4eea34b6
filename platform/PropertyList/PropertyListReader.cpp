#include "platform/PropertyList/PropertyList.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <sstream>

#include "Utils/Base/TextConversions.h"

namespace Platform {

namespace {

struct ReadFailure {
    PlistErrorCode code;
    std::ptrdiff_t offset;
    std::string message;
};

[[noreturn]] void Fail(PlistErrorCode code, const pugi::xml_node& node, std::string message)
{
    throw ReadFailure{code, node.offset_debug(), std::move(message)};
}

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsXmlSpace);
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsXmlSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsXmlSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The code point of "#65" or "#x41" (the text between '&' and ';').
std::optional<std::uint32_t> CharacterReference(std::string_view name)
{
    if (name.size() < 2 || name[0] != '#') {
        return std::nullopt;
    }
    int base = 10;
    name.remove_prefix(1);
    if (name[0] == 'x') {
        base = 16;
        name.remove_prefix(1);
    }
    std::uint32_t codePoint = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), codePoint, base);
    if (name.empty() || error != std::errc() || end != name.data() + name.size() || codePoint == 0 ||
        !base::IsValidCodepoint(codePoint)) {
        return std::nullopt;
    }
    return codePoint;
}

// Replaces the five predefined entities and character references; any other
// use of '&' is an error.
std::optional<std::string> DecodeReferences(std::string_view raw)
{
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(raw.size());
    std::size_t position = 0;
    while (position < raw.size()) {
        const std::size_t ampersand = raw.find('&', position);
        out.append(raw.substr(position, ampersand - position));
        if (ampersand == std::string_view::npos) {
            break;
        }
        const std::size_t semicolon = raw.find(';', ampersand);
        if (semicolon == std::string_view::npos || semicolon - ampersand > 12) {
            return std::nullopt;
        }
        const std::string_view name = raw.substr(ampersand + 1, semicolon - ampersand - 1);
        const auto entity =
            std::find_if(std::begin(kEntities), std::end(kEntities), [&](const auto& e) { return e.first == name; });
        if (entity != std::end(kEntities)) {
            out += entity->second;
        } else if (const auto codePoint = CharacterReference(name)) {
            base::WriteUnicodeCharacter(*codePoint, &out);
        } else {
            return std::nullopt;
        }
        position = semicolon + 1;
    }
    return out;
}

// The document is parsed with references left in place so that incomplete
// ones can be refused; this resolves them in every text and attribute and
// checks that all text is UTF-8. It also refuses nesting deeper than
// kMaxPlistDepth, before any value is built by recursion: <plist> is at depth
// 0, so a dict or array below kMaxPlistDepth, or any element below one, is
// too deep.
class ReferenceResolver : public pugi::xml_tree_walker {
public:
    bool for_each(pugi::xml_node& node) override
    {
        if (node.type() == pugi::node_element && IsTooDeep(node, depth())) {
            Fail(PlistErrorCode::NotAPropertyList, node,
                "values nest deeper than " + std::to_string(kMaxPlistDepth) + " levels");
        }
        if (node.type() == pugi::node_pcdata) {
            node.set_value(Resolve(node, node.value()).c_str());
        } else if (node.type() == pugi::node_cdata) {
            CheckUtf8(node, node.value());
        }
        for (pugi::xml_attribute attribute : node.attributes()) {
            attribute.set_value(Resolve(node, attribute.value()).c_str());
        }
        return true;
    }

private:
    static bool IsTooDeep(const pugi::xml_node& element, int depth)
    {
        const std::string_view name = element.name();
        return depth > kMaxPlistDepth + 1 || (depth > kMaxPlistDepth && (name == "dict" || name == "array"));
    }

    static std::string Resolve(const pugi::xml_node& node, const char* raw)
    {
        auto decoded = DecodeReferences(raw);
        if (!decoded) {
            Fail(PlistErrorCode::MalformedXml, node, "'&' does not start a complete character or entity reference");
        }
        CheckUtf8(node, *decoded);
        return std::move(*decoded);
    }

    static void CheckUtf8(const pugi::xml_node& node, std::string_view text)
    {
        if (!base::IsStringUTF8AllowingNoncharacters(text)) {
            Fail(PlistErrorCode::MalformedXml, node, "text is not valid UTF-8");
        }
    }
};

std::string Text(const pugi::xml_node& element)
{
    std::string text;
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        } else if (child.type() == pugi::node_element) {
            Fail(PlistErrorCode::NotAPropertyList, child,
                "<" + std::string(element.name()) + "> may hold only text, found <" + child.name() + ">");
        }
    }
    return text;
}

// The element children of a container; text other than white space is refused.
std::vector<pugi::xml_node> ElementChildren(const pugi::xml_node& container)
{
    std::vector<pugi::xml_node> elements;
    for (const pugi::xml_node& child : container.children()) {
        if (child.type() == pugi::node_element) {
            elements.push_back(child);
        } else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) && !IsBlank(child.value())) {
            Fail(PlistErrorCode::NotAPropertyList, child, "unexpected text in <" + std::string(container.name()) + ">");
        }
    }
    return elements;
}

std::string Markup(const pugi::xml_node& element)
{
    std::ostringstream markup;
    element.print(markup, "", pugi::format_raw);
    return markup.str();
}

// Decimal or "0x" hexadecimal, with an optional sign. A well-formed number
// outside the signed 64-bit range gives nullopt; a malformed one throws.
std::optional<std::int64_t> Integer(const pugi::xml_node& element)
{
    const std::string text = Text(element);
    std::string_view digits = Trim(text);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (digits.empty() || end != digits.data() + digits.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        Fail(PlistErrorCode::BadValue, element, "<integer> holds '" + text + "', not a number");
    }
    constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (error == std::errc::result_out_of_range || magnitude > kMaxPositive + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    if (negative) {
        return magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

double Real(const pugi::xml_node& element)
{
    const std::string text = Text(element);
    std::string_view number = Trim(text);
    if (number.size() > 1 && number[0] == '+' && number[1] != '-') {
        number.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
        Fail(PlistErrorCode::BadValue, element, "<real> holds '" + text + "', not a number");
    }
    return value;
}

PlistValue::Data Data(const pugi::xml_node& element)
{
    const std::string text = Text(element);
    std::string encoded;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') {
            encoded += c;
        } else if (!IsXmlSpace(c)) {
            Fail(PlistErrorCode::BadValue, element, "<data> holds a character outside base64");
        }
    }
    if (encoded.size() % 4 != 0) {
        Fail(PlistErrorCode::BadValue, element, "<data> holds base64 of a wrong length");
    }
    std::string decoded;
    CryptoPP::StringSource source(encoded, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
    return PlistValue::Data(decoded.begin(), decoded.end());
}

void RequireEmpty(const pugi::xml_node& element)
{
    if (!IsBlank(Text(element))) {
        Fail(PlistErrorCode::BadValue, element, "<" + std::string(element.name()) + "> must be empty");
    }
}

PlistValue Value(const pugi::xml_node& element);

PlistValue::Dict Dict(const pugi::xml_node& element)
{
    const std::vector<pugi::xml_node> children = ElementChildren(element);
    PlistValue::Dict dict;
    for (std::size_t i = 0; i < children.size(); i += 2) {
        if (std::strcmp(children[i].name(), "key") != 0) {
            Fail(PlistErrorCode::NotAPropertyList, children[i],
                "expected <key> in <dict>, found <" + std::string(children[i].name()) + ">");
        }
        std::string key = Text(children[i]);
        if (i + 1 == children.size()) {
            Fail(PlistErrorCode::NotAPropertyList, children[i], "<key>" + key + "</key> has no value");
        }
        dict.push_back({std::move(key), Value(children[i + 1])});
    }
    return dict;
}

PlistValue::Array Array(const pugi::xml_node& element)
{
    PlistValue::Array array;
    for (const pugi::xml_node& child : ElementChildren(element)) {
        array.push_back(Value(child));
    }
    return array;
}

PlistValue Value(const pugi::xml_node& element)
{
    const std::string_view name = element.name();
    if (name == "dict") {
        return PlistValue(Dict(element));
    }
    if (name == "array") {
        return PlistValue(Array(element));
    }
    if (name == "string") {
        return PlistValue(Text(element));
    }
    if (name == "integer") {
        if (const auto integer = Integer(element)) {
            return PlistValue(*integer);
        }
        return PlistValue(PlistOther{Markup(element)});
    }
    if (name == "real") {
        return PlistValue(Real(element));
    }
    if (name == "true" || name == "false") {
        RequireEmpty(element);
        return PlistValue(name == "true");
    }
    if (name == "date") {
        const std::string text = Text(element);
        const auto date = PlistDate::FromText(Trim(text));
        if (!date) {
            Fail(PlistErrorCode::BadValue, element, "<date> holds '" + text + "', not a date");
        }
        return PlistValue(*date);
    }
    if (name == "data") {
        return PlistValue(Data(element));
    }
    if (name == "key") {
        Fail(PlistErrorCode::NotAPropertyList, element, "<key> outside a <dict>");
    }
    return PlistValue(PlistOther{Markup(element)});
}

PlistValue Document(const pugi::xml_document& document)
{
    const std::vector<pugi::xml_node> roots = ElementChildren(document);
    if (roots.size() != 1 || std::strcmp(roots[0].name(), "plist") != 0) {
        throw ReadFailure{PlistErrorCode::NotAPropertyList, 0, "the document's root must be one <plist> element"};
    }
    const std::vector<pugi::xml_node> values = ElementChildren(roots[0]);
    if (values.size() != 1) {
        Fail(PlistErrorCode::NotAPropertyList, roots[0],
            "<plist> must hold exactly one value, it holds " + std::to_string(values.size()));
    }
    return Value(values[0]);
}

std::string Position(std::string_view text, std::ptrdiff_t offset)
{
    if (offset < 0 || static_cast<std::size_t>(offset) > text.size()) {
        return "";
    }
    const std::string_view before = text.substr(0, static_cast<std::size_t>(offset));
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t column = lineStart == std::string_view::npos ? before.size() + 1 : before.size() - lineStart;
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

}  // namespace

util::ValueOrError<PlistValue, PlistError> ReadXmlPropertyList(std::string_view text)
{
    constexpr unsigned kOptions = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_escapes;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), kOptions, pugi::encoding_utf8);
    if (!parsed) {
        return util::MakeError(
            PlistError{PlistErrorCode::MalformedXml, Position(text, parsed.offset) + parsed.description()});
    }
    try {
        ReferenceResolver resolver;
        document.traverse(resolver);
        return Document(document);
    } catch (const ReadFailure& failure) {
        return util::MakeError(PlistError{failure.code, Position(text, failure.offset) + failure.message});
    }
}

}  // namespace Platform
