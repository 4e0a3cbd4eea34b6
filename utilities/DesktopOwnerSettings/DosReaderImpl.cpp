/*
 * Turns a dictionary of administrator settings into typed answers by looking up wide-string key
 * paths and parsing what is found there. UpdateDos publishes a new shared, immutable copy of the
 * dictionary and passes the policy part on to the policies container, while the questions fetch
 * the current copy through Dos(). The helpers in the unnamed namespace do the lookups and the
 * parsing. Text that fails to parse as a version pattern is logged and then answered like a
 * missing one, whereas malformed protocol lists lead to a refusal. Only the question about this
 * program's own version pattern reports to the analytics collector.
 */
#include "DesktopOwnerSettings/DosReaderImpl.h"

#include <string_view>
#include <utility>

#include "Analytics/AnalyticsCollector.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"

namespace DesktopOwnerSettings {

namespace {

constexpr wchar_t kQelControlsEvent[] = L"qelControls";
// The limit itself is accepted: "11.*.*.*" passes the check and "10.*.*.*" is refused as
// MajorTooLow.
constexpr std::uint32_t kLowestPinnableMajor = 11;

// How the program's own version pattern parsed.
enum class DosParsingResult {
    // These values are sent to the collector as plain integers, so renumbering them changes the
    // reported data; the unit test pins 0 to 5.
    Accepted = 0,
    ControlsNotADictionary = 1,
    NoVersionPattern = 2,
    VersionPatternNotAText = 3,
    MajorTooLow = 4,
    InvalidVersionPattern = 5,
};

// The "customProtocols" block of "desktopSettings".
struct CustomProtocols {
    // It does not fit its shape; the lists are then absent.
    bool malformed = false;
    // Absent and empty differ: an absent list puts no restriction on names, while an empty allow
    // list matches no name and so refuses them all.
    std::optional<Base::ValueListStencil> allowList;
    std::optional<Base::ValueListStencil> denyList;
};

std::string ToUtf8(const std::wstring& text)
{
    return base::WideToUTF8(std::wstring_view(text));
}

// Nothing when "desktopSettings" or "customProtocols" is missing or not a
// dictionary.
std::optional<CustomProtocols> GetCustomProtocols(const Base::QelValue::Dict& dos)
{
    const Base::QelValue::Dict* block = dos.FindDictByPath({L"desktopSettings", L"customProtocols"});
    if (block == nullptr) {
        return std::nullopt;
    }
    // Shared by both lists: leaving a key out or setting it to null is valid, but another type,
    // such as a string or a dictionary, fails validation.
    const auto options = Base::ValueDictStencil::Options().MayBeMissing().CanBeNull();
    Base::ValueDictStencil stencil;
    stencil.RequireArray(L"allowList", options, Base::ValueListStencil())
        .RequireArray(L"denyList", options, Base::ValueListStencil())
        .For(*block);
    CustomProtocols result;
    // One bad list spoils the whole block: both lists stay absent, even if the other one is well
    // formed, and the flag tells this apart from a block that sets no list.
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        QEL_LOG(WARNING, "DOS_MODEL") << "Failure parsing DOS: " << valid.get_error();
        result.malformed = true;
        return result;
    }
    // A list that is missing or null comes back as nothing here, which callers read as "no such
    // list".
    result.allowList = stencil.MaybeArray(L"allowList");
    result.denyList = stencil.MaybeArray(L"denyList");
    return result;
}

// Only writes warnings and leaves the document as it is. The refusal of a forbidden name happens
// later, when IsCustomProtocolNameAllowed validates the name again. Names on the deny list are not
// checked here.
void VerifyDosJson(const Base::QelValue::Dict& dos)
{
    const std::optional<CustomProtocols> protocols = GetCustomProtocols(dos);
    // A malformed block also ends here, because its lists are absent; GetCustomProtocols has
    // already logged it.
    if (!protocols || !protocols->allowList) {
        return;
    }
    for (const Base::QelValue& element : protocols->allowList->raw()) {
        const std::wstring* name = element.GetIfString();
        // Entries that are not text pass without a warning, since validation accepts lists with
        // mixed elements.
        if (name == nullptr) {
            continue;
        }
        const std::string utf8 = ToUtf8(*name);
        if (const util::VoidOrError valid = OsProtocols::ValidateProtocolName(utf8); valid.has_error()) {
            QEL_LOG(WARNING, "DOS_MODEL")
                << "The 'desktopSettings.customProtocols.allowList' contains a forbidden protocol name '" << utf8
                << "': " << valid.get_error() << ". Ignoring.";
        }
    }
}

// Null when a step of the path is missing or is not a dictionary, so callers check before they
// look up a key.
const Base::QelValue::Dict* FindRuntimeControls(const Base::QelValue::Dict& dos)
{
    return dos.FindDictByPath({L"desktopSettings", L"deployment", L"runtimeControls"});
}

util::ValueOrError<Base::VersionPattern> ParseVersionPattern(const std::wstring& text)
{
    return Base::VersionPattern::FromString(ToUtf8(text));
}

// Collects the patterns that parse, in document order and with duplicates kept. For example [20,
// "not a pattern", "20.*.*.*", "20.*.*.*"] gives two equal patterns and one log line. An empty
// result can mean a missing list, an empty list or a list without a single valid entry.
std::vector<Base::VersionPattern> ReadVersionList(
    const Base::QelValue::Dict& dos, const wchar_t* key, const char* errorMessage)
{
    std::vector<Base::VersionPattern> patterns;
    const Base::QelValue::Dict* controls = FindRuntimeControls(dos);
    const Base::QelValue::List* list = controls != nullptr ? controls->FindList(key) : nullptr;
    if (list == nullptr) {
        return patterns;
    }
    for (const Base::QelValue& element : *list) {
        const std::wstring* text = element.GetIfString();
        if (text == nullptr) {
            continue;
        }
        util::ValueOrError<Base::VersionPattern> pattern = ParseVersionPattern(*text);
        // A bad entry costs only itself; the rest of the list still counts.
        if (pattern.has_error()) {
            QEL_LOG(WARNING, "DOS_MODEL") << errorMessage << pattern.get_error();
            continue;
        }
        patterns.push_back(std::move(pattern.get_value()));
    }
    return patterns;
}

// The single-value counterpart of ReadVersionList. A missing or non-text value gives nothing
// silently, while text that does not parse gives nothing and a log line.
std::optional<Base::VersionPattern> ReadVersion(
    const Base::QelValue::Dict& dos, const wchar_t* key, const char* errorMessage)
{
    const Base::QelValue::Dict* controls = FindRuntimeControls(dos);
    const std::wstring* text = controls != nullptr ? controls->FindString(key) : nullptr;
    if (text == nullptr) {
        return std::nullopt;
    }
    util::ValueOrError<Base::VersionPattern> pattern = ParseVersionPattern(*text);
    if (pattern.has_error()) {
        QEL_LOG(WARNING, "DOS_MODEL") << errorMessage << pattern.get_error();
        return std::nullopt;
    }
    return std::move(pattern.get_value());
}

}  // namespace

