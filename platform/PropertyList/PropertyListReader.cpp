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
            if (auto decoded = Resolve(node, node.value())) {
                node.set_value(decoded->c_str());
            }
        } else if (node.type() == pugi::node_cdata) {
            CheckUtf8(node, node.value());
        }
        for (pugi::xml_attribute attribute : node.attributes()) {
            if (auto decoded = Resolve(node, attribute.value())) {
                attribute.set_value(decoded->c_str());
            }
        }
        return true;
    }

private:
    static bool IsTooDeep(const pugi::xml_node& element, int depth)
    {
        const std::string_view name = element.name();
        return depth > kMaxPlistDepth + 1 || (depth > kMaxPlistDepth && (name == "dict" || name == "array"));
    }

    // The text with its references replaced; nullopt when it holds none and
    // so stays as it is.
    static std::optional<std::string> Resolve(const pugi::xml_node& node, const char* raw)
    {
        const std::string_view text(raw);
        if (text.find('&') == std::string_view::npos) {
            CheckUtf8(node, text);
            return std::nullopt;
        }
        auto decoded = DecodeReferences(text);
        if (!decoded) {
            Fail(PlistErrorCode::MalformedXml, node, "'&' does not start a complete character or entity reference");
        }
        CheckUtf8(node, *decoded);
        return decoded;
    }

    static void CheckUtf8(const pugi::xml_node& node, std::string_view text)
    {
        if (!base::IsStringUTF8AllowingNoncharacters(text)) {
            Fail(PlistErrorCode::MalformedXml, node, "text is not valid UTF-8");
        }
    }
};

