#pragma once

// The vocabulary and rules of custom URL protocol registration, and questions
// about URLs shared by the custom-protocol code and its neighbours.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Registry/RegistryTypes.h"

// Whether a valid URL's host is exactly "localhost" or "127.0.0.1". No other
// spelling or address of the loopback interface counts.
bool IsLocalhost(const GURL& url);

// A query parameter's value in one canonical encoding, whatever escaping it
// arrived with: its percent-escapes decoded as UTF-8, then every byte that is
// not a URI-component character escaped as "%" and two upper-case hex digits.
// Never fails; undecodable bytes become U+FFFD.
std::string ReencodeUriComponent(const std::string& text);

namespace OsProtocols {

inline constexpr wchar_t kRegisterAction[] = L"register";
inline constexpr wchar_t kUnregisterAction[] = L"unregister";
inline constexpr wchar_t kGetStateAction[] = L"get-state";
inline constexpr wchar_t kProtocolNameKey[] = L"protocolName";
inline constexpr wchar_t kHandlerManifestUrlKey[] = L"handlerManifestUrl";
inline constexpr wchar_t kStateKey[] = L"state";
inline constexpr char kRegistrationsPrefKey[] = "osProtocolRegistrations";
// The query parameter (behind "$$") under which a launched application gets
// the opened link, and the placeholder through which a command line hands
// the link to a protocol handler; no handler manifest URL may carry either.
inline constexpr char kUserRequestUriParameter[] = "userRequestUri";
inline constexpr char kLinkPlaceholder[] = "%1";

// A custom protocol name: a URL scheme without its ":", as UTF-8 text.
using ProtocolName = std::string;

// A protocol name and the registry root (the user's or the machine's) it is
// registered under. Ordered by root, then by the name's bytes (unsigned),
// a prefix first. Its text is the root's name, ":" and the name.
struct LocatedProtocolName {
    Registry::RootKey root = Registry::HKCU;
    ProtocolName name;

    friend bool operator==(const LocatedProtocolName&, const LocatedProtocolName&) = default;
    friend bool operator<(const LocatedProtocolName& a, const LocatedProtocolName& b)
    {
        if (a.root != b.root) {
            return static_cast<std::int32_t>(a.root) < static_cast<std::int32_t>(b.root);
        }
        return a.name < b.name;
    }
};

enum class RegistrationState : std::int32_t {
    Missing = 0,
    Malformed = 1,
    Registered = 2,
};

// The answer of a state query: the manifest URL the protocol opens is there
// exactly when the state is Registered.
struct ProtocolRegistration {
    ProtocolRegistration(RegistrationState state, std::optional<GURL> handlerManifestUrl)
        : state(state), handler_manifest_url(std::move(handlerManifestUrl))
    {
    }

    RegistrationState state;
    std::optional<GURL> handler_manifest_url;
};

// "Missing", "Malformed" or "Registered"; any other value asserts and gives
// "<UNKNOWN>".
std::string ToString(RegistrationState state);
std::string ToString(const LocatedProtocolName& name);
std::ostream& operator<<(std::ostream& out, const LocatedProtocolName& name);

// Whether a name may be registered as a custom protocol. The first failing
// rule decides: the program's own schemes ("cvn", "cvns", "corvane"), then a
// scheme registered with IANA, then any character other than an ASCII
// letter, digit, "_" or "-". The first two compare exactly, so "CVN" passes.
util::VoidOrError ValidateProtocolName(const ProtocolName& name);

// Whether the name is exactly one of the URI schemes registered with IANA.
bool IsIanaRegisteredScheme(const ProtocolName& name);

// The URL itself when a protocol may open it as its handler manifest: a valid
// "http", "https" or "file" URL that, even once percent-decoded, holds no
// "%1" and no query parameter "$$userRequestUri". The first failing rule
// decides, in that order.
util::ValueOrError<GURL> ValidateHandlerManifestUrl(const GURL& url);

}  // namespace OsProtocols
