/*
 * Starts from built-in defaults and lets the manifest overwrite them field by field, logging the
 * values it reads.
 */
#include "App/SupportInformation.h"

#include "Utils/Log/QelLog.h"

namespace QEL {

namespace {

constexpr const char kCategory[] = "VERBOSE";

}  // namespace

SupportInformation::SupportInformation() : company(L"Corvane"), email(kDefaultSupportEmail) { }

bool SupportInformation::ParseSupportInfoDict(const Base::QelValue::Dict& manifest)
{
    const Base::QelValue* value = manifest.Find(L"supportInformation");
    if (value == nullptr) {
        return true;
    }
    const Base::QelValue::Dict* info = value->GetIfDict();
    if (info == nullptr) {
        return false;
    }
    QEL_LOG(INFO, kCategory) << "\tsupportInformation:";
    // The pairs carry pointers to the members, so assigning through a copied pair still changes
    // this object.
    for (auto [key, field] : {std::pair{L"company", &company}, {L"product", &product}, {L"email", &email}}) {
        if (const std::wstring* text = info->FindString(key)) {
            QEL_LOG(INFO, kCategory) << "\t\t" << key << " : " << *text;
            if (!text->empty()) {
                *field = *text;
            }
        }
    }
    for (auto [key, field] :
        {std::pair{L"forwardErrorReports", &forwardErrorReports}, {L"enableErrorReporting", &enableErrorReporting}}) {
        // Tests whether a boolean was found, not its value, so an explicit false can switch off
        // enableErrorReporting, which starts as true.
        if (std::optional<bool> flag = info->FindBool(key)) {
            *field = *flag;
            QEL_LOG(INFO, kCategory) << "\t\t" << key << " : " << *flag;
        }
    }
    // Unlike the three texts above, an empty moreInfoUrl is stored and replaces the earlier one.
    if (const std::wstring* text = info->FindString(L"moreInfoUrl")) {
        moreInfoUrl = *text;
        QEL_LOG(INFO, kCategory) << "\t\tmoreInfoUrl : " << *text;
    }
    return true;
}

}  // namespace QEL
