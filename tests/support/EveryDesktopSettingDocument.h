/*
 * Builds a JSON text and, separately, the list of results expected from it, both from the same two
 * strings. A test passes one base and one folder to both functions, feeds the document to the
 * reader, then compares the log and the stored configuration with the rows. The two are linked
 * only by matching literals: a key or value changed in the document needs its row changed too.
 * Nothing is cached or shared between calls.
 */
#pragma once

// A desktop-owner settings document whose "desktopSettings" holds every key
// the program copies into its configuration, each with a value other than
// the item's default, and what reading it must give: the log line of each key
// and the configuration item it stores. Its "deployment" also pins the
// program's version to kEveryDesktopSettingVersionPattern. URLs lie under a base the test gives
// (its local endpoint), directories in a folder of the test's own.
// Header-only.

#include <string>
#include <variant>
#include <vector>

namespace TestSupport {

// Spliced into the document as deployment.qelControls.versionPattern. No row of
// EveryDesktopSetting covers it, so a test that checks the pin can compare with this constant
// instead of repeating the text.
inline constexpr const char* kEveryDesktopSettingVersionPattern = "30.1.*.*";

// Rows are brace-initialised by position, so the order of the fields matters. The item pointer
// does not own its text; the rows give it wide literals, which live as long as the program, or
// nullptr.
struct DesktopSetting {
    // The key's log line, "CATEGORY | message".
    std::string line;
    // The configuration item and its value; no item for a key stored
    // elsewhere.
    const wchar_t* item;
    // The alternative held is part of the expectation, as variants holding different types never
    // compare equal: 120ul selects unsigned long, while 30 selects int. String rows hold a
    // std::wstring rather than a bare wide literal, which is a pointer and could convert to bool.
    // Where item is null, the false here is only a filler.
    std::variant<bool, int, unsigned long, std::wstring> value;
};

// base: a URL without a trailing "/"; folder: an absolute path.
inline std::string EveryDesktopSettingDocument(const std::string& base, const std::string& folder)
{
    // Each raw literal ends at )" and the next opens with R"(, so the JSON quotes around a spliced
    // value belong to the literals: with folder "/tmp/t", runtimeCache becomes "/tmp/t/cache".
    // Base and folder go in unescaped, so neither may contain a quote, a backslash or a control
    // character.
    return R"({"desktopSettings": {
  "useLocalAPILanguage": true,
  "assetsUrl": ")" +
        base + R"(/assets/",
  "remoteConfigUrl": ")" +
        base + R"(/remote-config",
  "analyticsUrl": ")" +
        base + R"(/analytics",
  "appDirectoryUrl": ")" +
        base + R"(/app-directory",
  "protocolHandlerLocation": "/opt/handler",
  "cleanUnusedRuntimes": false,
  "enableQelStaggeredRelease": true,
  "force32BitRuntimes": true,
  "trackBetaAutoUpdates": true,
  "secureByDefault": false,
  "unusedRuntimeExpirationInMinutes": 120,
  "certificationRetentionDays": 30,
  "enableServices": false,
  "corvaneProtocols": "cvn",
  "enableDesktopShortcut": false,
  "enableStartMenuShortcut": false,
  "enableStartupShortcut": false,
  "disableShortcutCreation": true,
  "startMenuRootFolder": "Corvane Apps",
  "disableCandidateEval": true,
  "enableTrayIconShortcuts": false,
  "enableRuntimeDiagnostics": false,
  "runtimeDiagnosticsUrl": ")" +
        base + R"(/diagnostics",
  "systemApps": {"notes": {"version": "1.2.3.4", "assetsUrl": ")" +
        base + R"(/notes"}},
  "corvaneSystemApplications": {"old": {"version": "9.9.9.9"}},
  "securedAPIDefaultPermission": "ALLOW",
  "secureAPIDefaultPermission": "deny",
  "disableGAL": true,
  "enableInstallationDetection": false,
  "crashReporterUrl": ")" +
        base + R"(/crash",
  "reportErrorUrl": ")" +
        base + R"(/report",
  "disableErrorReporting": true,
  "network": {"readTimeout": 11, "sendTimeout": 12, "receiveTimeout": 13, "connectTimeout": 14},
  "deployment": {"runtimeCache": ")" +
        folder + R"(/cache", "runtimeDirectory": ")" + folder + R"(/runtimes",
    "qelInstallDirectory": ")" +
        folder + R"(/install", "shortcutPointsToOriginalInstall": true, "enableQelFallbackUrl": false,
    "qelControls": {"versionPattern": ")" +
        kEveryDesktopSettingVersionPattern + R"("}},
  "applicationLogging": {"maxAppLogFileSizeMB": 5, "maxAppLogFiles": 3},
  "extensionServerURLs": [")" +
        base + R"(/extensions"]
}})";
}

