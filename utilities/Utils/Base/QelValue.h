#pragma once

// The one in-memory form of every structured document: null, a boolean, a
// signed 32-bit integer, a double, a wide string, a dictionary or a list.
// A value holds exactly one of these; its kind changes only when another
// value is assigned to it. Values own their contents: a document is a tree
// without sharing, and copying a value copies the whole tree.
//
// Reads that state the expected kind (GetBool, GetInt, ...) report an
// assertion on a wrong kind and return a fallback (false, 0, 0.0, or an empty
// string, dictionary or list that the caller must not rely on). The GetIf
// forms never report: they give an empty result for another kind. An integer
// is never read as a double's stand-in the other way round: GetDouble accepts
// an integer, GetInt never accepts a double.
//
// Equality: the same kind with equal contents; INT 1 differs from DOUBLE 1.0,
// and a NaN equals nothing.
//
// Dict is ordered ascending by key (code-unit order, case-sensitive); lookups
// of absent keys or wrong kinds give null or an empty optional and change
// nothing. List keeps insertion order. Pointers and references handed out
// stay valid until their entry is removed or replaced (for a List: until the
// list changes) or the container is destroyed.
//
// Not thread-safe: owners that share a document serialise access.
//
//   auto payload = Base::QelValue::Dict()
//                      .Set(L"action", L"launch-app")
//                      .Set(L"count", 2)
//                      .Set(L"args", Base::QelValue::List().Append(L"--debug"));

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Utils/Base/Json/JsonValue.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Log/QelLog.h"

namespace Base {

// A sequence of keys walking down nested dictionaries, outermost first. It
// views the caller's keys, so it lives only as long as they do; a braced list
// at the call site lives for the whole call: dict.FindByPath({L"a", L"b"}).
class KeyPath : public std::span<const std::wstring> {
public:
    KeyPath(std::initializer_list<std::wstring> keys) : std::span<const std::wstring>(keys.begin(), keys.size()) { }
    KeyPath(std::span<const std::wstring> keys) : std::span<const std::wstring>(keys) { }
    KeyPath(const std::vector<std::wstring>& keys) : std::span<const std::wstring>(keys) { }
};

class QelValue {
public:
    enum class Type {
        NONE = 0,
        BOOL = 1,
        INT = 2,
        DOUBLE = 3,
        STRING = 4,
        DICT = 5,
        LIST = 6,
    };

    class List;

    class Dict {
    public:
        using Storage = std::map<std::wstring, QelValue>;
        using iterator = Storage::iterator;
        using const_iterator = Storage::const_iterator;

        Dict() = default;

        // Stores `value` under `key`, replacing an existing entry; returns
        // the stored value. Safe when `value` is the entry being replaced.
        QelValue* Set(const std::wstring& key, QelValue value) &;
        QelValue* Set(std::wstring&& key, QelValue value) &;
        // For building a payload in one expression; returns the dictionary.
        Dict&& Set(const std::wstring& key, QelValue value) &&;

        const QelValue* Find(const std::wstring& key) const;
        QelValue* Find(const std::wstring& key);
        std::optional<bool> FindBool(const std::wstring& key) const;
        std::optional<int> FindInt(const std::wstring& key) const;
        // Also an INT, converted.
        std::optional<double> FindDouble(const std::wstring& key) const;
        const std::wstring* FindString(const std::wstring& key) const;
        const Dict* FindDict(const std::wstring& key) const;
        Dict* FindDict(const std::wstring& key);
        const List* FindList(const std::wstring& key) const;
        List* FindList(const std::wstring& key);

        // The container under `key`; anything else there (or nothing) is
        // replaced by an empty one first.
        Dict* EnsureDict(const std::wstring& key);
        List* EnsureList(const std::wstring& key);

        bool contains(const std::wstring& key) const;
        // True when there was an entry.
        bool Remove(const std::wstring& key);
        // Removes the entry and returns its value; empty when absent.
        std::optional<QelValue> Extract(const std::wstring& key);

