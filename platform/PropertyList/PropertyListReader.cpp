#include "platform/PropertyList/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

#include "Utils/Base/TextConversions.h"
#include "platform/PropertyList/PlistFile.h"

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

std::string TooLarge()
{
    return "the file is larger than " + std::to_string(kMaxPlistFileBytes) + " bytes";
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The offset of the first byte after a UTF-8 byte order mark and XML white
// space, which must be '<' for a document; npos when the text ends first.
// `from`, when not 0, is an offset up to which the text is known to be mark
// and space.
std::size_t DocumentStart(std::string_view text, std::size_t from = 0)
{
    if (from == 0) {
        if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            from = kByteOrderMark.size();
        } else if (kByteOrderMark.substr(0, text.size()) == text) {
            return std::string_view::npos;
        }
    }
    while (from < text.size() && IsXmlSpace(text[from])) {
        ++from;
    }
    return from < text.size() ? from : std::string_view::npos;
}

// Guards g_beforeRead.
std::mutex g_beforeReadMutex;
std::function<void(PlistRead, int)> g_beforeRead;

// Runs the step set by SetBeforeReadForTesting, if any.
void BeforeRead(PlistRead read, int descriptor)
{
    std::function<void(PlistRead, int)> step;
    {
        std::lock_guard<std::mutex> lock(g_beforeReadMutex);
        step = g_beforeRead;
    }
    if (step) {
        step(read, descriptor);
    }
}

PlistError FileReadFailure(std::string description)
{
    return PlistError{PlistErrorCode::ReadFailed, std::move(description)};
}

PlistError ChangedWhileRead()
{
    return PlistError{PlistErrorCode::ChangedWhileRead, "the file changed while it was read"};
}

// Nothing while the file open on `descriptor` has the size and modification
// time of `status`; otherwise ChangedWhileRead, or the system's message when
// its status cannot be had. Replacing the file or changing its mode changes
// the status-change time but not the text.
std::optional<PlistError> ChangedSince(int descriptor, const struct stat& status)
{
    struct stat now { };
    if (fstat(descriptor, &now) != 0) {
        return FileReadFailure(std::strerror(errno));
    }
    if (now.st_size != status.st_size || now.st_mtim.tv_sec != status.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != status.st_mtim.tv_nsec) {
        return ChangedWhileRead();
    }
    return std::nullopt;
}

// The pieces of a file read once, each by its offset and length, to be
// checked against a second read of the same pieces: against the text the
// reader keeps, when it keeps the file's text from its start, and otherwise
// against a hash of the bytes each piece had.
class PiecesRead {
public:
    // `kept`, when given, is the text from the file's start that the reader
    // keeps until the check; every piece lies in it.
    explicit PiecesRead(const std::string* kept = nullptr) : m_kept(kept) { }

    void Add(std::uint64_t offset, std::string_view bytes)
    {
        m_pieces.push_back({offset, bytes.size(), m_kept ? 0 : std::hash<std::string_view>{}(bytes)});
    }

    // Nothing when the file open on `descriptor` gives the same bytes at
    // every piece again, from one version of the file; otherwise
    // ChangedWhileRead, or the system's message of a read that failed. Such a
    // second read is whole: it waits first for a write that is copying into
    // the file (the usual local file systems hold the file's lock while a
    // write copies, and seeking for data takes that lock), and a write that
    // starts later sets the file's modification time as it starts, so it is
    // seen in the status taken after the read (at once on file systems that
    // stamp a change after a status query finely; at the next tick of the
    // clock on others).
    std::optional<PlistError> ReadAgain(int descriptor) const
    {
        BeforeRead(PlistRead::Checking, descriptor);
        struct stat before { };
        if (fstat(descriptor, &before) != 0) {
            return FileReadFailure(std::strerror(errno));
        }
        // The seeks only wait, and read nothing: an empty file has no data
        // to seek to, and a failure of the file is found by the reads below.
        const off_t position = lseek(descriptor, 0, SEEK_CUR);
        lseek(descriptor, 0, SEEK_DATA);
        lseek(descriptor, position, SEEK_SET);
        if (auto problem = ReadsAsRecorded(descriptor)) {
            return problem;
        }
        return ChangedSince(descriptor, before);
    }

private:
    std::optional<PlistError> ReadsAsRecorded(int descriptor) const
    {
        std::string bytes;
        for (const Piece& piece : m_pieces) {
            // A piece that found the end of the file (no bytes) reads one
            // byte, to find that end again.
            bytes.resize(std::max<std::size_t>(piece.size, 1));
            ssize_t count = 0;
            do {
                count = pread(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(piece.offset));
            } while (count < 0 && errno == EINTR);
            if (count < 0) {
                return FileReadFailure(std::strerror(errno));
            }
            const std::string_view read(bytes.data(), piece.size);
            if (static_cast<std::size_t>(count) != piece.size ||
                (m_kept ? read != std::string_view(*m_kept).substr(piece.offset, piece.size)
                        : std::hash<std::string_view>{}(read) != piece.hash)) {
                return ChangedWhileRead();
            }
        }
        return std::nullopt;
    }

