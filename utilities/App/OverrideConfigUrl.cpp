/*
 * Takes the manifest's value through a chain of checks and writes the three fields only after the
 * last one passes, so a refused value never leaves them half set.
 */
#include "App/OverrideConfigUrl.h"

#include "App/AppConfigUrl.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"

namespace QEL {

namespace {

constexpr const char kCategory[] = "VERBOSE";
constexpr const wchar_t kKey[] = L"overrideConfigUrl";

}  // namespace

void OverrideConfigUrl::Parse(const Base::QelValue::Dict& manifest, const std::wstring& loadingUrl)
{
    const Base::QelValue* value = manifest.Find(kKey);
    if (value == nullptr) {
        return;
    }
    const std::wstring* text = value->GetIfString();
    if (text == nullptr) {
        QEL_LOG(ERROR, kCategory) << kKey << " must be a string.";
        return;
    }
    QEL_LOG(INFO, kCategory) << "\t" << kKey << " : " << *text;
    const AppConfigUrl url(*text);
    if (!url.IsValid()) {
        QEL_LOG(ERROR, kCategory) << "\tUnable to normalize " << *text << ", ignoring it.";
        return;
    }
    // Compares the normalised form, because loadingUrl is normalised too; the raw text could be
    // spelled differently and still name the manifest being loaded.
    if (EqualsCaseInsensitive(url.GetUrl(), loadingUrl)) {
        QEL_LOG(INFO, kCategory) << "\tSpecified " << kKey << " is the app currently loading, nothing to do.";
        return;
    }
    m_hasOverride = true;
    m_url = url.GetUrl();
    m_appDirectory = GetAppInstallDirectory(m_url);
}

}  // namespace QEL
