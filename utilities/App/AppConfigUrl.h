#pragma once

// An application's manifest URL as it reached the program, and the identity
// derived from it.
//
// QEL::AppConfigUrl keeps the text exactly as received and derives the
// normalised URL that the rest of the program fetches, hashes and compares:
// the custom schemes cvn and cvns stand for http and https, query parameters
// whose names begin with "$$" (meant for the application) are taken out, and
// a path naming a readable file becomes its file:// URL. A text that yields no
// usable URL leaves the object invalid, with the received text, its protocol
// name and its "$$" parameters still set. Nothing throws and nothing is
// logged. A plain value: copies share nothing.
//
// The free functions name an application after its normalised manifest URL:
// the hash (SHA-256 of the URL's UTF-8 bytes as 64 lower-case hexadecimal
// digits) names its folders and state-cache entries on disk, so it never
// changes.

#include <ostream>
#include <string>
#include <unordered_map>

#include "Utils/Base/FilePath.h"

class ICommandLineInfo;

namespace QEL {

class AppConfigUrl {
public:
    AppConfigUrl() = default;
    explicit AppConfigUrl(const std::wstring& url);

    // Fills a freshly constructed object from the text.
    void Parse(const std::wstring& url);

    std::wstring GetOriginalUrl() const;
    std::wstring GetUrl() const;
    // The "$$" parameters without their "$$", joined by "&", followed by
    // "userRequestUri=" and the re-encoded value of the command line's
    // --user-request-uri when it has one: the text a runtime receives as
    // --user-app-config-args.
    std::wstring GetUserAppConfigArgs(const ICommandLineInfo& commandLine) const;
    // "cvn-protocol", "cvns-protocol", "http-protocol", "https-protocol",
    // "file-protocol" or empty, from the received text.
    std::wstring GetProtocolName() const;
    // Whether the URL arrived in the cvn or cvns scheme.
    bool IsCvnProtocol() const;
    bool IsValid() const;
    // The value of a "$$" parameter; empty when the object is invalid or has
    // no such parameter.
    std::wstring GetParameter(const std::wstring& name) const;

private:
    void SplitQuery();

    bool m_valid = false;
    std::wstring m_rawUrl;
    std::wstring m_url;
    std::wstring m_userAppConfigArgs;
    std::wstring m_query;
    std::wstring m_protocolName;
    std::unordered_map<std::wstring, std::wstring> m_parameters;
};

// "AppConfigUrl[", the received text, a space, the normalised URL and "]".
std::wostream& operator<<(std::wostream& out, const AppConfigUrl& url);

std::string HashAppConfigUrl(const std::wstring& url);
std::wstring HashAppConfigUrlWide(const std::wstring& url);

// The application's install directory: the apps directory joined with the
// hash of the URL.
Base::FilePath GetAppInstallDirectory(const std::wstring& url);
// The install directory of an application whose name passed IsValidAppName:
// the apps directory joined with the name (spaces as "_"), "_" and the hash.
Base::FilePath GetNamedAppInstallDirectory(const std::wstring& url, const std::wstring& appName);
// Whether the name may appear in an install directory's name: 1 to 32 ASCII
// letters, digits, spaces, "_" or "-".
bool IsValidAppName(const std::wstring& appName);

}  // namespace QEL