// The collector is kept as a raw pointer and must outlive the reader. The container must not be
// null, because UpdateDos calls it without a check. The document starts as an empty dictionary, so
// Dos() has something to return before the first update.
DosReaderImpl::DosReaderImpl(
    Analytics::AnalyticsCollector* analyticsCollector, std::unique_ptr<App::PoliciesContainer> policiesContainer)
    : analytics_collector_(analyticsCollector),
      policies_container_(std::move(policiesContainer)),
      dos_(std::make_shared<const Base::QelValue::Dict>())
{
    QEL_ASSERT(analytics_collector_);
}

void DosReaderImpl::UpdateDos(const Base::QelValue::Dict& dos)
{
    // The copy is made before the lock is taken, and it is const so that readers can share it
    // without locking while they read.
    auto updated = std::make_shared<const Base::QelValue::Dict>(dos);
    {
        // The lock covers only the pointer swap, so copying, the policy update and the
        // verification do not hold up questions on other threads.
        std::lock_guard lock(mutex_);
        dos_ = updated;
    }
    // Reads through the local pointer, so this call keeps working on its own document even if
    // another update replaces dos_ meanwhile.
    if (const Base::QelValue* settings = updated->Find(L"applicationSettings")) {
        if (const Base::QelValue::Dict* policies = settings->GetIfDict()) {
            policies_container_->Update(*policies);
        } else {
            QEL_LOG(WARNING, "DOS_MODEL") << "Ignoring: '"
                                          << "applicationSettings"
                                          << "' entry beacuse it is not a dictionary.";
        }
    }
    VerifyDosJson(*updated);
}

