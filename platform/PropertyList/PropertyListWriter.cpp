/*
 * Turns a PlistValue tree into the text of an XML property list. WriteXmlPropertyList hands the
 * root to a Writer, which picks the handler for the kind held and, for dicts and arrays, visits
 * the children one level further in. Output collects in one string that begins with the header and
 * the opening plist tag; the closing tag is added at the end. A nest that is too deep sets a flag,
 * and the partial text is then dropped for an error.
 */
#include "platform/PropertyList/PropertyList.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <charconv>
#include <cmath>

namespace Platform {

namespace {

constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n";

// Text content with markup characters escaped. Carriage returns and other
// control characters are written as character references so that a reader's
// line-end normalisation cannot change them.
std::string Escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Bytes of UTF-8 sequences are negative where char is signed; without the cast they would
        // count as below 0x20 and be turned into references.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (byte < 0x20 && c != '\t' && c != '\n') {
            out += "&#" + std::to_string(byte) + ";";
        } else {
            out += c;
        }
    }
    return out;
}

std::string RealText(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+infinity" : "-infinity";
    }
    // to_chars writes the shortest digits that read back as the same double, so 0.1 stays 0.1. It
    // adds no terminator; result.ptr marks the end. That form fits well within 64 characters.
    char text[64];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    return std::string(text, result.ptr);
}

std::string Base64(const PlistValue::Data& data)
{
    std::string encoded;
    // The true makes the source pump everything in its constructor, so encoded is complete on
    // return. The source owns the encoder, which owns the sink; the final false turns line breaks
    // off. Bytes FB FF become +/8=.
    CryptoPP::StringSource source(
        data.data(), data.size(), true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
    return encoded;
}

// Writes one line per element, indented by one tab per level; a dict or
// array nested deeper than kMaxPlistDepth is not descended into and makes
// the writer fail.
class Writer {
public:
    std::string Finish() { return std::move(m_out); }
    bool TooDeep() const { return m_tooDeep; }

    void Value(const PlistValue& value, int depth) { std::visit(Visitor{*this, depth}, value.Get()); }

private:
    struct Visitor {
        Writer& writer;
        int depth;

        void operator()(const PlistValue::Dict& dict) { writer.Dict(dict, depth); }
        void operator()(const PlistValue::Array& array) { writer.Array(array, depth); }
        void operator()(const std::string& text) { writer.Element("string", Escaped(text), depth); }
        void operator()(std::int64_t integer) { writer.Element("integer", std::to_string(integer), depth); }
        void operator()(double real) { writer.Element("real", RealText(real), depth); }
        void operator()(bool boolean) { writer.Line(boolean ? "<true/>" : "<false/>", depth); }
        void operator()(const PlistDate& date) { writer.Element("date", date.ToText(), depth); }
        void operator()(const PlistValue::Data& data) { writer.Element("data", Base64(data), depth); }
        // The markup is already XML, so it is written unescaped; escaping it would turn the
        // element into text.
        void operator()(const PlistOther& other) { writer.Line(other.markup, depth); }
    };

    void Line(const std::string& text, int depth)
    {
        m_out.append(static_cast<std::size_t>(depth), '\t');
        m_out += text;
        m_out += '\n';
    }

    void Element(const std::string& name, const std::string& content, int depth)
    {
        Line("<" + name + ">" + content + "</" + name + ">", depth);
    }

    // depth counts enclosing dicts and arrays, so a container is at depth + 1.
    bool Refuses(int depth)
    {
        // The flag is sticky: after one refusal later containers are refused too, which cuts the
        // walk short. With a limit of 1000, a container at depth 999 is level 1000 and passes; one
        // at depth 1000 is refused, even if empty.
        m_tooDeep = m_tooDeep || depth >= kMaxPlistDepth;
        return m_tooDeep;
    }

    void Dict(const PlistValue::Dict& dict, int depth)
    {
        if (Refuses(depth)) {
            return;
        }
        if (dict.empty()) {
            Line("<dict/>", depth);
            return;
        }
        Line("<dict>", depth);
        // Entries go out in stored order, repeated keys included.
        for (const PlistValue::Entry& entry : dict) {
            Element("key", Escaped(entry.key), depth + 1);
            Value(entry.value, depth + 1);
        }
        Line("</dict>", depth);
    }

    void Array(const PlistValue::Array& array, int depth)
    {
        if (Refuses(depth)) {
            return;
        }
        if (array.empty()) {
            Line("<array/>", depth);
            return;
        }
        Line("<array>", depth);
        for (const PlistValue& item : array) {
            Value(item, depth + 1);
        }
        Line("</array>", depth);
    }

    std::string m_out = kHeader;
    bool m_tooDeep = false;
};

}  // namespace

util::ValueOrError<std::string> WriteXmlPropertyList(const PlistValue& root)
{
    Writer writer;
    writer.Value(root, 0);
    if (writer.TooDeep()) {
        return util::MakeError(
            "Property list not written: values nest deeper than " + std::to_string(kMaxPlistDepth) + " levels");
    }
    std::string text = writer.Finish();
    text += "</plist>\n";
    return text;
}

}  // namespace Platform