    struct Piece {
        std::uint64_t offset = 0;
        std::size_t size = 0;
        std::size_t hash = 0;
    };
    const std::string* m_kept = nullptr;
    std::vector<Piece> m_pieces;
};

// Reads in one pass over the text, without an XML tree, the documents of the
// usual shape: an optional XML declaration at the start and document type
// (without an internal subset), one <plist> with at most one attribute, and
// only the modelled kinds, with references but without comments, CDATA,
// processing instructions, carriage returns or elements of another kind.
// Anything else, a fault included, throws Unsupported, and the document is
// then read through the XML tree, whose errors are the only ones a caller
// sees. A document read here gives the value the XML tree gives.
//
// The text is a whole string, or a file read piece by piece through a small
// buffer that keeps only what has not been walked yet. A file's document may
// be checked without keeping anything; the dictionaries and arrays of
// kPlistLazyBytes or more found so are recorded with their start and end,
// and a later reader from one of their starts skips those it meets: Value()
// then gives nullopt for a dictionary, and LazyOffset() its start. Arrays of
// a file are checked but not kept (an empty Array stands in).
class OnePassReader {
public:
    struct Unsupported { };
    // The elements read here, in the order of kTagNames.
    enum class Tag { Key, Data, Date, Dict, Real, True, Array, False, String, Integer };
    // By length, then by first letter.
    static constexpr std::string_view kTagNames[] = {
        "key", "data", "date", "dict", "real", "true", "array", "false", "string", "integer"};
    struct ReadError {
        std::string description;
    };
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

    explicit OnePassReader(std::string_view text) : m_text(text) { }

    // Reads `descriptor` from `offset` on. A container whose start is in
    // `known` (sorted by start) is skipped to the end recorded there; the
    // large containers found otherwise are appended to `record`, or, when it
    // is null, mean that the file is not what it was and throw Unsupported.
    OnePassReader(int descriptor, std::uint64_t offset, const Ranges* known, Ranges* record)
        : m_base(offset),
          m_descriptor(descriptor),
          m_fileOffset(offset),
          m_atEnd(false),
          m_known(known),
          m_record(record)
    {
    }

    // The whole document's value. Unless `keep`, the document is only checked:
    // a root dictionary gives nullopt and LazyOffset() its start, a root of
    // another kind a placeholder that is not a dictionary.
    std::optional<PlistValue> Document(bool keep = true)
    {
        if (StartsWith("<?xml") && Available(6) && IsXmlSpace(m_text[m_position + 5])) {
            SkipPastWithoutNul("?>");
        }
        SkipSpace();
        if (StartsWith("<!DOCTYPE")) {
            DocumentType();
        }
        SkipSpace();
        Expect("<plist");
        PlistAttribute();
        SkipSpace();
        std::optional<PlistValue> value;
        if (keep) {
            value = Value(1);
        } else if (const std::uint64_t start = Offset(); SkipValue(1) == Tag::Dict) {
            m_lazyOffset = start;
        } else {
            value = PlistValue(false);
        }
        SkipSpace();
        EndTag("plist");
        SkipSpace();
        if (Available(1)) {
            throw Unsupported{};
        }
        return value;
    }

    // The text's value; nullopt when the document is not of the usual shape.
    std::optional<PlistValue> Read()
    {
        try {
            return Document();
        } catch (const Unsupported&) {
            return std::nullopt;
        }
    }

    // Within a dictionary: its next entry's key, walked past with the space
    // after it; nullopt after the dictionary's end tag.
    std::optional<std::string> NextKey()
    {
        SkipSpace();
        if (StartsWith("</")) {
            EndTag(Tag::Dict);
            return std::nullopt;
        }
        std::string key = Key(true);
        SkipSpace();
        return key;
    }

    // Walks past the start tag of a dictionary; whether it is empty ("<dict/>").
    bool DictionaryStart()
    {
        Expect("<");
        bool empty = false;
        if (StartTag(&empty) != Tag::Dict) {
            throw Unsupported{};
        }
        return empty;
    }

