#pragma once

// A sample application whose runtime is the stand-in (bus_peer in its script
// mode), published on the local release endpoint of runs of the real program:
// code-signing material made at construction (its CRLs and issuer
// certificates served from the endpoint's files folder), the stand-in packed
// as runtime kVersion and signed by the material's maker, the channel
// "stable" of the assets URL /release naming that version, and the manifest
// /files/standin.json asking for the channel (over HTTP, with /release as its
// runtime assets URL). A bundle runs it once Trust has given it the
// material's anchors. The stand-ins of the runs play its script; the default
// one records into RecordFile and keeps running.

#include <filesystem>
#include <string>

#include "CodeSigningFixtures.h"
#include "ProgramRuns.h"

namespace TestSupport {

class StandInApplication {
public:
    static constexpr const char* kVersion = "1.2.3.4";

    // folder: a folder of the caller's for the material, the script and the
    // record. Throws std::runtime_error when the material cannot be made.
    StandInApplication(ProgramRuns& runs, const std::filesystem::path& folder);

    const std::string& ManifestUrl() const { return m_manifestUrl; }
    // Publishes /files/<name>.json, another manifest of the same runtime
    // (the uuid of its startup_app is name), and answers its URL. version:
    // the runtime version or channel it asks for; members: more members of
    // the manifest, of its startup_app and of its runtime (JSON,
    // comma-separated).
    std::string AddManifest(const std::string& name, const std::string& version = "stable",
        const std::string& members = "", const std::string& startupAppMembers = "",
        const std::string& runtimeMembers = "") const;
    // Publishes the stand-in, signed by the maker, as runtime version on the
    // assets URL /release as well; with contents, a folder whose files the
    // bundle's Contents holds beside it (RuntimePackage::contents).
    void PublishRuntime(const std::string& version, const std::filesystem::path& contents = {}) const;
    // The material the program trusts once Trust has run.
    const CodeSigningFixtures& Fixtures() const { return m_fixtures; }
    // Writes the material's anchors and maker name into the bundle's
    // Contents/Resources/CodeSigning.
    void Trust(const std::filesystem::path& bundle) const;
    // Replaces the script the stand-in plays (its lines, "\n"-separated).
    void SetScript(const std::string& lines) const;
    const std::filesystem::path& ScriptFile() const { return m_script; }
    const std::filesystem::path& RecordFile() const { return m_record; }

private:
    void WriteManifest(const std::string& name, const std::string& uuid, const std::string& version = "stable",
        const std::string& members = "", const std::string& startupAppMembers = "",
        const std::string& runtimeMembers = "") const;

    const ReleaseServer& m_server;
    std::filesystem::path m_script;
    std::filesystem::path m_record;
    CodeSigningFixtures m_fixtures;
    std::string m_manifestUrl;
};

}  // namespace TestSupport