        // Deep merge: a dictionary of `other` is merged into a dictionary
        // under the same key here; every other entry of `other` is stored as
        // a copy (a list replaces a list, a null replaces anything). Keys only
        // here stay untouched.
        void Merge(const Dict& other);

        // Key paths must hold at least one key. Lookups walk down the
        // dictionaries and give null or empty when a key is absent or an
        // intermediate value is not a dictionary.
        const QelValue* FindByPath(KeyPath path) const;
        QelValue* FindByPath(KeyPath path);
        std::optional<bool> FindBoolByPath(KeyPath path) const;
        std::optional<int> FindIntByPath(KeyPath path) const;
        std::optional<double> FindDoubleByPath(KeyPath path) const;
        const std::wstring* FindStringByPath(KeyPath path) const;
        const Dict* FindDictByPath(KeyPath path) const;
        Dict* FindDictByPath(KeyPath path);
        const List* FindListByPath(KeyPath path) const;
        List* FindListByPath(KeyPath path);

        // Stores at the end of the path, creating absent dictionaries on the
        // way. Returns null, changing nothing, when a value on the way is not
        // a dictionary (it is never overwritten).
        QelValue* SetByPath(KeyPath path, QelValue value) &;
        Dict&& SetByPath(KeyPath path, QelValue value) &&;

        // Removes and returns the value at the end of the path, then removes
        // the dictionaries left empty on the way up (never this one).
        std::optional<QelValue> ExtractByPath(KeyPath path);
        bool RemoveByPath(KeyPath path);

        bool empty() const { return storage_.empty(); }
        std::size_t size() const { return storage_.size(); }
        void clear() { storage_.clear(); }

        iterator begin() { return storage_.begin(); }
        iterator end() { return storage_.end(); }
        const_iterator begin() const { return storage_.begin(); }
        const_iterator end() const { return storage_.end(); }

        bool operator==(const Dict& other) const;
        bool operator!=(const Dict& other) const { return !(*this == other); }

    private:
        Storage storage_;
    };

    class List {
    public:
        using Storage = std::vector<QelValue>;
        using iterator = Storage::iterator;
        using const_iterator = Storage::const_iterator;
        using reverse_iterator = Storage::reverse_iterator;
        using const_reverse_iterator = Storage::const_reverse_iterator;

        List() = default;

        void Append(QelValue value) &;
        List&& Append(QelValue value) &&;

        // The list must not be empty: otherwise an assertion is reported and
        // std::out_of_range is thrown.
        QelValue& front();
        const QelValue& front() const;
        QelValue& back();
        const QelValue& back() const;
        // `index` must be below size(): otherwise an assertion is reported
        // and std::out_of_range ("vector") is thrown.
        QelValue& operator[](std::size_t index);
        const QelValue& operator[](std::size_t index) const;

        std::size_t size() const { return storage_.size(); }
        bool empty() const { return storage_.empty(); }
        void clear() { storage_.clear(); }

        // Remove one element or the range [first, last); return the iterator
        // at the same place.
        iterator erase(const_iterator position);
        iterator erase(const_iterator first, const_iterator last);
        // Removes every element equal to `value`, keeping the others' order;
        // returns how many went.
        std::size_t EraseValue(const QelValue& value);

        iterator begin() { return storage_.begin(); }
        iterator end() { return storage_.end(); }
        const_iterator begin() const { return storage_.begin(); }
        const_iterator end() const { return storage_.end(); }
        reverse_iterator rbegin() { return storage_.rbegin(); }
        reverse_iterator rend() { return storage_.rend(); }
        const_reverse_iterator rbegin() const { return storage_.rbegin(); }
        const_reverse_iterator rend() const { return storage_.rend(); }

        bool operator==(const List& other) const;
        bool operator!=(const List& other) const { return !(*this == other); }

    private:
        Storage storage_;
    };

