/*
 * Checks the property list reader and writer against fixed expectations and against each other.
 * Short documents are built with Wrap, read through ReadOk and compared with values built by hand;
 * hand-built trees go through WriteOk and back. Damaged input is checked by error code and message
 * text, often with line and column. Two tests read the same content with and without an added
 * comment, so that one-pass reading and the XML tree must agree. The nesting limit is tried at the
 * limit and just past it.
 */
#include "platform/PropertyList/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "OutsideCorpus.h"

namespace Platform {

// gtest calls this to show a PlistValue in a failed comparison. Argument-dependent lookup finds
// it, so it must stay in the namespace of PlistValue and outside the unnamed one below.
void PrintTo(const PlistValue& value, std::ostream* out)
{
    const auto text = WriteXmlPropertyList(value);
    *out << (text.has_value() ? text.get_value() : text.get_error());
}

namespace {

std::string Wrap(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

PlistValue ReadOk(const std::string& text)
{
    const auto value = ReadXmlPropertyList(text);
    if (value.has_error()) {
        // The ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and the test goes on with a default value.
        ADD_FAILURE() << value.get_error().description << "\n" << text;
        return PlistValue();
    }
    return value.get_value();
}

std::string WriteOk(const PlistValue& value)
{
    const auto text = WriteXmlPropertyList(value);
    if (text.has_error()) {
        ADD_FAILURE() << text.get_error();
        return {};
    }
    return text.get_value();
}

TEST(PropertyListTest, ReadsEveryModelledKind)
{
    using Dict = PlistValue::Dict;
    struct Case {
        std::string body;
        PlistValue expected;
    };
    // Reference 2F20 becomes the UTF-8 bytes E2 BC A0, and CDATA joins the text around it. Space
    // around a number is dropped, while a string of two spaces stays. AAEC gives 0, 1, 2 and /w==
    // gives FF, whatever line breaks lie between. A dict keeps its order and its repeated key b.
    const Case cases[] = {
        {"<string>a &amp; b &lt;&gt;&quot;&apos; &#169;&#x2F20;</string>",
            PlistValue(std::string("a & b <>\"' \xC2\xA9\xE2\xBC\xA0"))},
        {"<string>  </string>", PlistValue(std::string("  "))},
        {"<string/>", PlistValue(std::string())},
        {"<string>x<![CDATA[<&>]]>y</string>", PlistValue(std::string("x<&>y"))},
        {"<integer> -42 </integer>", PlistValue(std::int64_t{-42})},
        {"<integer>0x7fffffffffffffff</integer>", PlistValue(std::int64_t{INT64_MAX})},
        {"<integer>-9223372036854775808</integer>", PlistValue(std::int64_t{INT64_MIN})},
        {"<real>58654.347656</real>", PlistValue(58654.347656)},
        {"<real>+infinity</real>", PlistValue(HUGE_VAL)},
        {"<true/>", PlistValue(true)},
        {"<false></false>", PlistValue(false)},
        {"<date>1869-01-03T08:16:32Z</date>", PlistValue(PlistDate{-3187007008})},
        {"<data>\n\tAAEC\n\t/w==\n</data>", PlistValue(PlistValue::Data{0, 1, 2, 0xFF})},
        {"<array><integer>1</integer><array/></array>",
            PlistValue(PlistValue::Array{PlistValue(std::int64_t{1}), PlistValue(PlistValue::Array{})})},
        {"<dict>\n<key>b</key><true/>\n<key>A</key><dict/>\n<key>b</key><false/></dict>",
            PlistValue(Dict{{"b", PlistValue(true)}, {"A", PlistValue(Dict{})}, {"b", PlistValue(false)}})},
        {"<dict><key><!-- c --></key><string>v</string></dict>", PlistValue(Dict{{"", PlistValue(std::string("v"))}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadOk(Wrap(c.body)), c.expected) << c.body;
    }
}

// Documents of the usual shape are read in one pass; anything unusual, a
// comment for one, goes through the XML tree. Both roads give the same value.
TEST(PropertyListTest, UsualAndUnusualDocumentsReadAlike)
{
    // The bodies vary what two readers could treat differently: references in text (&#49;2 is the
    // integer 12), a loose ]]> in a string, space inside tags, signed hex (-0x1F is -31) and line
    // breaks in a string.
    const std::string bodies[] = {
        "<dict>\n\t<key>a &amp; &#x41;&#66;</key>\n\t<string> &lt;x&gt; \xE2\x82\xAC ]]> </string>\n</dict>",
        "<dict ><key/><string/><key>k</key ><true /><key>f</key><false></false><key>K</key><dict/></dict >",
        "<array>\n<integer> -0x1F </integer><integer>+7</integer><real> 1e3 </real><real>-infinity</real>"
        "<date>2010-11-12T13:14:15Z</date><data>\n  AAEC\n  /w==\n</data><array/><dict></dict></array>",
        "<string>\n  two\n  lines\t</string>",
        "<integer>&#49;2</integer>",
        "<true> \n </true>",
    };
    for (const std::string& body : bodies) {
        const std::string usual = Wrap(body);
        const std::string unusual = Wrap("<!-- general road -->" + body);
        EXPECT_EQ(ReadOk(usual), ReadOk(unusual)) << body;
        const std::string bare = "<plist>" + body + "</plist>";
        EXPECT_EQ(ReadOk(bare), ReadOk(unusual)) << body;
    }

    PlistValue::Dict deep{{"leaf", PlistValue(std::string("x"))}};
    // Starts from one dict and wraps it kMaxPlistDepth - 1 times, so the nest is exactly as deep
    // as the limit allows; one more round would make WriteOk fail.
    for (int depth = 1; depth < kMaxPlistDepth; ++depth) {
        deep = PlistValue::Dict{{"k" + std::to_string(depth), PlistValue(std::move(deep))}};
    }
    const std::string written = WriteOk(PlistValue(std::move(deep)));
    std::string unusual = written;
    // 22 is the length of the searched tag with its newline, so the empty comment lands just
    // before the first dict. The number must change together with the searched text.
    unusual.insert(unusual.find("<plist version=\"1.0\">\n") + 22, "<!---->");
    EXPECT_EQ(ReadOk(written), ReadOk(unusual));
}

TEST(PropertyListTest, KeepsElementsOfAnotherKind)
{
    // 18446744073709551615 is one less than 2 to the 64th and does not fit std::int64_t, so the
    // element is kept as its own markup. The uid element keeps its attribute, child and references
    // exactly as written.
    const PlistValue value =
        ReadOk(Wrap("<array><integer>18446744073709551615</integer><uid a=\"&amp;\">7<x/>&lt;</uid></array>"));
    const auto* array = value.GetIf<PlistValue::Array>();
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 2u);
    EXPECT_EQ((*array)[0], PlistValue(PlistOther{"<integer>18446744073709551615</integer>"}));
    EXPECT_EQ((*array)[1], PlistValue(PlistOther{"<uid a=\"&amp;\">7<x/>&lt;</uid>"}));

    EXPECT_EQ(ReadOk(WriteOk(value)), value);
}

TEST(PropertyListTest, RefusesDamagedDocumentsWithAClearError)
{
    struct Case {
        std::string text;
        // MalformedXml is for text that breaks XML itself, NotAPropertyList for a wrong structure,
        // a second root included, and BadValue for a leaf whose content does not fit its element.
        PlistErrorCode code;
        std::string message;
    };
    // In the test&amp case column 8 is where the key's text starts, not the ampersand. After a
    // 22-character document, extra text is at column 23, CDATA content at 23 + 9 = 32 and a
    // DOCTYPE name at 23 + 10 = 33. Literals holding a zero byte need an explicit length, or they
    // would end at that byte; it must follow every edit of the text.
    const Case cases[] = {
        {"", PlistErrorCode::MalformedXml, "No document element"},
        {"<dict/>", PlistErrorCode::NotAPropertyList, "root must be one <plist>"},
        {"x<plist><dict/></plist>", PlistErrorCode::MalformedXml,
            "line 1, column 1: the document must begin with '<', not with the byte 0x78"},
        {std::string("\n\0<plist><dict/></plist>", 24), PlistErrorCode::MalformedXml,
            "line 2, column 1: the document must begin with '<', not with the byte 0x00"},
        {"<plist><dict/></plist><plist/>", PlistErrorCode::NotAPropertyList, "root must be one <plist>"},
        {Wrap(""), PlistErrorCode::NotAPropertyList, "exactly one value, it holds 0"},
        {Wrap("<true/><false/>"), PlistErrorCode::NotAPropertyList, "exactly one value, it holds 2"},
        {Wrap("<dict>\n  <key>test&amp</key><string>v</string></dict>"), PlistErrorCode::MalformedXml,
            "line 4, column 8: '&' does not start a complete"},
        {Wrap("<string>&nbsp;</string>"), PlistErrorCode::MalformedXml, "does not start a complete"},
        {Wrap("<string>&#0;</string>"), PlistErrorCode::MalformedXml, "does not start a complete"},
        {Wrap("<string>\xC3\x28</string>"), PlistErrorCode::MalformedXml, "not valid UTF-8"},
        {Wrap("<dict><key>a<!x></key></dict>"), PlistErrorCode::MalformedXml, "line 3"},
        {Wrap("<dict><key>a</key></dict>"), PlistErrorCode::NotAPropertyList, "<key>a</key> has no value"},
        {Wrap("<dict><string>a</string><true/></dict>"), PlistErrorCode::NotAPropertyList,
            "expected <key> in <dict>, found <string>"},
        {Wrap("<dict>text</dict>"), PlistErrorCode::NotAPropertyList, "unexpected text in <dict>"},
        {Wrap("<string><b/></string>"), PlistErrorCode::NotAPropertyList, "may hold only text"},
        {Wrap("<key>a</key>"), PlistErrorCode::NotAPropertyList, "<key> outside a <dict>"},
        {Wrap("<integer>12a</integer>"), PlistErrorCode::BadValue, "<integer> holds '12a'"},
        {Wrap("<integer></integer>"), PlistErrorCode::BadValue, "not a number"},
        {Wrap("<real>1.5.</real>"), PlistErrorCode::BadValue, "<real> holds '1.5.'"},
        {Wrap("<true>1</true>"), PlistErrorCode::BadValue, "<true> must be empty"},
        {Wrap("<date>2023-02-29T00:00:00Z</date>"), PlistErrorCode::BadValue, "not a date"},
        {Wrap("<date>2023-01-01 00:00:00</date>"), PlistErrorCode::BadValue, "not a date"},
        {Wrap("<data>AA!=</data>"), PlistErrorCode::BadValue, "outside base64"},
        {Wrap("<data>AAA</data>"), PlistErrorCode::BadValue, "wrong length"},
        {"<plist><dict/></plist>junk", PlistErrorCode::MalformedXml,
            "line 1, column 23: text outside the root element"},
        {Wrap("<dict/>") + "<!-- c -->x", PlistErrorCode::MalformedXml,
            "line 5, column 11: text outside the root element"},
        {"<!-- c -->\nx<plist><dict/></plist>", PlistErrorCode::MalformedXml,
            "line 2, column 1: text outside the root element"},
        {"<plist><dict/></plist><![CDATA[x]]>", PlistErrorCode::MalformedXml,
            "line 1, column 32: text outside the root element"},
        {std::string("<plist><dict/></plist>\0junk", 27), PlistErrorCode::MalformedXml,
            "line 1, column 23: the byte 0x00 is not allowed in XML"},
        {std::string("<plist><dict/></plist>\n\0", 24), PlistErrorCode::MalformedXml,
            "line 2, column 1: the byte 0x00 is not allowed in XML"},
        {"<plist><dict/></plist><!DOCTYPE plist>", PlistErrorCode::MalformedXml,
            "line 1, column 33: a document type after the root element"},
    };
    for (const Case& c : cases) {
        const auto value = ReadXmlPropertyList(c.text);
        ASSERT_TRUE(value.has_error()) << c.text;
        const PlistError error = value.get_error();
        EXPECT_EQ(error.code, c.code) << c.text;
        EXPECT_NE(error.description.find(c.message), std::string::npos) << c.text << "\n gave: " << error.description;
    }
    // White space, comments and processing instructions may follow the root.
    const std::string controls[] = {
        "<plist><true/></plist> \t\r\n",
        "<plist><true/></plist>\n<!-- c -->\n<?pi x?>\n",
        "<!-- c --> <plist><true/></plist>",
    };
    for (const std::string& text : controls) {
        EXPECT_EQ(ReadOk(text), PlistValue(true)) << text;
    }
}

// Headers that are not well-formed XML are refused on the one-pass road as
// the XML tree refuses them, with its error; a comment after the header sends
// the same text to the tree.
TEST(PropertyListTest, HeadersTheXmlTreeRefusesAreRefusedAlike)
{
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes: a plain literal converted to std::string would end at the
    // first one, and the header would be cut short instead of damaged.
    const std::string headers[] = {
        "<plist =\"1\">",
        "<plist\t=\"\">",
        "<?xml version=\"1.0\"\0?><plist>"s,
        "<?xml \0 version=\"1.0\"?>\n<plist version=\"1.0\">"s,
        "<!DOCTYPE plist\0><plist>"s,
        "<!DOCTYPE plist PUBLIC \"-//x\0//EN\" \"x.dtd\"><plist>"s,
        "<plist version=\"1\0\">"s,
        "<plist version=\"\0\">"s,
    };
    for (const std::string& header : headers) {
        const std::string label = testing::PrintToString(header);
        const auto usual = ReadXmlPropertyList(header + "<dict/></plist>");
        // The comment comes after the damage, so both readings meet it at the same position and
        // whole descriptions can be compared.
        const auto throughTheTree = ReadXmlPropertyList(header + "<!----><dict/></plist>");
        ASSERT_TRUE(throughTheTree.has_error()) << label;
        if (!usual.has_error()) {
            ADD_FAILURE() << label << " read as a valid document";
            continue;
        }
        EXPECT_EQ(usual.get_error().code, throughTheTree.get_error().code) << label;
        EXPECT_EQ(usual.get_error().description, throughTheTree.get_error().description) << label;
    }
    const auto nameless = ReadXmlPropertyList("<plist =\"1\"><dict/></plist>");
    ASSERT_TRUE(nameless.has_error());
    // The tag name and its space take seven characters, so the equals sign is at column 8.
    EXPECT_EQ(nameless.get_error().description, "line 1, column 8: Error parsing start element tag");
}

TEST(PropertyListTest, WrittenDocumentReadsBackEqual)
{
    using Dict = PlistValue::Dict;
    // Holds contents that are easily lost on the way. XML readers turn a bare carriage return into
    // a newline, so it has to be written as &#13;. The blank string must keep its white space, 0.1
    // its exact double, and the second entry named text must survive beside the first.
    const PlistValue value(Dict{
        {"text", PlistValue(std::string("\t<&>\"' ]]> \r\n\x01 \xE2\x82\xAC"))},
        {"blank", PlistValue(std::string(" \n "))},
        {"", PlistValue(std::string())},
        {"Kinds",
            PlistValue(PlistValue::Array{PlistValue(std::int64_t{INT64_MIN}), PlistValue(0.1), PlistValue(-HUGE_VAL),
                PlistValue(true), PlistValue(false), PlistValue(PlistDate{-1}), PlistValue(PlistValue::Data{}),
                PlistValue(PlistValue::Data{0xFB, 0xFF}), PlistValue(PlistValue::Array{}), PlistValue(Dict{})})},
        {"nested", PlistValue(Dict{{"z", PlistValue(Dict{{"a", PlistValue(std::int64_t{1})}})}})},
        {"text", PlistValue(std::string("duplicate key kept"))},
    });
    const std::string text = WriteOk(value);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC", 0), 0u) << text;
    EXPECT_EQ(ReadOk(text), value) << text;
}

TEST(PropertyListTest, EveryCutShortDocumentIsRefused)
{
    // The strings a&b and x\r put references into the text, so some cuts fall inside &amp; or
    // &#13;.
    const std::string text = WriteOk(PlistValue(
        PlistValue::Dict{{"a&b", PlistValue(PlistValue::Array{PlistValue(std::string("x\r")), PlistValue(1.5)})},
            {"date", PlistValue(PlistDate{86400})}, {"data", PlistValue(PlistValue::Data{1, 2, 3})},
            {"flag", PlistValue(true)}}));
    // The longest cut holds the complete dict but leaves the root open. Once the closing tag is
    // whole, the document is valid even without its last newline, so cutting stops here.
    const std::size_t end = text.rfind("</plist>");
    for (std::size_t length = 0; length < end; ++length) {
        EXPECT_TRUE(ReadXmlPropertyList(std::string_view(text).substr(0, length)).has_error()) << length;
    }
}

// depth nested elements, with leaf inside the innermost one.
std::string Nested(const std::string& open, const std::string& close, int depth, const std::string& leaf = "")
{
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    text += leaf;
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return Wrap(text);
}

TEST(PropertyListTest, ReadingRefusesNestingDeeperThanTheLimit)
{
    const std::string dictOpen = "<dict><key>k</key>";
    struct Case {
        std::string text;
        bool ok;
    };
    // At 1000 arrays a string or a childless other is still accepted, while an empty array would
    // be level 1001. An unmodelled element counts as a level once it has a child. For dicts, 999
    // plus the one in leaf make 1000 and pass. The 30000 cases must end in an ordinary error, not
    // exhaust the stack.
    const Case cases[] = {
        {Nested("<array>", "</array>", 30000), false},
        {Nested("<other>", "</other>", 30000), false},
        {Nested("<array>", "</array>", kMaxPlistDepth), true},
        {Nested("<array>", "</array>", kMaxPlistDepth + 1), false},
        {Nested("<array>", "</array>", kMaxPlistDepth, "<string>leaf</string><other/>"), true},
        {Nested("<array>", "</array>", kMaxPlistDepth, "<array/>"), false},
        {Nested("<array>", "</array>", kMaxPlistDepth, "<other><b/></other>"), false},
        {Nested(dictOpen, "</dict>", kMaxPlistDepth - 1, dictOpen + "<true/></dict>"), true},
        {Nested(dictOpen, "</dict>", kMaxPlistDepth, dictOpen + "<true/></dict>"), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto value = ReadXmlPropertyList(cases[i].text);
        EXPECT_EQ(value.has_value(), cases[i].ok) << "case " << i;
        if (value.has_error()) {
            EXPECT_EQ(value.get_error().code, PlistErrorCode::NotAPropertyList) << "case " << i;
            // The number is spelled out here and in the writer's message below, so changing
            // kMaxPlistDepth means changing both texts.
            EXPECT_NE(value.get_error().description.find("values nest deeper than 1000 levels"), std::string::npos)
                << "case " << i << ": " << value.get_error().description;
        }
    }
}

TEST(PropertyListTest, WritingRefusesAValueTheReaderWouldRefuse)
{
    // One empty array wrapped kMaxPlistDepth - 1 times gives the deepest value the writer accepts.
    PlistValue value(PlistValue::Array{});
    for (int depth = 1; depth < kMaxPlistDepth; ++depth) {
        PlistValue::Array outer;
        outer.push_back(std::move(value));
        value = PlistValue(std::move(outer));
    }
    EXPECT_EQ(ReadOk(WriteOk(value)), value);

    // A dict counts like an array, so this is level 1001. It moves value away and must come after
    // the comparison above.
    const auto deeper = WriteXmlPropertyList(PlistValue(PlistValue::Dict{{"k", std::move(value)}}));
    ASSERT_TRUE(deeper.has_error());
    EXPECT_EQ(deeper.get_error(), "Property list not written: values nest deeper than 1000 levels");
}

TEST(PropertyListTest, DateTextConversions)
{
    // Numbers are seconds from the start of 1970, in UTC. The pairs cover a time before 1970, a
    // count beyond 32 bits and a leap day in 2000, a century year that divides by 400.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"2010-11-12T13:14:15Z", 1289567655},
        {"2199-08-20T01:10:11Z", 7246545011},
        {"2000-02-29T12:00:00Z", 951825600},
    };
    for (const auto& [text, seconds] : cases) {
        EXPECT_EQ(PlistDate::FromText(text), PlistDate{seconds}) << text;
        EXPECT_EQ(PlistDate{seconds}.ToText(), text);
    }
    // Each text breaks one rule: 1900 was no leap year, months end at 12 and hours at 23, the Z is
    // required, and a sign may not replace a digit of the year.
    for (const char* bad : {"1900-02-29T00:00:00Z", "2001-13-01T00:00:00Z", "2001-01-01T24:00:00Z",
             "2001-01-01T00:00:00", "+001-01-01T00:00:00Z"}) {
        EXPECT_FALSE(PlistDate::FromText(bad)) << bad;
    }
}

// Outside corpus of XML property lists: every "ok" file must read (and read
// back equal after writing), every "fail" file must be refused.
TEST(PropertyListCorpusTest, OutsideCorpus)
{
    const std::filesystem::path folder = TestSupport::OutsideCorpus("plist-xml/libplist");
    QEL_NEEDS_CORPUS(folder);
    std::ifstream expectations(folder / "EXPECTED.tsv");
    ASSERT_TRUE(expectations) << "corpus not found in " << folder;
    std::string line;
    // Drops the first line, which must therefore not name a file.
    std::getline(expectations, line);
    int okFiles = 0;
    int failFiles = 0;
    while (std::getline(expectations, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string expect;
        // Columns are separated by tabs: file name, then expected result; anything after them is
        // ignored.
        std::getline(fields, name, '\t');
        std::getline(fields, expect, '\t');
        std::ifstream file(folder / name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        const std::string text{std::istreambuf_iterator<char>(file), {}};

        const auto value = ReadXmlPropertyList(text);
        if (expect == "ok") {
            ++okFiles;
            ASSERT_TRUE(value.has_value()) << name << ": " << value.get_error().description;
            EXPECT_EQ(ReadOk(WriteOk(value.get_value())), value.get_value()) << name;
        } else {
            ++failFiles;
            EXPECT_TRUE(value.has_error()) << name;
        }
    }
    // The exact counts catch a shortened list, which would otherwise pass with fewer files tried
    // or none. They must change with EXPECTED.tsv.
    EXPECT_EQ(okFiles, 15);
    EXPECT_EQ(failFiles, 2);
}

}  // namespace
}  // namespace Platform