// Checks the value step by step and sends exactly one result code per call, provided "qelControls"
// exists; without it, nothing is sent. For example "11.*.*.*" is returned with code 0, "10.*.*.*"
// gives nothing with code 4 and "*.*.*.*" gives nothing with code 5.
std::optional<Base::VersionPattern> DosReaderImpl::GetQelDosControlsVersionPattern() const
{
    // Held in a named variable because the pointers below lead into the document, which must stay
    // alive until the last of them is used.
    const std::shared_ptr<const Base::QelValue::Dict> dos = Dos();
    const Base::QelValue::Dict* deployment = dos->FindDictByPath({L"desktopSettings", L"deployment"});
    const Base::QelValue* controls = deployment != nullptr ? deployment->Find(L"qelControls") : nullptr;
    if (controls == nullptr) {
        return std::nullopt;
    }
    // Recorded before any check, so the collector also receives values that are then rejected.
    analytics_collector_->SetValue(kQelControlsEvent, {L"settings", L"dos"}, *controls);
    const auto result = [this](DosParsingResult code) {
        analytics_collector_->SetValue(kQelControlsEvent, {L"results", L"dosParsing"}, static_cast<int>(code));
    };
    const Base::QelValue::Dict* controlsDict = controls->GetIfDict();
    if (controlsDict == nullptr) {
        result(DosParsingResult::ControlsNotADictionary);
        return std::nullopt;
    }
    const Base::QelValue* patternValue = controlsDict->Find(L"versionPattern");
    if (patternValue == nullptr) {
        result(DosParsingResult::NoVersionPattern);
        return std::nullopt;
    }
    const std::wstring* text = patternValue->GetIfString();
    if (text == nullptr) {
        result(DosParsingResult::VersionPatternNotAText);
        return std::nullopt;
    }
    util::ValueOrError<Base::VersionPattern> pattern = ParseVersionPattern(*text);
    if (pattern.has_error()) {
        QEL_LOG(WARNING, "DOS_MODEL") << "Error parsing the QEL DOS Controls version pattern: " << pattern.get_error()
                                      << ": '" << *text << "'";
        result(DosParsingResult::InvalidVersionPattern);
        return std::nullopt;
    }
    // Runs after the error check, because the major number can be read only from a pattern that
    // parsed.
    if (pattern.get_value().MajorDigit() < kLowestPinnableMajor) {
        QEL_LOG(WARNING, "DOS_MODEL")
            << "The QEL DOS Controls version pattern doesn't allow a version with major number below "
            << kLowestPinnableMajor << ": '" << pattern.get_value().ToString() << "'";
        result(DosParsingResult::MajorTooLow);
        return std::nullopt;
    }
    result(DosParsingResult::Accepted);
    return std::move(pattern.get_value());
}

std::optional<std::string> DosReaderImpl::GetContactInfoEmail() const
{
    const std::wstring* email = Dos()->FindStringByPath({L"contactInfo", L"email"});
    if (email == nullptr) {
        return std::nullopt;
    }
    return ToUtf8(*email);
}

const Base::QelValue::Dict* DosReaderImpl::GetRuntimeControls() const
{
    return FindRuntimeControls(*Dos());
}

