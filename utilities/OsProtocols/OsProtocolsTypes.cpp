/*
 * Holds the rules for which handler URLs and protocol names an application may use, with the text
 * helpers around them. ValidateHandlerManifestUrl checks the URL and then a decoded copy of it,
 * but returns the URL it was given. ValidateProtocolName tries the program's own names, then the
 * IANA list through IsIanaRegisteredScheme, then the permitted characters.
 * OsProtocolsPrefsHelperImpl applies the name check to stored records too, so a stricter rule here
 * also hides records made earlier. The functions keep no state but a pattern and a list, each
 * built on first use.
 */
#include "OsProtocols/OsProtocolsTypes.h"

#include <regex>
#include <set>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/MatchPattern/url/UrlEscape.h"
#include "Utils/Network/QueryParameters.h"

bool IsLocalhost(const GURL& url)
{
    if (!url.is_valid()) {
        return false;
    }
    const std::string host = url.host();
    return host == "localhost" || host == "127.0.0.1";
}

// Brings escaped and unescaped text to one form by decoding once and then encoding. Both "a b" and
// "a%20b" give "a%20b", and "a/b" gives "a%2Fb". An escaped percent sign survives: "%2520" is
// decoded to "%20" and encoded to "%2520" again, so a second run changes nothing there.
std::string ReencodeUriComponent(const std::string& text)
{
    // The 1024 is the room held on the stack, not a limit: the buffer grows when the text is
    // longer.
    url::RawCanonOutputW<1024> decoded;
    url::DecodeURLEscapeSequences(text.data(), static_cast<int>(text.size()), url::DecodeURLMode::Utf8, &decoded);
    // The decoded text holds characters above U+FFFF as surrogate pairs, which
    // only the pair-aware conversion reads as one character.
    const std::string utf8 = base::WideToUTF8(std::wstring_view(decoded.data(), decoded.length()));
    url::RawCanonOutput<1024> encoded;
    // Encoding works on UTF-8 bytes, so one character may give several escapes: U+00E9 is the
    // bytes C3 A9 and becomes "%C3%A9".
    url::EncodeURIComponent(utf8.data(), static_cast<int>(utf8.size()), &encoded);
    return std::string(encoded.data(), encoded.length());
}