    // The value at the position, nested `depth` deep; nullopt for a large
    // dictionary of a file, which is skipped.
    std::optional<PlistValue> Value(int depth)
    {
        const std::uint64_t start = Offset();
        bool empty = false;
        const Tag tag = ValueStart(depth, &empty);
        if (tag == Tag::Dict || tag == Tag::Array) {
            const bool dict = tag == Tag::Dict;
            if (m_known) {
                const auto large =
                    std::lower_bound(m_known->begin(), m_known->end(), std::make_pair(start, std::uint64_t{0}));
                if (large != m_known->end() && large->first == start) {
                    JumpTo(large->second);
                    m_lazyOffset = start;
                    return dict ? std::nullopt : std::optional<PlistValue>(PlistValue::Array{});
                }
            }
            if (dict) {
                return PlistValue(Dict(depth, empty));
            }
            if (m_descriptor >= 0) {
                SkipContent(tag, depth, empty, start);
                return PlistValue(PlistValue::Array{});
            }
            return PlistValue(Array(depth, empty));
        }
        return Scalar(tag, empty, true);
    }

    std::uint64_t LazyOffset() const { return m_lazyOffset; }

    // Adds every piece read from the file from now on to `piecesRead`.
    void RecordPiecesIn(PiecesRead* piecesRead) { m_piecesRead = piecesRead; }

private:
    std::uint64_t Offset() const { return m_base + m_position; }

    // Whether `count` bytes are at hand from the position, reading on as needed.
    bool Available(std::size_t count)
    {
        while (m_text.size() - m_position < count) {
            if (m_atEnd) {
                return false;
            }
            ReadMore();
        }
        return true;
    }

