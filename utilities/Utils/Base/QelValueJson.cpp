// JSON text of QelValue documents: the JSON module reads into them and
// writes from them directly, with no tree of its own in between.

#include <cstdint>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Utils/Base/Json/JsonReader.h"
#include "Utils/Base/Json/JsonWriter.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/StringUtil.h"

namespace Base {
namespace {

// Held in 64 bits so that the range checks compare the full number before it is narrowed.
constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

// An integer read from JSON: an INT, or a DOUBLE outside the signed 32-bit
// range.
QelValue FromInteger(std::int64_t number)
{
    // Both limits still fit an INT: 2147483647 stays one, while 2147483648 becomes 2147483648.0.
    // Beyond 2^53 the double may round, so 9007199254740993 turns into 9007199254740992.0.
    if (number < kIntMin || number > kIntMax) {
        return QelValue(static_cast<double>(number));
    }
    return QelValue(static_cast<int>(number));
}

QelValue FromInteger(std::uint64_t number)
{
    // Only the upper limit matters for an unsigned number. The limit is converted to unsigned, so
    // both sides have the same type; 4294967295 becomes a DOUBLE instead of wrapping to -1.
    if (number > static_cast<std::uint64_t>(kIntMax)) {
        return QelValue(static_cast<double>(number));
    }
    return QelValue(static_cast<int>(number));
}

// Builds the document straight from the reader.
class DocumentBuilder final : public Json::Builder {
public:
    // Moves the document out, so it is meant to be called once, after reading has ended: the open
    // containers point into this root.
    QelValue Take() { return std::move(m_root); }

    void Null() override { Add(QelValue()); }
    void Bool(bool value) override { Add(QelValue(value)); }
    void Int(std::int64_t value) override { Add(FromInteger(value)); }
    void UInt(std::uint64_t value) override { Add(FromInteger(value)); }
    void Real(double value) override { Add(QelValue(value)); }
    void String(std::wstring&& value) override { Add(QelValue(std::move(value))); }
    // Add runs while the parent is still innermost; only then is the new dictionary opened. For
    // {"a":[1]} the root dictionary is opened, Key keeps "a", the list is stored under it and
    // opened, 1 is appended, and the two End calls close both.
    void BeginObject() override { m_open.push_back({&Add(QelValue(QelValue::Type::DICT))->GetDict(), nullptr}); }
    // Kept until the next Add moves it into the dictionary. A nested object can reuse the field,
    // because its own key was consumed when it was stored.
    void Key(std::wstring&& key) override { m_key = std::move(key); }
    // Drops only the pointer; the dictionary has been part of the document since BeginObject.
    void EndObject() override { m_open.pop_back(); }
    void BeginArray() override { m_open.push_back({nullptr, &Add(QelValue(QelValue::Type::LIST))->GetList()}); }
    void EndArray() override { m_open.pop_back(); }

private:
    // One of the two is set.
    struct Container {
        QelValue::Dict* dict;
        QelValue::List* list;
    };

    // Stores `value` in the innermost open container (or as the document)
    // and returns where it went. Only the innermost container grows, so the
    // open ones never move.
    QelValue* Add(QelValue&& value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        const Container& parent = m_open.back();
        if (parent.dict) {
            // If the reader reports a key twice in one object, the later value replaces the
            // earlier one.
            return parent.dict->Set(std::move(m_key), std::move(value));
        }
        parent.list->Append(std::move(value));
        return &parent.list->back();
    }