namespace OsProtocols {

// The switch has no default branch, so a compiler can warn when a new state is not handled. A
// value outside the listed states falls through to the report below and still gives printable
// text.
std::string ToString(RegistrationState state)
{
    switch (state) {
    case RegistrationState::Missing:
        return "Missing";
    case RegistrationState::Malformed:
        return "Malformed";
    case RegistrationState::Registered:
        return "Registered";
    }
    QEL_ASSERT_REPORT_IF_FALSE(false, "false", "Unknown value");
    return "<UNKNOWN>";
}

// Gives the root and the name joined by a colon, such as "HKCU:my-app".
std::string ToString(const LocatedProtocolName& name)
{
    return std::string(Registry::RootKeyToString(name.root)) + ":" + name.name;
}

// Lets logs and test messages print a name in the same form as ToString.
std::ostream& operator<<(std::ostream& out, const LocatedProtocolName& name)
{
    return out << ToString(name);
}

// The order matters: an invalid URL is turned away before its scheme and text are read, and the
// scheme is judged before the costlier decoding. Errors about forbidden parts quote the decoded
// URL, where the offending text can be seen, while the scheme error quotes the URL as given.
util::ValueOrError<GURL> ValidateHandlerManifestUrl(const GURL& url)
{
    if (!url.is_valid()) {
        return util::MakeError("The URL is not valid");
    }
    const std::string scheme = url.scheme();
    if (scheme != "http" && scheme != "https" && scheme != "file") {
        return util::MakeError("The URL scheme is not allowed: '" + url.spec() + "'");
    }
    // Neither may hide behind percent-escapes.
    url::RawCanonOutputW<1024> decodedText;
    url::DecodeURLEscapeSequences(
        url.spec().data(), static_cast<int>(url.spec().size()), url::DecodeURLMode::Utf8, &decodedText);
    const GURL decoded(base::WideToUTF8(std::wstring_view(decodedText.data(), decodedText.length())));
    if (decoded.spec().find(kLinkPlaceholder) != std::string::npos) {
        return util::MakeError(std::string("The URL in not allowed to contain the '") + kLinkPlaceholder +
            "' string: '" + decoded.spec() + "'");
    }
    // The key looked for starts with "$$". A key written with "%24%24" in the URL is found too,
    // because the search runs on the decoded copy.
    if (!Utils::Network::GetAllValuesForKeyInQuery(decoded, std::string("$$") + kUserRequestUriParameter).empty()) {
        return util::MakeError(std::string("The URL in not allowed to contain the '") + kUserRequestUriParameter +
            "' query parameter: '" + decoded.spec() + "'");
    }
    // The caller gets its own URL back, with its escapes intact; the decoded copy could point to
    // another resource.
    return url;
}

// The order decides which message a name gets when more than one rule refuses it: "coap+tcp" is
// reported as IANA-registered, although its '+' would fail the last check as well. The program's
// own names need the first check because the IANA list does not hold them. An empty name passes
// the first two checks and is refused by the last.
util::VoidOrError ValidateProtocolName(const ProtocolName& name)
{
    if (name == "cvn" || name == "cvns" || name == "corvane") {
        return util::MakeError("The 'cvn'/'cvns'/'corvane' protocol names are not allowed");
    }
    if (IsIanaRegisteredScheme(name)) {
        return util::MakeError("IANA-registered URI scheme name not allowed");
    }
    // Built once, on the first call that gets this far, since compiling a pattern is costly. It
    // wants at least one character and accepts letters of either case: "my-app" and "App_2" pass,
    // while "my.app" fails because of its dot.
    static const std::regex allowed("^[a-z0-9_-]+$", std::regex::ECMAScript | std::regex::icase);
    if (!std::regex_match(name, allowed)) {
        return util::MakeError("The protocol name may only contain letters, numbers, '_' and '-'");
    }
    return util::Success();
}

// Adding a name to the list affects more than new requests: GetAssociatedProtocols validates
// stored names as well, so an existing record under that name is from then on skipped with a
// warning. The set is built on the first call and kept for the life of the process. A name entered
// twice would do no harm, as a set holds it once.
bool IsIanaRegisteredScheme(const ProtocolName& name)
{
    // A snapshot of the IANA registry of URI schemes.
    static const std::set<std::string, std::less<>> registered = {
        "aaa",
        "aaas",
        "about",
        "acap",
        "acct",
        "acd",
        "acr",
        "adiumxtra",
        "adt",
        "afp",
        "afs",
        "aim",
        "amss",
        "android",
        "appdata",
        "apt",
        "ar",
        "ark",
        "at",
        "attachment",
        "aw",
        "barion",
        "bb",
        "beshare",
        "bitcoin",
        "bitcoincash",
        "blob",
        "bolo",
        "browserext",
        "cabal",
        "calculator",
        "callto",
        "cap",
        "cast",
        "casts",
        "chrome",
        "chrome-extension",
        "cid",
        "coap",
        "coap+tcp",
        "coap+ws",
        "coaps",
        "coaps+tcp",
        "coaps+ws",
        "com-eventbrite-attendee",
        "content",
        "content-type",
        "crid",
        "cstr",
        "cvs",
        "dab",
        "dat",
        "data",
        "dav",
        "dhttp",
        "diaspora",
        "dict",
        "did",
        "dis",
        "dlna-playcontainer",
        "dlna-playsingle",
        "dns",
        "dntp",
        "doi",
        "dpp",
        "drm",
        "drop",
        "dtmi",
        "dtn",
        "dvb",
        "dvx",
        "dweb",
        "ed2k",
        "eid",
        "elsi",
        "embedded",
        "ens",
        "ethereum",
        "example",
        "facetime",
        "fax",
        "feed",
        "feedready",
        "fido",
        "file",
        "filesystem",
        "finger",
        "first-run-pen-experience",
        "fish",
        "fm",
        "ftp",
        "fuchsia-pkg",
        "geo",
        "gg",
        "git",
        "gitoid",
        "gizmoproject",
        "go",
        "gopher",
        "graph",
        "grd",
        "gtalk",
        "h323",
        "ham",
        "hcap",
        "hcp",
        "http",
        "https",
        "hxxp",
        "hxxps",
        "hydrazone",
        "hyper",
        "iax",
        "icap",
        "icon",
        "im",
        "imap",
        "info",
        "iotdisco",
        "ipfs",
        "ipn",
        "ipns",
        "ipp",
        "ipps",
        "irc",
        "irc6",
        "ircs",
        "iris",
        "iris.beep",
        "iris.lwz",
        "iris.xpc",
        "iris.xpcs",
        "isostore",
        "itms",
        "jabber",
        "jar",
        "jms",
        "keyparc",
        "lastfm",
        "lbry",
        "ldap",
        "ldaps",
        "leaptofrogans",
        "lorawan",
        "lpa",
        "lvlt",
        "magnet",
        "mailserver",
        "mailto",
        "maps",
        "market",
        "matrix",
        "message",
        "microsoft.windows.camera",
        "microsoft.windows.camera.multipicker",
        "microsoft.windows.camera.picker",
        "mid",
        "mms",
        "modem",
        "mongodb",
        "moz",
        "ms-access",
        "ms-appinstaller",
        "ms-browser-extension",
        "ms-calculator",
        "ms-drive-to",
        "ms-enrollment",
        "ms-excel",
        "ms-eyecontrolspeech",
        "ms-gamebarservices",
        "ms-gamingoverlay",
        "ms-getoffice",
        "ms-help",
        "ms-infopath",
        "ms-inputapp",
        "ms-launchremotedesktop",
        "ms-lockscreencomponent-config",
        "ms-media-stream-id",
        "ms-meetnow",
        "ms-mixedrealitycapture",
        "ms-mobileplans",
        "ms-newsandinterests",
        "ms-officeapp",
        "ms-people",
        "ms-project",
        "ms-powerpoint",
        "ms-publisher",
        "ms-remotedesktop",
        "ms-remotedesktop-launch",
        "ms-restoretabcompanion",
        "ms-screenclip",
        "ms-screensketch",
        "ms-search",
        "ms-search-repair",
        "ms-secondary-screen-controller",
        "ms-secondary-screen-setup",
        "ms-settings",
        "ms-settings-airplanemode",
        "ms-settings-bluetooth",
        "ms-settings-camera",
        "ms-settings-cellular",
        "ms-settings-cloudstorage",
        "ms-settings-connectabledevices",
        "ms-settings-displays-topology",
        "ms-settings-emailandaccounts",
        "ms-settings-language",
        "ms-settings-location",
        "ms-settings-lock",
        "ms-settings-nfctransactions",
        "ms-settings-notifications",
        "ms-settings-power",
        "ms-settings-privacy",
        "ms-settings-proximity",
        "ms-settings-screenrotation",
        "ms-settings-wifi",
        "ms-settings-workplace",
        "ms-spd",
        "ms-stickers",
        "ms-sttoverlay",
        "ms-transit-to",
        "ms-useractivityset",
        "ms-virtualtouchpad",
        "ms-visio",
        "ms-walk-to",
        "ms-whiteboard",
        "ms-whiteboard-cmd",
        "ms-word",
        "msnim",
        "msrp",
        "msrps",
        "mss",
        "mt",
        "mtqp",
        "mumble",
        "mupdate",
        "mvn",
        "news",
        "nfs",
        "ni",
        "nih",
        "nntp",
        "notes",
        "num",
        "ocf",
        "oid",
        "onenote",
        "onenote-cmd",
        "opaquelocktoken",
        "openid",
        "openpgp4fpr",
        "otpauth",
        "p1",
        "pack",
        "palm",
        "paparazzi",
        "payment",
        "payto",
        "pkcs11",
        "platform",
        "pop",
        "pres",
        "prospero",
        "proxy",
        "pwid",
        "psyc",
        "pttp",
        "qb",
        "query",
        "quic-transport",
        "redis",
        "rediss",
        "reload",
        "res",
        "resource",
        "rmi",
        "rsync",
        "rtmfp",
        "rtmp",
        "rtsp",
        "rtsps",
        "rtspu",
        "sarif",
        "secondlife",
        "secret-token",
        "service",
        "session",
        "sftp",
        "sgn",
        "shc",
        "shttp",
        "sieve",
        "simpleledger",
        "simplex",
        "sip",
        "sips",
        "skype",
        "smb",
        "smp",
        "sms",
        "smtp",
        "snews",
        "snmp",
        "soap.beep",
        "soap.beeps",
        "soldat",
        "spiffe",
        "spotify",
        "ssb",
        "ssh",
        "starknet",
        "steam",
        "stun",
        "stuns",
        "submit",
        "svn",
        "swh",
        "swid",
        "swidpath",
        "tag",
        "taler",
        "teamspeak",
        "tel",
        "teliaeid",
        "telnet",
        "tftp",
        "things",
        "thismessage",
        "tip",
        "tn3270",
        "tool",
        "turn",
        "turns",
        "tv",
        "udp",
        "unreal",
        "upt",
        "urn",
        "ut2004",
        "uuid-in-package",
        "v-event",
        "vemmi",
        "ventrilo",
        "ves",
        "videotex",
        "vnc",
        "view-source",
        "vscode",
        "vscode-insiders",
        "vsls",
        "w3",
        "wais",
        "web3",
        "wcr",
        "webcal",
        "web+ap",
        "wifi",
        "wpid",
        "ws",
        "wss",
        "wtai",
        "wyciwyg",
        "xcon",
        "xcon-userid",
        "xfire",
        "xmlrpc.beep",
        "xmlrpc.beeps",
        "xmpp",
        "xri",
        "ymsgr",
        "z39.50",
        "z39.50r",
        "z39.50s",
    };
    // Matches the whole name, not a prefix: "web3" is in the list, but "web" is not found.
    return registered.contains(name);
}

}  // namespace OsProtocols