    // Drops the walked bytes and reads the next piece of the file: a small
    // one after a start or a jump, which may be all a visit needs, then
    // larger ones.
    void ReadMore()
    {
        constexpr std::size_t kPiece = 64 * 1024;
        const std::size_t kept = m_text.size() - m_position;
        if (m_position > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_position, kept);
            m_base += m_position;
            m_position = 0;
        }
        if (m_buffer.size() < kept + kPiece) {
            m_buffer.resize(std::max(m_buffer.size() * 2, kept + kPiece));
        }
        ssize_t count = 0;
        do {
            count = pread(m_descriptor, m_buffer.data() + kept, std::min(m_buffer.size() - kept, m_pieceSize),
                static_cast<off_t>(m_fileOffset));
        } while (count < 0 && errno == EINTR);
        m_pieceSize = kPiece;
        if (count < 0) {
            throw ReadError{std::strerror(errno)};
        }
        if (m_piecesRead) {
            m_piecesRead->Add(m_fileOffset, std::string_view(m_buffer.data() + kept, static_cast<std::size_t>(count)));
        }
        m_atEnd = count == 0;
        m_fileOffset += static_cast<std::uint64_t>(count);
        if (m_fileOffset > kMaxPlistFileBytes) {
            // A visit reads no further than the file read before it: this
            // one has grown since.
            if (!m_record) {
                throw Unsupported{};
            }
            throw ReadError{TooLarge()};
        }
        m_text = std::string_view(m_buffer.data(), kept + static_cast<std::size_t>(count));
    }

    void JumpTo(std::uint64_t offset)
    {
        if (offset >= m_base && offset - m_base <= m_text.size()) {
            m_position = static_cast<std::size_t>(offset - m_base);
            return;
        }
        m_base = m_fileOffset = offset;
        m_position = 0;
        m_text = std::string_view(m_buffer.data(), 0);
        m_atEnd = false;
        m_pieceSize = kFirstPiece;
    }

    // The distance from the position to the first `what` ahead, reading on
    // as needed; npos when the text ends first.
    std::size_t Find(char what)
    {
        std::size_t searched = 0;
        for (;;) {
            const char* begin = m_text.data() + m_position + searched;
            const std::size_t ahead = m_text.size() - m_position;
            if (const void* found = std::memchr(begin, what, ahead - searched)) {
                return static_cast<std::size_t>(static_cast<const char*>(found) - (m_text.data() + m_position));
            }
            searched = ahead;
            if (m_atEnd) {
                return std::string_view::npos;
            }
            ReadMore();
        }
    }

    std::size_t Find(std::string_view what)
    {
        std::size_t searched = 0;
        for (;;) {
            const std::size_t found = m_text.find(what, m_position + searched);
            if (found != std::string_view::npos) {
                return found - m_position;
            }
            const std::size_t ahead = m_text.size() - m_position;
            searched = ahead >= what.size() ? ahead - what.size() + 1 : 0;
            if (m_atEnd) {
                return std::string_view::npos;
            }
            ReadMore();
        }
    }

    bool StartsWith(std::string_view prefix)
    {
        if (!Available(prefix.size())) {
            return false;
        }
        const char* at = m_text.data() + m_position;
        for (const char c : prefix) {
            if (*at++ != c) {
                return false;
            }
        }
        return true;
    }

    char Next() { return Available(1) ? m_text[m_position] : '\0'; }

    void SkipSpace()
    {
        for (;;) {
            while (m_position < m_text.size() && IsXmlSpace(m_text[m_position]) && m_text[m_position] != '\r') {
                ++m_position;
            }
            if (m_position < m_text.size() || !Available(1)) {
                return;
            }
        }
    }

    void Expect(std::string_view prefix)
    {
        if (!StartsWith(prefix)) {
            throw Unsupported{};
        }
        m_position += prefix.size();
    }

    // Walks past the next `end`; a NUL byte before it, which the XML tree
    // refuses, is not of the usual shape.
    void SkipPastWithoutNul(std::string_view end)
    {
        const std::size_t found = Find(end);
        if (found == std::string_view::npos || std::memchr(m_text.data() + m_position, '\0', found) != nullptr) {
            throw Unsupported{};
        }
        m_position += found + end.size();
    }

    // "<!DOCTYPE" up to its '>', quoted literals included.
    void DocumentType()
    {
        Expect("<!DOCTYPE");
        while (Available(1)) {
            const char c = m_text[m_position++];
            if (c == '>') {
                return;
            }
            if (c == '"' || c == '\'') {
                SkipPastWithoutNul(std::string_view(&c, 1));
            } else if (c == '[' || c == '<' || c == '\0') {
                throw Unsupported{};
            }
        }
        throw Unsupported{};
    }

    // At most one attribute with a name of letters and a plain value, then '>'.
    void PlistAttribute()
    {
        const std::uint64_t spaceStart = Offset();
        SkipSpace();
        if (StartsWith(">")) {
            ++m_position;
            return;
        }
        const std::uint64_t nameStart = Offset();
        if (nameStart == spaceStart) {
            throw Unsupported{};
        }
        while (std::isalpha(static_cast<unsigned char>(Next()))) {
            ++m_position;
        }
        if (Offset() == nameStart) {
            throw Unsupported{};
        }
        Expect("=\"");
        const std::size_t valueEnd = Find('"');
        if (valueEnd == std::string_view::npos) {
            throw Unsupported{};
        }
        const std::string_view value = m_text.substr(m_position, valueEnd);
        constexpr std::string_view kNotPlain("<&\r\t\n\0", 6);
        if (value.find_first_of(kNotPlain) != std::string_view::npos ||
            !base::IsStringUTF8AllowingNoncharacters(value)) {
            throw Unsupported{};
        }
        m_position += valueEnd + 1;
        SkipSpace();
        Expect(">");
    }

    // After '<': the element, a modelled kind or <key>; *empty tells whether
    // it ended with "/>".
    Tag StartTag(bool* empty)
    {
        std::size_t length = 0;
        while (Available(length + 1) && m_text[m_position + length] >= 'a' && m_text[m_position + length] <= 'z') {
            ++length;
        }
        const std::string_view text = m_text.substr(m_position, length);
        const auto known = std::find_if(std::begin(kTagNames), std::end(kTagNames),
            [text](std::string_view name) { return name.size() == text.size() && name[0] == text[0] && name == text; });
        if (known == std::end(kTagNames)) {
            throw Unsupported{};
        }
        m_position += length;
        SkipSpace();
        *empty = StartsWith("/");
        if (*empty) {
            ++m_position;
        }
        Expect(">");
        return static_cast<Tag>(known - std::begin(kTagNames));
    }

    // A value's start tag at `depth`; a container nested too deep is refused.
    Tag ValueStart(int depth, bool* empty)
    {
        Expect("<");
        const Tag tag = StartTag(empty);
        if ((tag == Tag::Dict || tag == Tag::Array) && depth > kMaxPlistDepth) {
            throw Unsupported{};
        }
        return tag;
    }

    void EndTag(Tag tag) { EndTag(kTagNames[static_cast<int>(tag)]); }

    void EndTag(std::string_view name)
    {
        Expect("</");
        Expect(name);
        SkipSpace();
        Expect(">");
    }

    // The text of an element up to its end tag, walked past; it stays valid
    // until the reader reads on.
    std::string_view RawText()
    {
        const std::size_t length = Find('<');
        if (length == std::string_view::npos) {
            throw Unsupported{};
        }
        const std::string_view raw = m_text.substr(m_position, length);
        m_position += length;
        return raw;
    }

    // The text of `raw` with its references replaced; *decoded holds it when
    // it differs from `raw`.
    static std::string_view CheckedText(std::string_view raw, std::optional<std::string>* decoded)
    {
        bool references = false;
        bool ascii = true;
        for (const char c : raw) {
            if (c == '\r' || c == '\0') {
                throw Unsupported{};
            }
            references |= c == '&';
            ascii &= static_cast<unsigned char>(c) < 0x80;
        }
        if (references) {
            *decoded = DecodeReferences(raw);
            if (!*decoded) {
                throw Unsupported{};
            }
        }
        const std::string_view text = *decoded ? std::string_view(**decoded) : raw;
        if ((!ascii || references) && !base::IsStringUTF8AllowingNoncharacters(text)) {
            throw Unsupported{};
        }
        return text;
    }

    // After a start tag of `name`: the scalar value, walked past with its end
    // tag. Unless `keep`, the value is only checked and a placeholder given.
    PlistValue Scalar(Tag tag, bool empty, bool keep)
    {
        std::optional<std::string> decoded;
        const std::string_view text = CheckedText(empty ? std::string_view() : RawText(), &decoded);
        std::optional<PlistValue> value;
        if (tag == Tag::String) {
            value.emplace(!keep ? PlistValue(false)
                    : decoded   ? PlistValue(std::move(*decoded))
                                : PlistValue(std::string(text)));
        } else if (tag == Tag::Integer) {
            if (const auto integer = IntegerOf(text); integer && *integer) {
                value.emplace(**integer);
            }
        } else if (tag == Tag::Real) {
            if (const auto real = RealOf(text)) {
                value.emplace(*real);
            }
        } else if (tag == Tag::True || tag == Tag::False) {
            if (IsBlank(text)) {
                value.emplace(tag == Tag::True);
            }
        } else if (tag == Tag::Date) {
            if (const auto date = PlistDate::FromText(Trim(text))) {
                value.emplace(*date);
            }
        } else if (tag == Tag::Data) {
            const char* problem = "";
            if (auto data = DataOf(text, &problem)) {
                value.emplace(keep ? PlistValue(std::move(*data)) : PlistValue(false));
            }
        }
        if (!value) {
            throw Unsupported{};
        }
        if (!empty) {
            EndTag(tag);
        }
        return std::move(*value);
    }

    std::string Key(bool keep)
    {
        Expect("<");
        bool empty = false;
        if (StartTag(&empty) != Tag::Key) {
            throw Unsupported{};
        }
        if (empty) {
            return {};
        }
        std::optional<std::string> decoded;
        const std::string_view text = CheckedText(RawText(), &decoded);
        std::string key = !keep ? std::string() : decoded ? std::move(*decoded) : std::string(text);
        EndTag(Tag::Key);
        return key;
    }

    PlistValue::Dict Dict(int depth, bool empty)
    {
        PlistValue::Dict dict;
        while (!empty) {
            std::optional<std::string> key = NextKey();
            if (!key) {
                break;
            }
            std::optional<PlistValue> value = Value(depth + 1);
            if (!value) {
                // A small dictionary holds no large one: the file is not what it was.
                throw Unsupported{};
            }
            dict.push_back({std::move(*key), std::move(*value)});
        }
        return dict;
    }

    PlistValue::Array Array(int depth, bool empty)
    {
        PlistValue::Array array;
        while (!empty) {
            SkipSpace();
            if (StartsWith("</")) {
                EndTag(Tag::Array);
                break;
            }
            array.push_back(*Value(depth + 1));
        }
        return array;
    }

    // After the start tag of a container of `name` at `start`, or within its
    // content: checks the rest to its end tag, keeping nothing, and records
    // the container when it is large.
    void SkipContent(Tag tag, int depth, bool empty, std::uint64_t start)
    {
        const bool dict = tag == Tag::Dict;
        while (!empty) {
            SkipSpace();
            if (StartsWith("</")) {
                EndTag(tag);
                break;
            }
            if (dict) {
                Key(false);
                SkipSpace();
            }
            SkipValue(depth + 1);
        }
        if (Offset() - start >= kPlistLazyBytes) {
            if (!m_record) {
                throw Unsupported{};
            }
            m_record->emplace_back(start, Offset());
        }
    }

    Tag SkipValue(int depth)
    {
        const std::uint64_t start = Offset();
        bool empty = false;
        const Tag tag = ValueStart(depth, &empty);
        if (tag == Tag::Dict || tag == Tag::Array) {
            SkipContent(tag, depth, empty, start);
        } else {
            Scalar(tag, empty, false);
        }
        return tag;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
    // The offset in the document of m_text's first byte.
    std::uint64_t m_base = 0;
    int m_descriptor = -1;
    std::uint64_t m_fileOffset = 0;
    static constexpr std::size_t kFirstPiece = 8 * 1024;
    std::size_t m_pieceSize = kFirstPiece;
    bool m_atEnd = true;
    std::string m_buffer;
    const Ranges* m_known = nullptr;
    Ranges* m_record = nullptr;
    std::uint64_t m_lazyOffset = 0;
    PiecesRead* m_piecesRead = nullptr;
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

// The error of a text whose byte at `offset` cannot begin a document.
PlistError BadStartError(std::string_view text, std::size_t offset)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(text[offset]);
    return PlistError{PlistErrorCode::MalformedXml,
        Position(text, static_cast<std::ptrdiff_t>(offset)) + "the document must begin with '<', not with the byte 0x" +
            kDigits[byte >> 4] + kDigits[byte & 0xF]};
}

