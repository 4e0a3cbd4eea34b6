/*
 * Sorts configured sources into two stores at construction and answers queries from them.
 * AddSource checks the shape of an entry and hands its value to AddConfigUrl or
 * AddConfigMatchPattern, which store it or log one warning and return. IsTrusted only reads the
 * stores, so whatever was refused while building can never match later.
 */
#include "TrustedApp/TrustedSourceValidatorImpl.h"

#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/UrlMatchesPatterns.h"
#include "Utils/MatchPattern/base/strings/StringSplit.h"

namespace TrustedApp {
namespace {

constexpr const char* kTrustedSourceCategory = "TRUSTED_APP";

// The host name of a pattern's host part: without a port.
std::wstring WithoutPort(const std::wstring& hostPart)
{
    // Needs a non-empty host part, since front() requires an element. ":443" gives an empty name,
    // and a bracketed IPv6 host is cut to "[", which the label count then refuses.
    return base::SplitString(hostPart, L":", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL).front();
}

}  // namespace

TrustedSourceValidatorImpl::TrustedSourceValidatorImpl(const Base::QelValue::List& sources)
{
    for (const Base::QelValue& source : sources) {
        // A refused entry does not stop the loop; the later ones are still read.
        AddSource(source);
    }
}

bool TrustedSourceValidatorImpl::IsTrusted(const GURL& url) const
{
    for (const GURL& trusted : trustedUrls_) {
        if (trusted == url) {
            return true;
        }
    }
    return UrlMatchesPatterns(url, trustedPatterns_);
}

void TrustedSourceValidatorImpl::AddSource(const Base::QelValue& source)
{
    const Base::QelValue::Dict* dict = source.GetIfDict();
    if (dict == nullptr) {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Trusted source is not a dict.";
        return;
    }
    // A "type" that is not a string is reported as missing too, just like an absent one.
    const std::wstring* type = dict->FindString(L"type");
    if (type == nullptr) {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Missing trusted source type.";
        return;
    }
    const std::wstring* value = dict->FindString(L"value");
    if (value == nullptr) {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Missing trusted source value.";
        return;
    }
    if (*type == L"configUrl") {
        AddConfigUrl(*value);
    } else if (*type == L"configMatchPattern") {
        AddConfigMatchPattern(*value);
    } else {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Unsupported trusted source type: '" << *type << "'";
    }
}

void TrustedSourceValidatorImpl::AddConfigUrl(const std::wstring& value)
{
    GURL url(value);
    if (!url.is_valid()) {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Invalid trusted source url: '" << value << "'.";
        return;
    }
    if (!url.SchemeIs("https")) {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Only https urls can be trusted, got: '" << value << "'.";
        return;
    }
    trustedUrls_.push_back(std::move(url));
}

void TrustedSourceValidatorImpl::AddConfigMatchPattern(const std::wstring& value)
{
    const std::vector<std::wstring> pieces =
        base::SplitStringUsingSubstr(value, L"://", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
    // A second "://" anywhere, even in the path, makes three pieces and is refused.
    if (pieces.size() != 2) {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Invalid MatchPattern: '" << value << "'.";
        return;
    }
    if (ToLower(pieces[0]) != L"https") {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Only https MatchPattern is allowed, got: '" << pieces[0] << "'.";
        return;
    }
    const std::vector<std::wstring> hostAndPath =
        base::SplitString(pieces[1], L"/", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
    // The empty test comes first because splitting an empty text may give no element for front()
    // to return.
    if (pieces[1].empty() || hostAndPath.front().empty()) {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Missing host in the MatchPattern";
        return;
    }
    const std::vector<std::wstring> labels =
        base::SplitString(WithoutPort(hostAndPath.front()), L".", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
    // "*.com" and "*example.com" have two labels with a wildcard in the first and are refused;
    // "*.example.com" has three and passes, as does "app.*", whose wildcard is in the second.
    if (labels.size() < 2 || (labels.size() == 2 && labels[0].find(L'*') != std::wstring::npos)) {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Too broad MatchPattern: '" << value << "'.";
        return;
    }
    // Must precede the conversion to UTF-8, which would put U+FFFD in place of a bad element and
    // store a pattern other than the one written.
    if (!base::IsWideStringValid(value)) {
        QEL_LOG(WARNING, kTrustedSourceCategory) << "Invalid MatchPattern: '" << value << "'.";
        return;
    }
    trustedPatterns_.push_back(WideToUTF8(value));
}

}  // namespace TrustedApp
