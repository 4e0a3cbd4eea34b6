/*
 * Holds a path as UTF-8 text and answers questions about it from that text alone, without touching
 * the disk. Construction keeps the text as given, repeated or trailing separators included; the
 * methods that change a path return a new object. Splitting into parent and name goes through a
 * temporary Boost path, and Extension, Stem and GetComponents build on those two. Joining and
 * trimming work on the text directly.
 */
#include "Utils/Base/FilePath.h"

#include "Utils/Base/StringUtil.h"

#include <algorithm>

namespace Base {

namespace {

constexpr char kSeparator = '/';

bool IsDotOrDotDot(const std::string& name)
{
    return name == "." || name == "..";
}

// Runs of '/' become one, except a leading "//" that starts a root name
// ("//host") and the text "//" itself.
std::string CollapseSeparators(const std::string& text)
{
    if (text == "//") {
        return text;
    }
    std::string result;
    size_t start = 0;
    // "//host//x" keeps its first two separators and becomes "//host/x", while "///a" fails the
    // third test and becomes "/a".
    if (text.size() > 2 && text[0] == kSeparator && text[1] == kSeparator && text[2] != kSeparator) {
        result = "//";
        start = 2;
    }
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == kSeparator && !result.empty() && result.back() == kSeparator) {
            continue;
        }
        result += text[i];
    }
    return result;
}

}  // namespace

FilePath::FilePath(const std::string& utf8) : m_path(utf8) { }

// The pointer must not be null, since a std::string is built from it.
FilePath::FilePath(const char* utf8) : m_path(utf8) { }

FilePath FilePath::FromUTF8(const std::string& utf8)
{
    return FilePath(utf8);
}

FilePath FilePath::FromString(const std::string& utf8)
{
    return FilePath(utf8);
}

FilePath FilePath::FromWString(const std::wstring& text)
{
    return FilePath(WideToUTF8(text));
}

FilePath FilePath::FromWide(const std::wstring& text)
{
    return FilePath(WideToUTF8(text));
}

FilePath FilePath::FromBoostPath(const boost::filesystem::path& path)
{
    return FilePath(path.string());
}

std::string FilePath::value() const
{
    return m_path;
}

std::string FilePath::AsUTF8() const
{
    return m_path;
}

boost::filesystem::path FilePath::AsBoostPath() const
{
    return boost::filesystem::path(m_path);
}

std::wstring FilePath::AsWString() const
{
    return UTF8ToWide(m_path);
}

bool FilePath::empty() const
{
    return m_path.empty();
}

// Compares the stored text, so "a" and "a/" are different paths.
bool FilePath::operator==(const FilePath& other) const
{
    return m_path == other.m_path;
}

bool FilePath::operator!=(const FilePath& other) const
{
    return m_path != other.m_path;
}

// Orders element by element rather than by bytes: "a/b" comes before "a.b" because "a" is less
// than "a.b", although '/' is the greater byte.
bool FilePath::operator<(const FilePath& other) const
{
    return AsBoostPath() < other.AsBoostPath();
}

FilePath FilePath::DirName() const
{
    return FromBoostPath(AsBoostPath().parent_path());
}

FilePath FilePath::BaseName() const
{
    return FromBoostPath(AsBoostPath().filename());
}

