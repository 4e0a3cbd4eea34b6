#pragma once

#include <boost/filesystem/path.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace Base {

// A file-system path held as UTF-8 text with '/' as its only separator.
//
// Guarantees: the text is kept exactly as given (never normalised on
// construction); two paths are equal only when their texts are equal byte for
// byte; the empty path stands for "no path". Decomposition follows the POSIX
// rules of Boost.Filesystem version 3: a leading "//name" is a network-style
// root name, a path ending in '/' has the last component ".", and the
// backslash is an ordinary character. No operation fails.
class FilePath {
public:
    FilePath() = default;
    FilePath(const std::string& utf8);
    FilePath(const char* utf8);

    static FilePath FromUTF8(const std::string& utf8);
    static FilePath FromString(const std::string& utf8);
    // Throws std::range_error for text that has no UTF-8 form.
    static FilePath FromWString(const std::wstring& text);
    static FilePath FromWide(const std::wstring& text);
    static FilePath FromBoostPath(const boost::filesystem::path& path);

    std::string value() const;
    std::string AsUTF8() const;
    boost::filesystem::path AsBoostPath() const;
    // Throws std::range_error when the text is not well-formed UTF-8.
    std::wstring AsWString() const;
    bool empty() const;

    bool operator==(const FilePath& other) const;
    bool operator!=(const FilePath& other) const;
    // Component-wise ordering: components compared in order, each as text.
    bool operator<(const FilePath& other) const;

    FilePath DirName() const;
    FilePath BaseName() const;
    // The last component's extension with its dot ("b.tar.gz" gives ".gz"),
    // empty for "." and ".." and for a name without a dot.
    std::string Extension() const;
    std::string Stem() const;
    // Removes Extension() and, unless the new extension is empty, adds it
    // (with a '.' in front when it has none).
    FilePath ReplaceExtension(const std::string& extension) const;
    // Root first; a "." component is left out at either end.
    std::vector<std::string> GetComponents() const;
    bool IsRelative() const;

    // Joins with one '/' unless either side already supplies it; an empty
    // component leaves the path unchanged and a component beginning with '/'
    // is appended as it is (it never replaces the path).
    FilePath Append(const FilePath& component) const;
    FilePath Append(const std::string& component) const;
    FilePath Append(const char* component) const;
    FilePath AppendASCII(const std::string& component) const;
    FilePath AppendASCII(const char* component) const;
    // True when child lies strictly below this path (compared by component);
    // the child's remaining components are then appended to *output.
    bool AppendRelativePart(const FilePath& child, FilePath* output) const;

    // Collapses runs of '/' (keeping a "//name" root) and, for texts of four
    // characters or more, drops one final '/' or '\'.
    FilePath StripTrailingSeparators() const;
    // Drops trailing '/' but keeps a root of "/" or "//".
    FilePath TrimTrailingSeparators() const;
    static bool IsPathSeparator(char c);
    bool HasTrailingSeparator() const;
    FilePath WithTrailingSeparator() const;

private:
    std::string m_path;
};

std::ostream& operator<<(std::ostream& out, const FilePath& path);
// Writes the text converted to wide characters; throws std::range_error when
// it is not well-formed UTF-8.
std::wostream& operator<<(std::wostream& out, const FilePath& path);

}  // namespace Base