// What a parsed fragment holds outside its root that a well-formed document
// does not: a NUL byte (the tree stops at the first one), no element at all,
// text other than white space, or a document type after the root.
std::optional<PlistError> OutsideTheRoot(const pugi::xml_document& document, std::string_view text)
{
    const auto malformed = [text](std::size_t offset, const std::string& message) {
        return PlistError{PlistErrorCode::MalformedXml, Position(text, static_cast<std::ptrdiff_t>(offset)) + message};
    };
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return malformed(nul, "the byte 0x00 is not allowed in XML");
    }
    bool afterRoot = false;
    for (const pugi::xml_node& node : document.children()) {
        if (node.type() == pugi::node_element) {
            afterRoot = true;
        } else if (IsText(node) && !IsBlank(node.value())) {
            const std::string_view value = node.value();
            const auto first = std::find_if_not(value.begin(), value.end(), IsXmlSpace) - value.begin();
            return malformed(static_cast<std::size_t>(node.offset_debug() + first), "text outside the root element");
        } else if (node.type() == pugi::node_doctype && afterRoot) {
            return malformed(static_cast<std::size_t>(node.offset_debug()), "a document type after the root element");
        }
    }
    if (!afterRoot) {
        pugi::xml_parse_result noElement;
        noElement.status = pugi::status_no_document_element;
        return malformed(text.size(), noElement.description());
    }
    return std::nullopt;
}

}  // namespace

