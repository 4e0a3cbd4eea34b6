/*
 * Holds a version as four integers with a validity flag, filled from text, from numbers or from a
 * bundle on disk. The comparison operators all go through Compare, and the text forms through
 * JoinParts, which print nothing for an invalid version. Callers should ask IsValid before
 * comparing, since the operators assert it.
 */
#include "Utils/Application/Version.h"

#include <sstream>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/BundleInfo.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"

namespace {

// A valid Version has exactly this many parts, which lets Compare index them without looking at
// sizes.
constexpr size_t kPartCount = 4;

}  // namespace

Version::Version() : m_isValid(false), m_givenParts(0) { }

// Reads a number, then one separator, until the text ends. "1.2" gives the parts 1, 2, 0, 0 with
// two given. Each early return leaves the version invalid, because the flag is set last.
Version::Version(const std::wstring& text) : m_isValid(false), m_givenParts(0)
{
    m_parts.reserve(kPartCount);
    const std::wstring trimmed = TrimWhitespace(text, TRIM_ALL);
    if (trimmed.empty()) {
        return;
    }
    std::wistringstream stream(trimmed);
    for (;;) {
        int part = 0;
        // Fails on "1.x", on a trailing dot as in "1.2.", and on a number too large for an int.
        if (!(stream >> part)) {
            return;
        }
        m_parts.push_back(part);
        if (stream.peek() == std::wistringstream::traits_type::eof()) {
            break;
        }
        // Text remains after the fourth part, so "1.2.3.4.5" is refused, not shortened.
        if (m_parts.size() == kPartCount) {
            return;
        }
        stream.get();
    }
    // Must be counted before the resize pads the list with zeros to four.
    m_givenParts = m_parts.size();
    m_parts.resize(kPartCount, 0);
    m_isValid = true;
}

Version::Version(int major, int minor, int build, int patch)
    : m_isValid(true), m_parts{major, minor, build, patch}, m_givenParts(kPartCount)
{
}

Version::~Version() = default;

bool Version::IsValid() const
{
    return m_isValid;
}

bool Version::IsInvalid() const
{
    return !m_isValid;
}

int Version::Compare(const Version& other) const
{
    QEL_ASSERT(IsValid() == true);
    QEL_ASSERT(other.IsValid() == true);
    if (!IsValid() || !other.IsValid()) {
        // Where the asserts do not stop the program, -2 matches none of the results the operators
        // look for, so all six answer false.
        return -2;
    }
    // The first differing part decides, by number and not as text: 1.10 is greater than 1.9.
    for (size_t i = 0; i < kPartCount; ++i) {
        if (m_parts[i] != other.m_parts[i]) {
            return m_parts[i] > other.m_parts[i] ? 1 : -1;
        }
    }
    return 0;
}

bool Version::operator==(const Version& other) const
{
    QEL_ASSERT(IsValid());
    QEL_ASSERT(other.IsValid());
    return Compare(other) == 0;
}

// Not written as the negation of ==, which would answer true for an invalid version.
bool Version::operator!=(const Version& other) const
{
    QEL_ASSERT(IsValid());
    QEL_ASSERT(other.IsValid());
    const int result = Compare(other);
    return result == 1 || result == -1;
}

bool Version::operator<(const Version& other) const
{
    QEL_ASSERT(IsValid());
    QEL_ASSERT(other.IsValid());
    return Compare(other) == -1;
}

bool Version::operator<=(const Version& other) const
{
    QEL_ASSERT(IsValid());
    QEL_ASSERT(other.IsValid());
    const int result = Compare(other);
    return result == -1 || result == 0;
}

bool Version::operator>(const Version& other) const
{
    QEL_ASSERT(IsValid());
    QEL_ASSERT(other.IsValid());
    return Compare(other) == 1;
}

bool Version::operator>=(const Version& other) const
{
    QEL_ASSERT(IsValid());
    QEL_ASSERT(other.IsValid());
    const int result = Compare(other);
    return result == 1 || result == 0;
}

std::wstring Version::JoinParts(size_t count) const
{
    std::wstring text;
    for (size_t i = 0; i < count && i < m_parts.size(); ++i) {
        if (i > 0) {
            text += L'.';
        }
        text += std::to_wstring(m_parts[i]);
    }
    return text;
}

std::wstring Version::ToString() const
{
    return m_isValid ? JoinParts(kPartCount) : std::wstring();
}

std::wstring Version::ToThreePartString() const
{
    return m_isValid ? JoinParts(3) : std::wstring();
}

std::wstring Version::ToGivenPartsString() const
{
    if (!m_isValid || m_givenParts >= m_parts.size()) {
        return ToString();
    }
    return JoinParts(m_givenParts);
}

std::vector<int> Version::GetParts() const
{
    return m_parts;
}

std::wostream& operator<<(std::wostream& out, const Version& version)
{
    return out << version.ToString();
}

std::ostream& operator<<(std::ostream& out, const Version& version)
{
    return out << WideToUTF8(version.ToString());
}

bool Version::GetFileVersion(const Base::FilePath& path)
{
    const auto version = GetBundleVersion(path);
    if (version.has_error()) {
        // A failed read also invalidates a version that was valid before the call.
        m_isValid = false;
        QEL_LOG(ERROR, "VERSION") << "Failed to get version from file " << path << ". Error: " << version.get_error();
        return false;
    }
    const Base::FixedVersion& fixed = version.get_value();
    m_isValid = true;
    m_parts = {static_cast<int>(fixed.MajorDigit()), static_cast<int>(fixed.MinorDigit()),
        static_cast<int>(fixed.BuildDigit()), static_cast<int>(fixed.PatchDigit())};
    return true;
}