// The comparison is case-sensitive, so "STRICT" is not strict. Anything but the exact text
// "strict" ends as Warn, including a missing or non-text value.
DosReader::RuntimeControlEnforcementType DosReaderImpl::GetRuntimeControlsEnforce() const
{
    const std::shared_ptr<const Base::QelValue::Dict> dos = Dos();
    const Base::QelValue::Dict* controls = FindRuntimeControls(*dos);
    if (const std::wstring* enforce = controls != nullptr ? controls->FindString(L"enforce") : nullptr) {
        if (*enforce == L"strict") {
            QEL_LOG(WARNING, "DOS_MODEL") << "The Runtime DOS Controls enforcement mode is 'strict'. Runtime versions "
                                             "not matching the configuration will not be run.";
            return RuntimeControlEnforcementType::Strict;
        }
        if (*enforce == L"warn") {
            QEL_LOG(WARNING, "DOS_MODEL") << "The Runtime DOS Controls enforcement mode is 'warn'. Runtime versions "
                                             "not matching the configuration will be allowed be run.";
            return RuntimeControlEnforcementType::Warn;
        }
        QEL_LOG(WARNING, "DOS_MODEL") << "Unable to parse the 'desktopSettings.deployment.runtimeControls.enforce' "
                                         "value: '"
                                      << *enforce << "'";
    }
    QEL_LOG(WARNING, "DOS_MODEL")
        << "The 'desktopSettings.deployment.runtimeControls.enforce' field was not found or it's not a string.";
    return RuntimeControlEnforcementType::Warn;
}

std::vector<Base::VersionPattern> DosReaderImpl::GetRuntimeControlsAllowedVersionList() const
{
    // The temporary from Dos() lives until the end of this statement, and the patterns are
    // returned by value, so the result does not depend on the document.
    return ReadVersionList(*Dos(), L"allowedVersionsList", "Allowed version unable to parse: ");
}

std::vector<Base::VersionPattern> DosReaderImpl::GetRuntimeControlsBlockedVersionList() const
{
    return ReadVersionList(*Dos(), L"blockedVersionsList", "Blocked version unable to parse: ");
}

std::optional<Base::VersionPattern> DosReaderImpl::GetRuntimeControlsMinimumAllowedVersion() const
{
    return ReadVersion(*Dos(), L"minimumAllowedVersion", "Minimum version unable to parse: ");
}

std::optional<Base::VersionPattern> DosReaderImpl::GetRuntimeControlsMaximumAllowedVersion() const
{
    return ReadVersion(*Dos(), L"maximumAllowedVersion", "Maximum version unable to parse: ");
}

// An allow list takes precedence over a deny list: with "myapp" on both, the name is allowed and
// "other" is refused. With only a deny list, every name not on it is allowed.
bool DosReaderImpl::IsCustomProtocolNameAllowed(const OsProtocols::ProtocolName& name) const
{
    const std::optional<CustomProtocols> protocols = GetCustomProtocols(*Dos());
    if (!protocols) {
        return true;
    }
    if (protocols->malformed) {
        return false;
    }
    // The document holds wide text, so the name is converted before it is compared with list
    // elements.
    const Base::QelValue wideName(base::UTF8ToWide(std::string_view(name)));
    if (protocols->allowList) {
        if (protocols->denyList) {
            QEL_LOG(WARNING, "DOS_MODEL") << "Value of 'desktopSettings.customProtocols.denyList' ignored";
        }
        // Being listed is not enough: "cvn" on the allow list is still refused, because
        // ValidateProtocolName rejects it.
        return protocols->allowList->Has(wideName) && !OsProtocols::ValidateProtocolName(name).has_error();
    }
    if (protocols->denyList) {
        return !protocols->denyList->Has(wideName);
    }
    return true;
}

// Copies the pointer under the lock. The copy keeps that document alive for its holder after
// UpdateDos has replaced it, so the lock need not be held while reading.
std::shared_ptr<const Base::QelValue::Dict> DosReaderImpl::Dos() const
{
    std::lock_guard lock(mutex_);
    return dos_;
}

}  // namespace DesktopOwnerSettings