// The keys of the document in the order they are read.
inline std::vector<DesktopSetting> EveryDesktopSetting(const std::string& base, const std::string& folder)
{
    // Widens char by char without decoding, which gives the right text only for ASCII; base and
    // folder must therefore be plain ASCII for the wide values to match.
    const std::wstring wideBase(base.begin(), base.end());
    const std::wstring wideFolder(folder.begin(), folder.end());
    // The log text is matched literally, irregularities included: useLocalAPILanguage is logged
    // under another name, enableQelStaggeredRelease has no tab, and the space before the colon
    // varies. Booleans appear as 1 or 0. The document gives both securedAPIDefaultPermission
    // "ALLOW" and secureAPIDefaultPermission "deny"; the single row expects the first to win, in
    // lower case, stored under the second's name. Likewise "notes" from systemApps has a row, but
    // "old" from corvaneSystemApplications has none, nor has extensionServerURLs.
    return {
        {"VERBOSE | \tuseDefaultApiLanguages : 1", L"useLocalAPILanguage", true},
        {"VERBOSE | \tassetsUrl : " + base + "/assets/", L"assetsUrl", wideBase + L"/assets/"},
        {"VERBOSE | \tremoteConfigUrl : " + base + "/remote-config", L"remoteConfigUrl", wideBase + L"/remote-config"},
        {"VERBOSE | \tanalyticsUrl : " + base + "/analytics", L"analyticsUrl", wideBase + L"/analytics"},
        {"VERBOSE | \tappDirectoryUrl : " + base + "/app-directory", L"appDirectoryUrl", wideBase + L"/app-directory"},
        {"VERBOSE | \tprotocolHandlerLocation : /opt/handler", L"protocolHandlerLocation",
            std::wstring(L"/opt/handler")},
        {"VERBOSE | \tcleanUnusedRuntimes : 0", L"cleanUnusedRuntimes", false},
        {"VERBOSE | enableQelStaggeredRelease : 1", L"enableQelStaggeredRelease", true},
        {"VERBOSE | \tforce32BitRuntimes : 1", L"force32BitRuntimes", true},
        {"VERBOSE | \ttrackBetaAutoUpdates : 1", L"trackBetaAutoUpdates", true},
        {"VERBOSE | \tsecureByDefault: 0", L"secureByDefault", false},
        {"VERBOSE | \tunusedRuntimeExpirationInMinutes : 120", L"unusedRuntimeExpirationInMinutes", 120ul},
        {"VERBOSE | \tcertificationRetentionDays: 30", L"certificationRetentionDays", 30},
        {"VERBOSE | \tenableServices: 0", nullptr, false},
        {"VERBOSE | \tcorvaneProtocols : cvn", L"corvaneProtocols", std::wstring(L"cvn")},
        {"VERBOSE | \tenableDesktopShortcut: 0", L"EnableDesktopShortcut", false},
        {"VERBOSE | \tenableStartMenuShortcut: 0", L"EnableStartMenuShortcut", false},
        {"VERBOSE | \tenableStartupShortcut: 0", L"EnableStartupShortcut", false},
        {"VERBOSE | \tdisableShortcutCreation: 1", L"disableShortcutCreation", true},
        {"VERBOSE | \tstartMenuRootFolder: Corvane Apps", L"startMenuRootFolder", std::wstring(L"Corvane Apps")},
        {"VERBOSE | \tdisableCandidateEval : 1", L"disableCandidateEval", true},
        {"VERBOSE | \tenableTrayIconShortcuts : 0", L"enableTrayIconShortcuts", false},
        {"VERBOSE | \tenableRuntimeDiagnostics : 0", L"enableRuntimeDiagnostics", false},
        {"VERBOSE | \truntimeDiagnosticsUrl : " + base + "/diagnostics", L"runtimeDiagnosticsUrl",
            wideBase + L"/diagnostics"},
        {"VERBOSE | \tnotes", nullptr, false},
        {"VERBOSE | \tsecuredAPIDefaultPermission : allow", L"secureAPIDefaultPermission", std::wstring(L"allow")},
        {"VERBOSE | \tdisableGAL : 1", L"disableGAL", true},
        {"VERBOSE | \tenableInstallationDetection : 0", L"enableInstallationDetection", false},
        {"VERBOSE | \tcrashReporterUrl : " + base + "/crash", L"crashReporterUrl", wideBase + L"/crash"},
        {"VERBOSE | \t : reportErrorUrl : " + base + "/report", L"reportErrorUrl", wideBase + L"/report"},
        {"VERBOSE | \t : disableErrorReporting : 1", L"disableErrorReporting", true},
        {"VERBOSE | \treadTimeout : 11", L"readTimeout", 11},
        {"VERBOSE | \tsendTimeout : 12", L"sendTimeout", 12},
        {"VERBOSE | \treceiveTimeout : 13", L"receiveTimeout", 13},
        {"VERBOSE | \tconnectTimeout : 14", L"connectTimeout", 14},
        {"VERBOSE | \truntimeCache : " + folder + "/cache", L"runtimeCache", wideFolder + L"/cache"},
        {"VERBOSE | \truntimeDirectory : " + folder + "/runtimes", L"runtimeDirectory", wideFolder + L"/runtimes"},
        {"VERBOSE | \tqelInstallDirectory : " + folder + "/install", L"qelInstallDirectory", wideFolder + L"/install"},
        {"VERBOSE | \tbShortcutPointsToOriginalInstall: 1", L"shortcutPointsToOriginalInstall", true},
        {"VERBOSE | \tbEnableQelFallbackUrl: 0", L"enableQelFallbackUrl", false},
        {"VERBOSE | \tmaxAppLogFileSizeMB : 5", L"maxAppLogFileSizeMB", 5ul},
        {"VERBOSE | \tmaxAppLogFiles : 3", L"maxAppLogFiles", 3},
    };
}

}  // namespace TestSupport