util::ValueOrError<PlistValue, PlistError> ReadXmlPropertyList(std::string_view text)
{
    if (auto value = OnePassReader(text).Read()) {
        return std::move(*value);
    }
    if (const std::size_t start = DocumentStart(text); start != std::string_view::npos && text[start] != '<') {
        return util::MakeError(BadStartError(text, start));
    }
    // As a fragment, the tree keeps the text outside the root element, so
    // that it can be refused, and the document types, so that one after the
    // root can be.
    constexpr unsigned kOptions =
        (pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment | pugi::parse_doctype) &
        ~pugi::parse_escapes;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), kOptions, pugi::encoding_utf8);
    if (!parsed) {
        return util::MakeError(
            PlistError{PlistErrorCode::MalformedXml, Position(text, parsed.offset) + parsed.description()});
    }
    if (const auto problem = OutsideTheRoot(document, text)) {
        return util::MakeError(*problem);
    }
    try {
        ReferenceResolver resolver;
        document.traverse(resolver);
        return Document(document);
    } catch (const ReadFailure& failure) {
        return util::MakeError(PlistError{failure.code, Position(text, failure.offset) + failure.message});
    }
}

namespace {

std::vector<PlistFile::Entry> EntriesOf(PlistValue::Dict&& dict);

PlistFile::Entry EntryOf(std::string key, PlistValue value)
{
    if (auto* dict = value.GetIf<PlistValue::Dict>()) {
        return {std::move(key), PlistValue(PlistValue::Dict{}),
            std::make_unique<const PlistFile::Dictionary>(EntriesOf(std::move(*dict)))};
    }
    if (value.GetIf<PlistValue::Array>()) {
        return {std::move(key), PlistValue(PlistValue::Array{}), nullptr};
    }
    return {std::move(key), std::move(value), nullptr};
}

std::vector<PlistFile::Entry> EntriesOf(PlistValue::Dict&& dict)
{
    std::vector<PlistFile::Entry> entries;
    entries.reserve(dict.size());
    for (PlistValue::Entry& entry : dict) {
        entries.push_back(EntryOf(std::move(entry.key), std::move(entry.value)));
    }
    return entries;
}

const char* KindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "of an unknown kind";
    }
}