    QelValue();
    // The empty value of the kind: null, false, 0, 0.0, "", {} or [].
    explicit QelValue(Type type);
    QelValue(bool value);
    QelValue(int value);
    QelValue(double value);
    QelValue(const wchar_t* value);
    QelValue(const std::wstring& value);
    QelValue(std::wstring&& value);
    QelValue(const Dict& value);
    QelValue(Dict&& value);
    QelValue(const List& value);
    QelValue(List&& value);
    // No values from narrow text or other pointers (they would become BOOL).
    template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, wchar_t>) QelValue(T*)
    = delete;

    QelValue(const QelValue&) = default;
    QelValue(QelValue&&) = default;
    QelValue& operator=(const QelValue&) = default;
    QelValue& operator=(QelValue&&) = default;

    Type type() const;
    bool is_bool() const { return type() == Type::BOOL; }
    bool is_int() const { return type() == Type::INT; }
    bool is_string() const { return type() == Type::STRING; }
    bool is_dict() const { return type() == Type::DICT; }
    bool is_list() const { return type() == Type::LIST; }

    bool GetBool() const;
    int GetInt() const;
    double GetDouble() const;
    const std::wstring& GetWString() const;
    const Dict& GetDict() const;
    Dict& GetDict();
    const List& GetList() const;
    List& GetList();

    std::optional<bool> GetIfBool() const;
    std::optional<int> GetIfInt() const;
    std::optional<double> GetIfDouble() const;
    const std::wstring* GetIfString() const;
    const Dict* GetIfDict() const;
    Dict* GetIfDict();
    const List* GetIfList() const;
    List* GetIfList();

    bool operator==(const QelValue& other) const;
    bool operator!=(const QelValue& other) const { return !(*this == other); }

    // "null", "boolean", "integer", "double", "string", "dictionary", "list".
    static const char* GetTypeName(Type type);

private:
    // One alternative per Type, in its order: a value is a tag and the
    // largest alternative (the dictionary), nothing more.
    std::variant<std::monostate, bool, int, double, std::wstring, Dict, List> data_;
};

// Conversions between the JSON module's value and QelValue. An integer
// outside the signed 32-bit range becomes a DOUBLE.
QelValue FromWmValue(const Json::Value& value);
Json::Value ToWmValue(const QelValue& value);

// JSON text. Reading never throws for bad text: the error reads
// "JSON parse error: <reason> at <line>:<column>". Any value may stand at
// the top of ParseJson; ParseJsonDict also demands an object.
util::ValueOrError<QelValue> ParseJson(const std::wstring& text);
util::ValueOrError<QelValue::Dict> ParseJsonDict(const std::wstring& text);

// Compact unless `pretty`; pure ASCII, keys ascending (see JsonWriter.h).
std::wstring WriteJson(const QelValue& value, bool pretty = false);
std::wstring WriteJson(const QelValue::List& list, bool pretty = false);
std::wstring WriteJson(const QelValue::Dict& dict, bool pretty = false);
// The compact text as UTF-8 (it is ASCII), written with no wide copy of it.
std::string WriteJsonUtf8(const QelValue::Dict& dict);

// Pretty JSON; the narrow forms write it as UTF-8.
std::wostream& operator<<(std::wostream& out, const QelValue& value);
std::wostream& operator<<(std::wostream& out, const QelValue::Dict& dict);
std::wostream& operator<<(std::wostream& out, const QelValue::List& list);
std::ostream& operator<<(std::ostream& out, const QelValue& value);
std::ostream& operator<<(std::ostream& out, const QelValue::Dict& dict);
std::ostream& operator<<(std::ostream& out, const QelValue::List& list);

}  // namespace Base

// The JSON writer escapes every control character inside strings: a value's
// lines in a log record are its own structure.
template <>
inline constexpr bool Log::kWrittenAsIs<Base::QelValue> = true;
template <>
inline constexpr bool Log::kWrittenAsIs<Base::QelValue::Dict> = true;
template <>
inline constexpr bool Log::kWrittenAsIs<Base::QelValue::List> = true;
