/*
 * Writes the host part of a URL by looking up its characters in a table built at compile time. The
 * public overloads share one template, which first scans the whole host for "%" and non-ASCII
 * units and only then writes, so a refused host leaves the output untouched. An invalid ASCII
 * character does not stop the writing: it is escaped and turns the result false.
 */
#include "Utils/MatchPattern/url/HostCanon.h"

#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/SharedCharClass.h"

#include <array>
#include <type_traits>

namespace url {
namespace {

// Per ASCII character: the character to write, or 0 to write it escaped;
// and whether it makes the host invalid.
struct HostCharEntry {
    char output = 0;
    bool invalid = false;
};

constexpr std::array<HostCharEntry, 0x80> BuildHostCharTable()
{
    std::array<HostCharEntry, 0x80> table{};
    for (int c = 0; c < 0x80; ++c) {
        // Invalid is the starting state, so a character that no loop below names, such as "/" or
        // "^", is escaped and fails the host.
        table[static_cast<size_t>(c)].invalid = true;
    }
    auto copy = [&table](char c) { table[static_cast<size_t>(c)] = {c, false}; };
    for (char c : {'+', '-', '.', ':', '[', ']', '_'}) {
        copy(c);
    }
    for (char c = '0'; c <= '9'; ++c) {
        copy(c);
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        copy(c);
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        table[static_cast<size_t>(c)] = {static_cast<char>(c - 'A' + 'a'), false};
    }
    for (char c : {' ', '!', '"', '#', '$', '&', '\'', '(', ')', '*', ',', '<', '=', '>', '@', '`', '{', '|', '}'}) {
        table[static_cast<size_t>(c)] = {0, false};
    }
    return table;
}

constexpr std::array<HostCharEntry, 0x80> kHostCharTable = BuildHostCharTable();

template <typename CHAR>
bool DoHostSubstring(const CHAR* spec, const Component& host, CanonOutput* output)
{
    using UCHAR = std::make_unsigned_t<CHAR>;
    if (host.len <= 0) {
        return true;
    }
    const int end = host.end();
    for (int i = host.begin; i < end; i++) {
        // The unsigned cast keeps a negative char, such as byte 0xC3 where char is signed, from
        // passing as a value below 0x80.
        if (spec[i] == '%' || static_cast<UCHAR>(spec[i]) >= 0x80) {
            QEL_LOG(WARNING, "GENERAL")
                << "Unable to parse url. Non-ASCII and escaped characters in host are not supported at this time.";
            return false;
        }
    }

    bool success = true;
    for (int i = host.begin; i < end; i++) {
        // The scan above leaves only values below 0x80, so the narrowing loses nothing and the
        // index stays inside the table.
        const auto ch = static_cast<unsigned char>(spec[i]);
        const HostCharEntry& entry = kHostCharTable[ch];
        if (entry.output != 0) {
            output->push_back(entry.output);
        } else {
            AppendEscapedChar(ch, output);
            if (entry.invalid) {
                success = false;
            }
        }
    }
    return success;
}

}  // namespace

bool CanonicalizeHostSubstring(const char* spec, const Component& host, CanonOutput* output)
{
    return DoHostSubstring(spec, host, output);
}

bool CanonicalizeHostSubstring(const wchar_t* spec, const Component& host, CanonOutput* output)
{
    return DoHostSubstring(spec, host, output);
}

}  // namespace url
