/*
 * Keeps the lists of URL schemes with special properties and answers lookups in them. A single
 * registry, filled with defaults on first use, holds every list, and both the lookups and the add
 * functions reach it through GetSchemeRegistry. Additions go through two shared helpers that check
 * the state flags, the spelling and duplicates before appending. Schemes should therefore be added
 * at startup, before LockSchemeRegistries is called. Tests can save the registry and reopen it for
 * changes with ScopedSchemeRegistryForTests.
 */
#include "Utils/MatchPattern/url/SchemeRegistry.h"

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/base/strings/StringUtil.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace url {
namespace {

// While either flag is set, the checks for adding a scheme or enabling the registry flag fail.
std::atomic<bool> g_scheme_registries_used{false};
bool scheme_registries_locked = false;

// Returns a fresh registry by value, used for the first construction and again by
// ClearSchemesForTests. The names must be lower case, because lookups lower only the text they are
// given.
SchemeRegistry MakeDefaultRegistry()
{
    SchemeRegistry registry;
    registry.standard_schemes = {
        {"https", SchemeType::HostPortAndUserInfo},
        {"http", SchemeType::HostPortAndUserInfo},
        {"file", SchemeType::HostOnly},
        {"ftp", SchemeType::HostPortAndUserInfo},
        {"wss", SchemeType::HostPortAndUserInfo},
        {"ws", SchemeType::HostPortAndUserInfo},
        {"filesystem", SchemeType::NoAuthority},
        {"quic-transport", SchemeType::HostAndPort},
    };
    registry.referrer_schemes = {
        {"https", SchemeType::HostPortAndUserInfo},
        {"http", SchemeType::HostPortAndUserInfo},
    };
    registry.secure_schemes = {"https", "about", "data", "quic-transport", "wss"};
    registry.local_schemes = {"file"};
    registry.no_access_schemes = {"about", "javascript", "data"};
    registry.cors_enabled_schemes = {"https", "http", "data"};
    registry.network_and_file_schemes = {"https", "http", "file", "ftp", "wss", "ws"};
    registry.csp_bypassing_schemes = {};
    registry.empty_document_schemes = {"about"};
    registry.registry_flag = false;
    return registry;
}

SchemeRegistry& Registry()
{
    return *GetSchemeRegistry();
}

// Compares without regard to the case of spec, while name must already be lower case. The length
// must not be negative: -1 would turn into a huge size_t, which is why callers handle len <= 0
// first.
template <typename CHAR>
bool SchemeMatches(const CHAR* spec, const Component& scheme, const std::string& name)
{
    return base::LowerCaseEqualsASCII(
        base::BasicStringPiece<std::basic_string<CHAR>>(spec + scheme.begin, static_cast<size_t>(scheme.len)),
        base::StringPiece(name));
}

// Searches the list in order and writes *type only on a match, so on failure the caller's value is
// left as it was.
template <typename CHAR>
bool DoIsStandard(const CHAR* spec, const Component& scheme, SchemeType* type)
{
    if (scheme.len <= 0) {
        return false;
    }
    for (const SchemeWithType& entry : Registry().standard_schemes) {
        if (SchemeMatches(spec, scheme, entry.scheme)) {
            *type = entry.type;
            return true;
        }
    }
    return false;
}

template <typename CHAR>
bool DoCompareSchemeComponent(const CHAR* spec, const Component& component, const char* compare_to)
{
    // An absent or empty component equals only the empty string.
    if (component.len <= 0) {
        return compare_to[0] == 0;
    }
    return SchemeMatches(spec, component, std::string(compare_to));
}

// Runs ahead of each change to a list or to the registry flag.
void DoSchemeModificationPreamble()
{
    URL_CHECK_MSG(!g_scheme_registries_used.load(), "Trying to add a scheme after the lists have been used.");
    URL_CHECK_MSG(!scheme_registries_locked, "Trying to add a scheme after the lists have been locked.");
}

void DoAddSchemeWithType(const char* new_scheme, SchemeType type, std::vector<SchemeWithType>* schemes)
{
    DoSchemeModificationPreamble();
    URL_CHECK(schemes);
    URL_CHECK(strlen(new_scheme) > 0);
    // An upper-case name could never match, because SchemeMatches lowers only the URL's side.
    URL_CHECK(base::ToLowerASCII(new_scheme) == new_scheme);
    // Names must be unique: the same scheme with a second type would be hidden by the first entry.
    // The comparison is by content, as the stored side is a std::string.
    URL_CHECK(std::find_if(schemes->begin(), schemes->end(), [&new_scheme](const SchemeWithType& scheme) {
        return scheme.scheme == new_scheme;
    }) == schemes->end());
    schemes->push_back({new_scheme, type});
}

// The same checks as DoAddSchemeWithType, for lists that store names without a type.
void DoAddScheme(const char* new_scheme, std::vector<std::string>* schemes)
{
    DoSchemeModificationPreamble();
    URL_CHECK(schemes);
    URL_CHECK(strlen(new_scheme) > 0);
    URL_CHECK(base::ToLowerASCII(new_scheme) == new_scheme);
    URL_CHECK(std::find(schemes->begin(), schemes->end(), new_scheme) == schemes->end());
    schemes->push_back(new_scheme);
}

}  // namespace

SchemeRegistry* GetSchemeRegistry()
{
    // Built once and never destroyed, so lookups during process exit stay
    // valid.
    static SchemeRegistry* const registry = new SchemeRegistry(MakeDefaultRegistry());
    return registry;
}

bool IsStandard(const char* spec, const Component& scheme)
{
    // The shared lookup needs somewhere to write the type; the value is not read here.
    SchemeType unused = SchemeType::HostPortAndUserInfo;
    return DoIsStandard(spec, scheme, &unused);
}

bool IsStandard(const wchar_t* spec, const Component& scheme)
{
    SchemeType unused = SchemeType::HostPortAndUserInfo;
    return DoIsStandard(spec, scheme, &unused);
}

bool GetStandardSchemeType(const char* spec, const Component& scheme, SchemeType* type)
{
    return DoIsStandard(spec, scheme, type);
}

bool GetStandardSchemeType(const wchar_t* spec, const Component& scheme, SchemeType* type)
{
    return DoIsStandard(spec, scheme, type);
}

// Matches by name alone; the type stored with a referrer scheme plays no part in the answer.
bool IsReferrerScheme(const char* spec, const Component& scheme)
{
    if (scheme.len <= 0) {
        return false;
    }
    for (const SchemeWithType& entry : Registry().referrer_schemes) {
        if (SchemeMatches(spec, scheme, entry.scheme)) {
            return true;
        }
    }
    return false;
}

bool CompareSchemeComponent(const char* spec, const Component& component, const char* compare_to)
{
    return DoCompareSchemeComponent(spec, component, compare_to);
}

bool CompareSchemeComponent(const wchar_t* spec, const Component& component, const char* compare_to)
{
    return DoCompareSchemeComponent(spec, component, compare_to);
}

void AddStandardScheme(const char* new_scheme, SchemeType type)
{
    DoAddSchemeWithType(new_scheme, type, &Registry().standard_schemes);
}

void AddReferrerScheme(const char* new_scheme, SchemeType type)
{
    DoAddSchemeWithType(new_scheme, type, &Registry().referrer_schemes);
}

void AddSecureScheme(const char* new_scheme)
{
    DoAddScheme(new_scheme, &Registry().secure_schemes);
}

// Returns the live list and not a copy, as the other list getters do. A later addition is visible
// through the reference, but can invalidate iterators and references to its elements.
const std::vector<std::string>& GetSecureSchemes()
{
    return Registry().secure_schemes;
}

void AddLocalScheme(const char* new_scheme)
{
    DoAddScheme(new_scheme, &Registry().local_schemes);
}

const std::vector<std::string>& GetLocalSchemes()
{
    return Registry().local_schemes;
}

void AddNoAccessScheme(const char* new_scheme)
{
    DoAddScheme(new_scheme, &Registry().no_access_schemes);
}

const std::vector<std::string>& GetNoAccessSchemes()
{
    return Registry().no_access_schemes;
}

void AddCorsEnabledScheme(const char* new_scheme)
{
    DoAddScheme(new_scheme, &Registry().cors_enabled_schemes);
}

const std::vector<std::string>& GetCorsEnabledSchemes()
{
    return Registry().cors_enabled_schemes;
}

void AddNetworkAndFileScheme(const char* new_scheme)
{
    DoAddScheme(new_scheme, &Registry().network_and_file_schemes);
}

const std::vector<std::string>& GetNetworkAndFileSchemes()
{
    return Registry().network_and_file_schemes;
}

void AddCSPBypassingScheme(const char* new_scheme)
{
    DoAddScheme(new_scheme, &Registry().csp_bypassing_schemes);
}

const std::vector<std::string>& GetCSPBypassingSchemes()
{
    return Registry().csp_bypassing_schemes;
}

void AddEmptyDocumentScheme(const char* new_scheme)
{
    DoAddScheme(new_scheme, &Registry().empty_document_schemes);
}

const std::vector<std::string>& GetEmptyDocumentSchemes()
{
    return Registry().empty_document_schemes;
}

void EnableRegistryFlag()
{
    Registry();
    DoSchemeModificationPreamble();
    Registry().registry_flag = true;
}

bool IsRegistryFlagEnabled()
{
    return Registry().registry_flag;
}

// Blocks further additions but leaves lookups working. There is no matching unlock; only the
// constructor of ScopedSchemeRegistryForTests clears the flag.
void LockSchemeRegistries()
{
    scheme_registries_locked = true;
}

void ClearSchemesForTests()
{
    Registry();
    URL_CHECK_MSG(!g_scheme_registries_used.load(),
        "Schemes already used (use ScopedSchemeRegistryForTests to relax for tests).");
    URL_CHECK_MSG(
        !scheme_registries_locked, "Schemes already locked (use ScopedSchemeRegistryForTests to relax for tests).");
    // Assigns into the existing object, so pointers from GetSchemeRegistry stay valid while the
    // contents return to the defaults.
    Registry() = MakeDefaultRegistry();
}

// Copies the current registry first, then clears both flags so that a test can change the lists.
// The contents are kept, not reset to the defaults.
ScopedSchemeRegistryForTests::ScopedSchemeRegistryForTests() : saved_(std::make_unique<SchemeRegistry>(Registry()))
{
    g_scheme_registries_used.store(false);
    scheme_registries_locked = false;
}

ScopedSchemeRegistryForTests::~ScopedSchemeRegistryForTests()
{
    // Puts the saved contents back into the same object, dropping what the test added.
    Registry() = *saved_;
    // Both flags end up set whatever they were before the scope, so later additions need another
    // such scope.
    g_scheme_registries_used.store(true);
    scheme_registries_locked = true;
}

}  // namespace url