// Why the file open on `descriptor` is not read: a failed fstat, a file that
// is not a regular one, or one larger than kMaxPlistFileBytes; `status`
// gets what fstat gave.
std::optional<PlistError> FileProblem(int descriptor, struct stat* status)
{
    if (fstat(descriptor, status) != 0) {
        return FileReadFailure(std::strerror(errno));
    }
    if (!S_ISREG(status->st_mode)) {
        return FileReadFailure(std::string("the file is not a regular file but ") + KindOf(status->st_mode));
    }
    if (static_cast<std::uint64_t>(status->st_size) > kMaxPlistFileBytes) {
        return FileReadFailure(TooLarge());
    }
    return std::nullopt;
}

// Reads the whole file from its start into `text`, up to
// kMaxPlistFileBytes; gives the error of the text up to the first byte that
// cannot begin a document, where reading stops. Every piece read is added to
// `piecesRead`.
std::optional<PlistError> ReadWhole(int descriptor, std::string* text, PiecesRead* piecesRead)
{
    constexpr std::size_t kPiece = 64 * 1024;
    bool started = false;
    // The text before this offset is byte order mark and white space.
    std::size_t spaceEnd = 0;
    for (;;) {
        const std::size_t size = text->size();
        text->resize(size + kPiece);
        const ssize_t count = pread(descriptor, text->data() + size, kPiece, static_cast<off_t>(size));
        if (count < 0 && errno == EINTR) {
            text->resize(size);
            continue;
        }
        if (count < 0) {
            return FileReadFailure(std::strerror(errno));
        }
        text->resize(size + static_cast<std::size_t>(count));
        piecesRead->Add(size, std::string_view(*text).substr(size));
        if (count == 0) {
            return std::nullopt;
        }
        if (text->size() > kMaxPlistFileBytes) {
            return FileReadFailure(TooLarge());
        }
        if (!started) {
            const std::size_t start = DocumentStart(*text, spaceEnd);
            if (start == std::string_view::npos) {
                spaceEnd = text->size() < kByteOrderMark.size() ? 0 : text->size();
            } else if ((*text)[start] != '<') {
                return BadStartError(*text, start);
            } else {
                started = true;
            }
        }
    }
}

}  // namespace

util::ValueOrError<PlistValue, PlistError> ReadXmlPropertyListFile(int descriptor)
{
    struct stat status { };
    if (auto problem = FileProblem(descriptor, &status)) {
        return util::MakeError(std::move(*problem));
    }
    std::string text;
    PiecesRead piecesRead(&text);
    BeforeRead(PlistRead::First, descriptor);
    const std::optional<PlistError> problem = ReadWhole(descriptor, &text, &piecesRead);
    if (problem && problem->code == PlistErrorCode::ReadFailed) {
        return util::MakeError(*problem);
    }
    if (auto unlike = piecesRead.ReadAgain(descriptor)) {
        return util::MakeError(std::move(*unlike));
    }
    if (problem) {
        return util::MakeError(*problem);
    }
    return ReadXmlPropertyList(text);
}

void SetBeforeReadForTesting(std::function<void(PlistRead read, int descriptor)> step)
{
    std::lock_guard<std::mutex> lock(g_beforeReadMutex);
    g_beforeRead = std::move(step);
}

PlistFile::Dictionary::Dictionary(std::vector<Entry> entries) : m_entries(std::move(entries)) { }

PlistFile::Dictionary::Dictionary(const PlistFile& file, std::uint64_t offset, int depth)
    : m_file(&file), m_offset(offset), m_depth(depth)
{
}

util::ValueOrError<const std::vector<PlistFile::Entry>*, PlistError> PlistFile::Dictionary::Entries() const
{
    std::call_once(m_read, [this] {
        if (m_entries) {
            return;
        }
        auto entries = m_file->ReadEntries(m_offset, m_depth);
        if (entries.has_error()) {
            m_problem = entries.get_error();
        } else {
            m_entries = std::move(entries).get_value();
        }
    });
    if (m_problem) {
        return util::MakeError(*m_problem);
    }
    return &*m_entries;
}

PlistFile::~PlistFile()
{
    if (m_descriptor >= 0) {
        close(m_descriptor);
    }
}

