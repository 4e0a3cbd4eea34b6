/*
 * Holds four unsigned numbers and converts them to and from text and Version. Every conversion
 * goes through the dotted text: the wide and Version factories end in the narrow FromString, and
 * ToWString, ToVersion and the stream operator start from ToString. So the parsing rules and the
 * output format each sit in one place.
 */
#include "Utils/Base/FixedVersion.h"

#include <array>

#include "Utils/Application/Version.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Base/VersionText.h"

namespace Base {

FixedVersion::FixedVersion() : FixedVersion(0, 0, 0, 0) { }

FixedVersion::FixedVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t patch)
    : m_major(major), m_minor(minor), m_build(build), m_patch(patch)
{
}

util::ValueOrError<FixedVersion> FixedVersion::FromString(const std::string& text)
{
    const auto parts = VersionText::SplitIntoFourParts(text);
    if (parts.has_error()) {
        return util::MakeError(parts.get_error());
    }
    std::array<uint32_t, 4> numbers{};
    // Parts are read left to right and the first bad one ends the parse, so "x.y.3.4" reports 'x'
    // and never reaches 'y'.
    for (size_t i = 0; i < numbers.size(); ++i) {
        const auto number = VersionText::ParseNumber(parts.get_value()[i]);
        if (number.has_error()) {
            return util::MakeError(number.get_error());
        }
        numbers[i] = number.get_value();
    }
    return FixedVersion(numbers[0], numbers[1], numbers[2], numbers[3]);
}

util::ValueOrError<FixedVersion> FixedVersion::FromString(const std::wstring& text)
{
    return FromString(WideToUTF8(text));
}

// The Version's text is wide, so this picks the wstring overload. A negative number fails in the
// parser, which does not accept '-'.
util::ValueOrError<FixedVersion> FixedVersion::FromVersion(const Version& version)
{
    return FromString(version.ToString());
}

uint32_t FixedVersion::MajorDigit() const
{
    return m_major;
}

uint32_t FixedVersion::MinorDigit() const
{
    return m_minor;
}

uint32_t FixedVersion::BuildDigit() const
{
    return m_build;
}

uint32_t FixedVersion::PatchDigit() const
{
    return m_patch;
}

std::string FixedVersion::ToString() const
{
    return std::to_string(m_major) + "." + std::to_string(m_minor) + "." + std::to_string(m_build) + "." +
        std::to_string(m_patch);
}

std::wstring FixedVersion::ToWString() const
{
    return UTF8ToWide(ToString());
}

Version FixedVersion::ToVersion() const
{
    return Version(ToWString());
}

std::ostream& operator<<(std::ostream& out, const FixedVersion& version)
{
    return out << version.ToString();
}

}  // namespace Base
