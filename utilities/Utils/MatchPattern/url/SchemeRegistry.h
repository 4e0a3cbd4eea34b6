#pragma once

// The process-wide table that tells the URL code how to treat a scheme: the
// standard schemes (URLs with an authority) with the authority parts each
// keeps, the referrer schemes, seven plain lists of scheme names and one
// flag. It is built with its defaults on first use (thread-safe) and never
// destroyed. Lookups take no lock and allocate nothing, so every addition,
// clear or test scope must happen before other threads use URL code.
// Additions after the registry was locked or used are reported as failed
// internal checks and go ahead anyway.

#include "Utils/MatchPattern/url/Parsed.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace url {

// Which authority parts the URLs of a standard scheme keep.
enum class SchemeType : int32_t {
    HostPortAndUserInfo = 0,
    HostAndPort = 1,
    HostOnly = 2,
    // URLs with a canonicaliser of their own ("filesystem"); elsewhere they
    // keep only the host.
    NoAuthority = 3,
};

struct SchemeWithType {
    std::string scheme;  // lower-case ASCII, without ':'
    SchemeType type;
};

struct SchemeRegistry {
    std::vector<SchemeWithType> standard_schemes;
    std::vector<SchemeWithType> referrer_schemes;
    std::vector<std::string> secure_schemes;
    std::vector<std::string> local_schemes;
    std::vector<std::string> no_access_schemes;
    std::vector<std::string> cors_enabled_schemes;
    std::vector<std::string> network_and_file_schemes;
    std::vector<std::string> csp_bypassing_schemes;
    std::vector<std::string> empty_document_schemes;
    bool registry_flag = false;
};

// The registry, built with its defaults on first use.
SchemeRegistry* GetSchemeRegistry();

// Lookups of the scheme located by `scheme` in `spec`. A registered name
// matches when the scheme, with only 'A'-'Z' lower-cased, equals it; an
// empty or absent scheme matches nothing.
bool IsStandard(const char* spec, const Component& scheme);
bool IsStandard(const wchar_t* spec, const Component& scheme);
// Writes *type only when the scheme is standard.
bool GetStandardSchemeType(const char* spec, const Component& scheme, SchemeType* type);
bool GetStandardSchemeType(const wchar_t* spec, const Component& scheme, SchemeType* type);
bool IsReferrerScheme(const char* spec, const Component& scheme);
// Compares with a lower-case name without reading the registry; an empty or
// absent scheme equals only the empty name.
bool CompareSchemeComponent(const char* spec, const Component& component, const char* compare_to);
bool CompareSchemeComponent(const wchar_t* spec, const Component& component, const char* compare_to);

void AddStandardScheme(const char* new_scheme, SchemeType type);
void AddReferrerScheme(const char* new_scheme, SchemeType type);
void AddSecureScheme(const char* new_scheme);
const std::vector<std::string>& GetSecureSchemes();
void AddLocalScheme(const char* new_scheme);
const std::vector<std::string>& GetLocalSchemes();
void AddNoAccessScheme(const char* new_scheme);
const std::vector<std::string>& GetNoAccessSchemes();
void AddCorsEnabledScheme(const char* new_scheme);
const std::vector<std::string>& GetCorsEnabledSchemes();
void AddNetworkAndFileScheme(const char* new_scheme);
const std::vector<std::string>& GetNetworkAndFileSchemes();
void AddCSPBypassingScheme(const char* new_scheme);
const std::vector<std::string>& GetCSPBypassingSchemes();
void AddEmptyDocumentScheme(const char* new_scheme);
const std::vector<std::string>& GetEmptyDocumentSchemes();

void EnableRegistryFlag();
bool IsRegistryFlagEnabled();

// Later additions are reported as failed checks.
void LockSchemeRegistries();

// Puts the default contents back; the lock and the used mark stay.
void ClearSchemesForTests();

// Saves the whole registry and lifts the lock and the used mark; on
// destruction restores the saved contents and sets both marks.
class ScopedSchemeRegistryForTests {
public:
    ScopedSchemeRegistryForTests();
    ~ScopedSchemeRegistryForTests();

    ScopedSchemeRegistryForTests(const ScopedSchemeRegistryForTests&) = delete;
    ScopedSchemeRegistryForTests& operator=(const ScopedSchemeRegistryForTests&) = delete;

private:
    std::unique_ptr<SchemeRegistry> saved_;
};

}  // namespace url
