#include "Utils/Base/BundleInfo.h"

#include "Utils/Base/StringUtil.h"
#include "platform/Bundle/Bundle.h"

namespace {

constexpr const char* kBundleVersionKey = "CFBundleVersion";

}  // namespace

Base::FilePath GetQELBundlePath()
{
    const auto bundle = Platform::Bundle::ProgramBundlePath();
    QEL_ASSERT_REPORT_IF_FALSE(bundle.has_value(), "bundlePath != nullptr", "Assertion failure");
    return bundle ? Base::FilePath(*bundle) : Base::FilePath();
}

util::ValueOrError<std::string> GetBundleInfoPlistString(const Base::FilePath& bundle, const std::string& key)
{
    const auto dict = Platform::Bundle::ReadInfoPlist(bundle.value());
    if (dict.has_error()) {
        return util::MakeError("File path '" + bundle.value() + "' does not point to a valid bundle");
    }
    for (const auto& entry : dict.get_value()) {
        if (entry.key != key) {
            continue;
        }
        if (const auto* text = entry.value.GetIf<std::string>()) {
            return *text;
        }
        return util::MakeError(
            "Value of property '" + key + "' in the bundle '" + bundle.value() + "' is not a string");
    }
    return util::MakeError("Missing '" + key + "' in the bundle '" + bundle.value() + "'");
}

util::ValueOrError<Base::FixedVersion> GetBundleVersion(const Base::FilePath& bundle)
{
    const auto text = GetBundleInfoPlistString(bundle, kBundleVersionKey);
    if (text.has_error()) {
        return util::MakeError(text.get_error());
    }
    return Base::FixedVersion::FromString(text.get_value());
}

std::wstring EscapeSpaces(std::wstring text)
{
    return ReplaceChars(text, L" ", L"\\ ", CompareCase::SENSITIVE);
}