bool StampTellsLaterChangesApart(const timespec& stamp, const timespec& moment)
{
    // The stamp plus its resolution, in seconds and nanoseconds apart so that
    // no time a file may carry overflows; a stamp whose resolution reaches
    // past the last representable time tells nothing apart.
    constexpr long kNanosecondsPerSecond = 1'000'000'000;
    time_t seconds = 2;
    long nanoseconds = 0;
    if (stamp.tv_nsec != 0) {
        seconds = 0;
        nanoseconds = 1;
        for (long rest = stamp.tv_nsec; rest % 10 == 0; rest /= 10) {
            nanoseconds *= 10;
        }
    }
    nanoseconds += stamp.tv_nsec;
    if (nanoseconds >= kNanosecondsPerSecond) {
        nanoseconds -= kNanosecondsPerSecond;
        ++seconds;
    }
    if (__builtin_add_overflow(stamp.tv_sec, seconds, &seconds)) {
        return false;
    }
    return seconds < moment.tv_sec || (seconds == moment.tv_sec && nanoseconds <= moment.tv_nsec);
}

util::ValueOrError<std::unique_ptr<const PlistFile>, PlistError> PlistFile::Read(int descriptor)
{
    // A change after this moment gives the file a modification time of its
    // own only once that time is older than the moment by its resolution.
    timespec moment{};
    clock_gettime(CLOCK_REALTIME_COARSE, &moment);
    std::unique_ptr<PlistFile> file(new PlistFile());
    file->m_descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (file->m_descriptor < 0) {
        return util::MakeError(FileReadFailure(std::strerror(errno)));
    }
    if (auto problem = FileProblem(file->m_descriptor, &file->m_status)) {
        return util::MakeError(std::move(*problem));
    }
    BeforeRead(PlistRead::First, file->m_descriptor);
    try {
        OnePassReader reader(file->m_descriptor, 0, nullptr, &file->m_large);
        PiecesRead piecesRead;
        reader.RecordPiecesIn(&piecesRead);
        // A small file is kept whole at once, and so is one whose later
        // changes a visit could not tell apart.
        std::optional<PlistValue> root =
            reader.Document(static_cast<std::uint64_t>(file->m_status.st_size) < kPlistLazyBytes ||
                !StampTellsLaterChangesApart(file->m_status.st_mtim, moment));
        if (auto unlike = piecesRead.ReadAgain(file->m_descriptor)) {
            return util::MakeError(std::move(*unlike));
        }
        std::sort(file->m_large.begin(), file->m_large.end());
        if (!root) {
            file->m_root = std::make_unique<const Dictionary>(*file, reader.LazyOffset(), 1);
        } else if (auto* dict = root->GetIf<PlistValue::Dict>()) {
            file->m_root = std::make_unique<const Dictionary>(EntriesOf(std::move(*dict)));
        }
        return std::unique_ptr<const PlistFile>(std::move(file));
    } catch (const OnePassReader::Unsupported&) {
    } catch (const OnePassReader::ReadError& failure) {
        return util::MakeError(FileReadFailure(failure.description));
    }
    // Not of the usual shape: read whole, as ReadXmlPropertyList does.
    file->m_large.clear();
    auto root = ReadXmlPropertyListFile(file->m_descriptor);
    if (root.has_error()) {
        return util::MakeError(root.get_error());
    }
    if (auto* dict = root->GetIf<PlistValue::Dict>()) {
        file->m_root = std::make_unique<const Dictionary>(EntriesOf(std::move(*dict)));
    }
    return std::unique_ptr<const PlistFile>(std::move(file));
}

util::ValueOrError<std::vector<PlistFile::Entry>, PlistError> PlistFile::ReadEntries(
    std::uint64_t offset, int depth) const
{
    BeforeRead(PlistRead::Visit, m_descriptor);
    if (auto changed = ChangedSince(m_descriptor, m_status)) {
        return util::MakeError(std::move(*changed));
    }
    std::vector<Entry> entries;
    try {
        OnePassReader reader(m_descriptor, offset, &m_large, nullptr);
        const bool empty = reader.DictionaryStart();
        while (!empty) {
            std::optional<std::string> key = reader.NextKey();
            if (!key) {
                break;
            }
            std::optional<PlistValue> value = reader.Value(depth + 1);
            if (value) {
                entries.push_back(EntryOf(std::move(*key), std::move(*value)));
            } else {
                entries.push_back({std::move(*key), PlistValue(PlistValue::Dict{}),
                    std::make_unique<const Dictionary>(*this, reader.LazyOffset(), depth + 1)});
            }
        }
    } catch (const OnePassReader::Unsupported&) {
        // The text no longer reads as it did.
        return util::MakeError(ChangedWhileRead());
    } catch (const OnePassReader::ReadError& failure) {
        return util::MakeError(FileReadFailure(failure.description));
    }
    if (auto changed = ChangedSince(m_descriptor, m_status)) {
        return util::MakeError(std::move(*changed));
    }
    return entries;
}

}  // namespace Platform