    QelValue m_root;
    // Innermost container last. The pointers lead into m_root, so the builder must not be copied
    // or moved while containers are open.
    std::vector<Container> m_open;
    std::wstring m_key;
};

// Declared ahead because the two container overloads below call it for their members.
void Walk(const QelValue& value, Json::Writer& writer);

void Walk(const QelValue::Dict& dict, Json::Writer& writer)
{
    writer.BeginObject();
    // Map order makes the output deterministic: equal dictionaries give the same text however they
    // were filled.
    for (const auto& [key, member] : dict) {
        writer.Key(key);
        Walk(member, writer);
    }
    writer.EndObject();
}

void Walk(const QelValue::List& list, Json::Writer& writer)
{
    writer.BeginArray();
    for (const QelValue& element : list) {
        Walk(element, writer);
    }
    writer.EndArray();
}

void Walk(const QelValue& value, Json::Writer& writer)
{
    switch (value.type()) {
    case QelValue::Type::NONE:
        writer.Null();
        return;
    case QelValue::Type::BOOL:
        writer.Bool(value.GetBool());
        return;
    case QelValue::Type::INT:
        writer.Int(value.GetInt());
        return;
    case QelValue::Type::DOUBLE:
        writer.Real(value.GetDouble());
        return;
    case QelValue::Type::STRING:
        writer.String(value.GetWString());
        return;
    case QelValue::Type::DICT:
        // The container overloads must be declared above this one. A Dict converts implicitly to a
        // QelValue, so without them this call would wrap a copy and recurse without end.
        Walk(value.GetDict(), writer);
        return;
    case QelValue::Type::LIST:
        Walk(value.GetList(), writer);
        return;
    }
}

template <typename Document>
std::wstring Write(const Document& document, bool pretty)
{
    Json::Writer writer(pretty ? Json::Format::Pretty : Json::Format::Compact);
    Walk(document, writer);
    return writer.Take();
}

// The text written straight into the stream, piece by piece: a large
// document is never held whole a second time. Its UTF-8 form is the text
// itself, which is ASCII.
template <typename Document>
std::ostream& WritePretty(std::ostream& out, const Document& document)
{
    Json::Writer writer(Json::Format::Pretty, out);
    Walk(document, writer);
    writer.Finish();
    return out;
}

Json::Value::Object ToObject(const QelValue::Dict& dict)
{
    Json::Value::Object object;
    for (const auto& [key, value] : dict) {
        // The dictionary is walked in ascending order, so the end is the likely place for each
        // key; the hint affects speed, not the result.
        object.emplace_hint(object.end(), key, ToWmValue(value));
    }
    return object;
}

Json::Value::Array ToArray(const QelValue::List& list)
{
    Json::Value::Array array;
    array.reserve(list.size());
    for (const QelValue& value : list) {
        array.push_back(ToWmValue(value));
    }
    return array;
}

}  // namespace

QelValue FromWmValue(const Json::Value& value)
{
    switch (value.type()) {
    case Json::Value::Type::Null:
        return QelValue();
    case Json::Value::Type::Bool:
        return QelValue(value.GetBool());
    case Json::Value::Type::Int:
        // Both integer kinds pass through the same range rule that ParseJson applies, so either
        // route gives an INT or a DOUBLE for the same number.
        return FromInteger(value.GetInt64());
    case Json::Value::Type::UInt:
        return FromInteger(value.GetUInt64());
    case Json::Value::Type::Real:
        return QelValue(value.GetReal());
    case Json::Value::Type::String:
        return QelValue(value.GetString());
    case Json::Value::Type::Object: {
        QelValue::Dict dict;
        for (const auto& [key, member] : value.GetObject()) {
            // Converts the member's whole subtree first and then stores it, so the recursion is as
            // deep as the document is nested.
            dict.Set(key, FromWmValue(member));
        }
        return QelValue(std::move(dict));
    }
    case Json::Value::Type::Array: {
        QelValue::List list;
        for (const Json::Value& element : value.GetArray()) {
            list.Append(FromWmValue(element));
        }
        return QelValue(std::move(list));
    }
    }
    QEL_ASSERT(false);
    return QelValue();
}

Json::Value ToWmValue(const QelValue& value)
{
    switch (value.type()) {
    case QelValue::Type::NONE:
        return Json::Value();
    case QelValue::Type::BOOL:
        return Json::Value(value.GetBool());
    case QelValue::Type::INT:
        // Widened explicitly to the signed 64-bit type, so an unsigned number read by FromWmValue
        // does not go back as unsigned.
        return Json::Value(std::int64_t{value.GetInt()});
    case QelValue::Type::DOUBLE:
        return Json::Value(value.GetDouble());
    case QelValue::Type::STRING:
        return Json::Value(value.GetWString());
    case QelValue::Type::DICT:
        return Json::Value(ToObject(value.GetDict()));
    case QelValue::Type::LIST:
        return Json::Value(ToArray(value.GetList()));
    }
    return Json::Value();
}

util::ValueOrError<QelValue> ParseJson(const std::wstring& text)
{
    DocumentBuilder builder;
    // A set result means failure; whatever was built up to that point goes away with the builder.
    if (const auto error = Json::Read(text, builder)) {
        return util::MakeError("JSON parse error: " + error->reason + " at " + std::to_string(error->line) + ":" +
            std::to_string(error->column));
    }
    return builder.Take();
}

util::ValueOrError<QelValue::Dict> ParseJsonDict(const std::wstring& text)
{
    auto parsed = ParseJson(text);
    // Carries a parse error over into the other result type. It must come first, since parsed
    // holds a value only when there was no error.
    if (auto failure = util::PropagateError<util::ValueOrError<QelValue::Dict>>(parsed)) {
        return *failure;
    }
    QelValue::Dict* dict = parsed->GetIfDict();
    // Valid JSON can end here: the text [1] parses but yields a list.
    if (!dict) {
        return util::MakeError("JSON is not a dictionary");
    }
    // Moves the contents out of the local result, which saves copying the tree.
    return std::move(*dict);
}

std::wstring WriteJson(const QelValue& value, bool pretty)
{
    return Write(value, pretty);
}

std::wstring WriteJson(const QelValue::List& list, bool pretty)
{
    return Write(list, pretty);
}

std::wstring WriteJson(const QelValue::Dict& dict, bool pretty)
{
    return Write(dict, pretty);
}

std::string WriteJsonUtf8(const QelValue::Dict& dict)
{
    std::ostringstream out;
    Json::Writer writer(Json::Format::Compact, out);
    Walk(dict, writer);
    writer.Finish();
    // str() on an rvalue stream hands over its buffer instead of copying the text.
    return std::move(out).str();
}

std::wostream& operator<<(std::wostream& out, const QelValue& value)
{
    // Unlike the narrow forms, this builds the whole text in memory before it reaches the stream.
    return out << WriteJson(value, true);
}

std::wostream& operator<<(std::wostream& out, const QelValue::Dict& dict)
{
    return out << WriteJson(dict, true);
}

std::wostream& operator<<(std::wostream& out, const QelValue::List& list)
{
    return out << WriteJson(list, true);
}

std::ostream& operator<<(std::ostream& out, const QelValue& value)
{
    return WritePretty(out, value);
}

std::ostream& operator<<(std::ostream& out, const QelValue::Dict& dict)
{
    return WritePretty(out, dict);
}

std::ostream& operator<<(std::ostream& out, const QelValue::List& list)
{
    return WritePretty(out, list);
}

}  // namespace Base
