#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace Base {
class FilePath;
}

// A version of signed 32-bit parts, most significant first (major, minor,
// build, patch), with a validity flag in place of a parse exception.
//
// Guarantees: a valid version holds exactly four parts. Text gives one to
// four decimal numbers, any one character between two of them, white space
// around the whole allowed; missing parts are zero, so "1.2" equals
// "1.2.0.0". Comparing with an invalid version is a programming error: it is
// reported as an assertion, Compare answers -2 and every comparison operator
// (!= included) answers false.
class Version {
public:
    Version();
    explicit Version(const std::wstring& text);
    Version(int major, int minor, int build, int patch);
    Version(const Version& other) = default;
    Version& operator=(const Version& other) = default;
    virtual ~Version();

    bool IsValid() const;
    bool IsInvalid() const;

    // 1, 0 or -1 as this version is above, equal to or below the other; -2
    // when either is invalid.
    int Compare(const Version& other) const;
    bool operator==(const Version& other) const;
    bool operator!=(const Version& other) const;
    bool operator<(const Version& other) const;
    bool operator<=(const Version& other) const;
    bool operator>(const Version& other) const;
    bool operator>=(const Version& other) const;

    // The four parts joined by "."; empty when invalid.
    std::wstring ToString() const;
    // The first three parts joined by "."; empty when invalid.
    std::wstring ToThreePartString() const;
    // Only the parts the text gave: "1.2" gives "1.2" where ToString gives
    // "1.2.0.0". Versions not made from text give ToString().
    std::wstring ToGivenPartsString() const;
    std::vector<int> GetParts() const;

    // Takes the "CFBundleVersion" of the application bundle at path. On
    // failure the version becomes invalid, an ERROR record says why, and the
    // answer is false.
    bool GetFileVersion(const Base::FilePath& path);

private:
    std::wstring JoinParts(size_t count) const;

    bool m_isValid;
    std::vector<int> m_parts;
    size_t m_givenParts;
};

std::wostream& operator<<(std::wostream& out, const Version& version);
std::ostream& operator<<(std::ostream& out, const Version& version);