bool IsText(const pugi::xml_node& node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

std::string Text(const pugi::xml_node& element)
{
    const pugi::xml_node first = element.first_child();
    if (!first || (IsText(first) && !first.next_sibling())) {
        return first.value();
    }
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

// The number of element children of a container; text other than white
// space is refused.
std::size_t CountElementChildren(const pugi::xml_node& container)
{
    std::size_t count = 0;
    for (const pugi::xml_node& child : container.children()) {
        if (child.type() == pugi::node_element) {
            ++count;
        } else if (IsText(child) && !IsBlank(child.value())) {
            Fail(PlistErrorCode::NotAPropertyList, child, "unexpected text in <" + std::string(container.name()) + ">");
        }
    }
    return count;
}

// The next sibling of `node` that is an element, or an empty node.
pugi::xml_node NextElement(const pugi::xml_node& node)
{
    pugi::xml_node next = node.next_sibling();
    while (next && next.type() != pugi::node_element) {
        next = next.next_sibling();
    }
    return next;
}

// The first child of `container` that is an element, or an empty node.
pugi::xml_node FirstElement(const pugi::xml_node& container)
{
    pugi::xml_node first = container.first_child();
    return !first || first.type() == pugi::node_element ? first : NextElement(first);
}

std::string Markup(const pugi::xml_node& element)
{
    std::ostringstream markup;
    element.print(markup, "", pugi::format_raw);
    return markup.str();
}

// The content of an <integer>: decimal or "0x" hexadecimal, with an optional
// sign. nullopt when it is not a number; an empty value for a well-formed
// number outside the signed 64-bit range.
std::optional<std::optional<std::int64_t>> IntegerOf(std::string_view text)
{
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
        return std::nullopt;
    }
    constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (error == std::errc::result_out_of_range || magnitude > kMaxPositive + (negative ? 1 : 0)) {
        return std::optional<std::int64_t>();
    }
    if (negative) {
        return magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> RealOf(std::string_view text)
{
    std::string_view number = Trim(text);
    if (number.size() > 1 && number[0] == '+' && number[1] != '-') {
        number.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

// The bytes of a <data>'s base64 content; nullopt with *problem set when it
// is not base64.
std::optional<PlistValue::Data> DataOf(std::string_view text, const char** problem)
{
    std::string encoded;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') {
            encoded += c;
        } else if (!IsXmlSpace(c)) {
            *problem = "<data> holds a character outside base64";
            return std::nullopt;
        }
    }
    if (encoded.size() % 4 != 0) {
        *problem = "<data> holds base64 of a wrong length";
        return std::nullopt;
    }
    std::string decoded;
    CryptoPP::StringSource source(encoded, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
    return PlistValue::Data(decoded.begin(), decoded.end());
}

// A well-formed number outside the signed 64-bit range gives nullopt; a
// malformed one throws.
std::optional<std::int64_t> Integer(const pugi::xml_node& element)
{
    const std::string text = Text(element);
    const auto integer = IntegerOf(text);
    if (!integer) {
        Fail(PlistErrorCode::BadValue, element, "<integer> holds '" + text + "', not a number");
    }
    return *integer;
}

double Real(const pugi::xml_node& element)
{
    const std::string text = Text(element);
    const auto real = RealOf(text);
    if (!real) {
        Fail(PlistErrorCode::BadValue, element, "<real> holds '" + text + "', not a number");
    }
    return *real;
}

PlistValue::Data Data(const pugi::xml_node& element)
{
    const char* problem = "";
    auto data = DataOf(Text(element), &problem);
    if (!data) {
        Fail(PlistErrorCode::BadValue, element, problem);
    }
    return std::move(*data);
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
    PlistValue::Dict dict;
    dict.reserve(CountElementChildren(element) / 2);
    for (pugi::xml_node key = FirstElement(element); key; key = NextElement(key)) {
        if (std::strcmp(key.name(), "key") != 0) {
            Fail(PlistErrorCode::NotAPropertyList, key,
                "expected <key> in <dict>, found <" + std::string(key.name()) + ">");
        }
        const pugi::xml_node value = NextElement(key);
        if (!value) {
            Fail(PlistErrorCode::NotAPropertyList, key, "<key>" + Text(key) + "</key> has no value");
        }
        dict.push_back({Text(key), Value(value)});
        key = value;
    }
    return dict;
}

PlistValue::Array Array(const pugi::xml_node& element)
{
    PlistValue::Array array;
    array.reserve(CountElementChildren(element));
    for (pugi::xml_node child = FirstElement(element); child; child = NextElement(child)) {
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
    const pugi::xml_node root = FirstElement(document);
    if (CountElementChildren(document) != 1 || std::strcmp(root.name(), "plist") != 0) {
        throw ReadFailure{PlistErrorCode::NotAPropertyList, 0, "the document's root must be one <plist> element"};
    }
    const std::size_t values = CountElementChildren(root);
    if (values != 1) {
        Fail(PlistErrorCode::NotAPropertyList, root,
            "<plist> must hold exactly one value, it holds " + std::to_string(values));
    }
    return Value(FirstElement(root));
}

// Reads in one pass over the text, without an XML tree, the documents of the
// usual shape: an optional XML declaration at the start and document type
// (without an internal subset), one <plist> with at most one attribute, and
// only the modelled kinds, with references but without comments, CDATA,
// processing instructions, carriage returns or elements of another kind.
// Anything else, a fault included, gives nullopt, and the document is then
// read through the XML tree, whose errors are the only ones a caller sees.
// A document read here gives the value the XML tree gives.
class OnePassReader {
public:
    explicit OnePassReader(std::string_view text) : m_text(text) { }

    std::optional<PlistValue> Read()
    {
        try {
            if (StartsWith("<?xml") && m_text.size() > 5 && IsXmlSpace(m_text[5])) {
                SkipPast("?>");
            }
            SkipSpace();
            if (StartsWith("<!DOCTYPE")) {
                DocumentType();
            }
            SkipSpace();
            Expect("<plist");
            PlistAttribute();
            SkipSpace();
            PlistValue value = Value(1);
            SkipSpace();
            EndTag("plist");
            SkipSpace();
            if (m_position != m_text.size()) {
                throw Unsupported{};
            }
            return value;
        } catch (const Unsupported&) {
            return std::nullopt;
        }
    }

private:
    struct Unsupported { };

    bool StartsWith(std::string_view prefix) const { return m_text.substr(m_position, prefix.size()) == prefix; }

    char Next() const { return m_position < m_text.size() ? m_text[m_position] : '\0'; }

    void SkipSpace()
    {
        while (m_position < m_text.size() && IsXmlSpace(m_text[m_position]) && m_text[m_position] != '\r') {
            ++m_position;
        }
    }

    void Expect(std::string_view prefix)
    {
        if (!StartsWith(prefix)) {
            throw Unsupported{};
        }
        m_position += prefix.size();
    }

    void SkipPast(std::string_view end)
    {
        const std::size_t found = m_text.find(end, m_position);
        if (found == std::string_view::npos) {
            throw Unsupported{};
        }
        m_position = found + end.size();
    }

    // "<!DOCTYPE" up to its '>', quoted literals included.
    void DocumentType()
    {
        Expect("<!DOCTYPE");
        while (m_position < m_text.size()) {
            const char c = m_text[m_position++];
            if (c == '>') {
                return;
            }
            if (c == '"' || c == '\'') {
                SkipPast(std::string_view(&c, 1));
            } else if (c == '[' || c == '<') {
                throw Unsupported{};
            }
        }
        throw Unsupported{};
    }

    // At most one attribute with a plain value, then '>'.
    void PlistAttribute()
    {
        const std::size_t nameStart = m_position;
        SkipSpace();
        if (StartsWith(">")) {
            ++m_position;
            return;
        }
        if (m_position == nameStart) {
            throw Unsupported{};
        }
        while (std::isalpha(static_cast<unsigned char>(Next()))) {
            ++m_position;
        }
        Expect("=\"");
        const std::size_t valueEnd = m_text.find('"', m_position);
        if (valueEnd == std::string_view::npos) {
            throw Unsupported{};
        }
        const std::string_view value = m_text.substr(m_position, valueEnd - m_position);
        if (value.find_first_of("<&\r\t\n") != std::string_view::npos ||
            !base::IsStringUTF8AllowingNoncharacters(value)) {
            throw Unsupported{};
        }
        m_position = valueEnd + 1;
        SkipSpace();
        Expect(">");
    }

    // After '<': the element's name; *empty tells whether it ended with "/>".
    std::string_view StartTag(bool* empty)
    {
        const std::size_t start = m_position;
        while (std::islower(static_cast<unsigned char>(Next()))) {
            ++m_position;
        }
        const std::string_view name = m_text.substr(start, m_position - start);
        SkipSpace();
        *empty = StartsWith("/");
        if (*empty) {
            ++m_position;
        }
        Expect(">");
        return name;
    }

    void EndTag(std::string_view name)
    {
        Expect("</");
        Expect(name);
        SkipSpace();
        Expect(">");
    }

    // The text of an element of `name` up to and with its end tag.
    std::string Text(std::string_view name, bool empty)
    {
        if (empty) {
            return {};
        }
        const std::size_t end = m_text.find('<', m_position);
        if (end == std::string_view::npos) {
            throw Unsupported{};
        }
        const std::string_view raw = m_text.substr(m_position, end - m_position);
        m_position = end;
        EndTag(name);
        if (raw.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
            throw Unsupported{};
        }
        std::optional<std::string> text;
        if (raw.find('&') == std::string_view::npos) {
            text.emplace(raw);
        } else {
            text = DecodeReferences(raw);
        }
        if (!text || !base::IsStringUTF8AllowingNoncharacters(*text)) {
            throw Unsupported{};
        }
        return std::move(*text);
    }

    PlistValue Value(int depth)
    {
        Expect("<");
        bool empty = false;
        const std::string_view name = StartTag(&empty);
        if (name == "dict" || name == "array") {
            if (depth > kMaxPlistDepth) {
                throw Unsupported{};
            }
            return name == "dict" ? PlistValue(Dict(depth, empty)) : PlistValue(Array(depth, empty));
        }
        std::string text = Text(name, empty);
        if (name == "string") {
            return PlistValue(std::move(text));
        }
        if (name == "integer") {
            if (const auto integer = IntegerOf(text); integer && *integer) {
                return PlistValue(**integer);
            }
        } else if (name == "real") {
            if (const auto real = RealOf(text)) {
                return PlistValue(*real);
            }
        } else if (name == "true" || name == "false") {
            if (IsBlank(text)) {
                return PlistValue(name == "true");
            }
        } else if (name == "date") {
            if (const auto date = PlistDate::FromText(Trim(text))) {
                return PlistValue(*date);
            }
        } else if (name == "data") {
            const char* problem = "";
            if (auto data = DataOf(text, &problem)) {
                return PlistValue(std::move(*data));
            }
        }
        throw Unsupported{};
    }

    PlistValue::Dict Dict(int depth, bool empty)
    {
        PlistValue::Dict dict;
        while (!empty) {
            SkipSpace();
            if (StartsWith("</")) {
                EndTag("dict");
                break;
            }
            Expect("<");
            bool emptyKey = false;
            if (StartTag(&emptyKey) != "key") {
                throw Unsupported{};
            }
            std::string key = Text("key", emptyKey);
            SkipSpace();
            dict.push_back({std::move(key), Value(depth + 1)});
        }
        return dict;
    }

    PlistValue::Array Array(int depth, bool empty)
    {
        PlistValue::Array array;
        while (!empty) {
            SkipSpace();
            if (StartsWith("</")) {
                EndTag("array");
                break;
            }
            array.push_back(Value(depth + 1));
        }
        return array;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
};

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
    if (auto value = OnePassReader(text).Read()) {
        return std::move(*value);
    }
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
