// JSON text of QelValue documents, through the JSON module.

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "Utils/Base/Json/JsonReader.h"
#include "Utils/Base/Json/JsonWriter.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/StringUtil.h"

namespace Base {
namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

Json::Value::Object ToObject(const QelValue::Dict& dict)
{
    Json::Value::Object object;
    for (const auto& [key, value] : dict) {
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

std::wstring Write(const Json::Value& value, bool pretty)
{
    return Json::Write(value, pretty ? Json::Format::Pretty : Json::Format::Compact);
}

}  // namespace

QelValue FromWmValue(const Json::Value& value)
{
    switch (value.type()) {
    case Json::Value::Type::Null:
        return QelValue();
    case Json::Value::Type::Bool:
        return QelValue(value.GetBool());
    case Json::Value::Type::Int: {
        const std::int64_t number = value.GetInt64();
        if (number < kIntMin || number > kIntMax) {
            return QelValue(static_cast<double>(number));
        }
        return QelValue(static_cast<int>(number));
    }
    case Json::Value::Type::UInt: {
        const std::uint64_t number = value.GetUInt64();
        if (number > static_cast<std::uint64_t>(kIntMax)) {
            return QelValue(static_cast<double>(number));
        }
        return QelValue(static_cast<int>(number));
    }
    case Json::Value::Type::Real:
        return QelValue(value.GetReal());
    case Json::Value::Type::String:
        return QelValue(value.GetString());
    case Json::Value::Type::Object: {
        QelValue::Dict dict;
        for (const auto& [key, member] : value.GetObject()) {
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
    const auto result = Json::Read(text);
    if (const auto* error = std::get_if<Json::ParseError>(&result)) {
        return util::MakeError("JSON parse error: " + error->reason + " at " + std::to_string(error->line) + ":" +
                               std::to_string(error->column));
    }
    return FromWmValue(std::get<Json::Value>(result));
}

util::ValueOrError<QelValue::Dict> ParseJsonDict(const std::wstring& text)
{
    auto parsed = ParseJson(text);
    if (auto failure = util::PropagateError<util::ValueOrError<QelValue::Dict>>(parsed)) {
        return *failure;
    }
    QelValue::Dict* dict = parsed->GetIfDict();
    if (!dict) {
        return util::MakeError("JSON is not a dictionary");
    }
    return std::move(*dict);
}

std::wstring WriteJson(const QelValue& value, bool pretty)
{
    return Write(ToWmValue(value), pretty);
}

std::wstring WriteJson(const QelValue::List& list, bool pretty)
{
    return Write(Json::Value(ToArray(list)), pretty);
}

std::wstring WriteJson(const QelValue::Dict& dict, bool pretty)
{
    return Write(Json::Value(ToObject(dict)), pretty);
}

std::wostream& operator<<(std::wostream& out, const QelValue& value)
{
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
    return out << WideToUTF8(WriteJson(value, true));
}

std::ostream& operator<<(std::ostream& out, const QelValue::Dict& dict)
{
    return out << WideToUTF8(WriteJson(dict, true));
}

std::ostream& operator<<(std::ostream& out, const QelValue::List& list)
{
    return out << WideToUTF8(WriteJson(list, true));
}

}  // namespace Base