// The result includes the dot and starts at the last one: "a.tar.gz" gives ".gz", and ".profile"
// is all extension with an empty stem. Stem and Extension joined always give BaseName back, so the
// two must split at the same place.
std::string FilePath::Extension() const
{
    const std::string name = BaseName().m_path;
    if (IsDotOrDotDot(name)) {
        return {};
    }
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string FilePath::Stem() const
{
    const std::string name = BaseName().m_path;
    if (IsDotOrDotDot(name)) {
        return name;
    }
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

FilePath FilePath::ReplaceExtension(const std::string& extension) const
{
    // The extension is the end of the stored text, so cutting by length is enough: "dir/a.txt"
    // loses 4 of its 9 characters and "md" makes it "dir/a.md". An empty argument only removes.
    std::string text = m_path.substr(0, m_path.size() - Extension().size());
    if (!extension.empty()) {
        if (extension.front() != '.') {
            text += '.';
        }
        text += extension;
    }
    return FilePath(text);
}

// Climbs from the full path to its parents, recording each name, and reverses the list at the end.
// The climb stops where a path is its own parent, as the empty path is.
std::vector<std::string> FilePath::GetComponents() const
{
    std::vector<std::string> recorded;
    FilePath current = *this;
    for (FilePath parent = current.DirName(); current != parent; parent = current.DirName()) {
        const std::string& text = current.m_path;
        // Text such as "//host/" stands for the separator after a root name; recording it would
        // add a component that is no name.
        const bool isRootNameWithSeparator = text.starts_with("//") && text.ends_with('/');
        if (!isRootNameWithSeparator) {
            recorded.push_back(current.BaseName().m_path);
        }
        current = parent;
    }
    // The last recorded entry is the front of the path. "//host" is split into "host" and then
    // "//", which the reversal turns into "//", "host".
    if (!recorded.empty() && recorded.back().starts_with("//")) {
        const std::string hostName = recorded.back().substr(2);
        recorded.back() = hostName;
        recorded.push_back("//");
    }
    std::reverse(recorded.begin(), recorded.end());
    // A "." at either end names no step, so "./a" and "a/." both give just "a". One inside the
    // path stays.
    if (!recorded.empty() && recorded.front() == ".") {
        recorded.erase(recorded.begin());
    }
    if (!recorded.empty() && recorded.back() == ".") {
        recorded.pop_back();
    }
    return recorded;
}

bool FilePath::IsRelative() const
{
    return m_path.empty() || m_path.front() != kSeparator;
}

FilePath FilePath::Append(const FilePath& component) const
{
    return Append(component.m_path);
}

// Adds a separator only when neither side brings one. A component with a leading '/' does not
// replace the path, as it would in std::filesystem: "/a" and "/b" give "/a/b". An empty path gets
// no separator, so the result stays relative.
FilePath FilePath::Append(const std::string& component) const
{
    if (component.empty()) {
        return *this;
    }
    std::string text = m_path;
    if (!text.empty() && text.back() != kSeparator && component.front() != kSeparator) {
        text += kSeparator;
    }
    text += component;
    return FilePath(text);
}

FilePath FilePath::Append(const char* component) const
{
    return Append(std::string(component));
}

FilePath FilePath::AppendASCII(const std::string& component) const
{
    return Append(component);
}

FilePath FilePath::AppendASCII(const char* component) const
{
    return Append(std::string(component));
}

// Tells whether this path is a proper ancestor of child, by whole components and without resolving
// "..": "/a/b" is no parent of "/a/bc", nor of itself. On success the remaining components are
// appended to what output already holds, so "a/b" and "a/b/c/d" turn "x" into "x/c/d". On false,
// output is untouched.
bool FilePath::AppendRelativePart(const FilePath& child, FilePath* output) const
{
    const std::vector<std::string> parentParts = GetComponents();
    const std::vector<std::string> childParts = child.GetComponents();
    // Also keeps std::equal below from reading past the end of childParts.
    if (parentParts.empty() || parentParts.size() >= childParts.size()) {
        return false;
    }
    if (!std::equal(parentParts.begin(), parentParts.end(), childParts.begin())) {
        return false;
    }
    if (output != nullptr) {
        for (size_t i = parentParts.size(); i < childParts.size(); ++i) {
            *output = output->Append(childParts[i]);
        }
    }
    return true;
}

FilePath FilePath::StripTrailingSeparators() const
{
    std::string text = CollapseSeparators(m_path);
    // After collapsing, at most one '/' is left to remove. Text under four characters keeps its
    // ending: "ab/" stays, "/ab/" becomes "/ab".
    if (text.size() >= 4 && (text.back() == kSeparator || text.back() == '\\')) {
        text.pop_back();
    }
    return FilePath(text);
}

// Unlike StripTrailingSeparators, leaves runs inside the path alone and has no minimum length
// beyond one character: "a//b//" becomes "a//b", and "/" stays the root.
FilePath FilePath::TrimTrailingSeparators() const
{
    if (m_path == "//") {
        return *this;
    }
    std::string text = m_path;
    while (text.size() > 1 && text.back() == kSeparator) {
        text.pop_back();
    }
    return FilePath(text);
}

bool FilePath::IsPathSeparator(char c)
{
    return c == kSeparator;
}

bool FilePath::HasTrailingSeparator() const
{
    return !m_path.empty() && m_path.back() == kSeparator;
}

FilePath FilePath::WithTrailingSeparator() const
{
    // An empty path stays empty, because a separator would turn it into the root.
    if (m_path.empty() || HasTrailingSeparator()) {
        return *this;
    }
    return FilePath(m_path + kSeparator);
}

std::ostream& operator<<(std::ostream& out, const FilePath& path)
{
    return out << path.value();
}

std::wostream& operator<<(std::wostream& out, const FilePath& path)
{
    return out << path.AsWString();
}

}  // namespace Base
