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
    std::filesystem::path m_script;
    std::filesystem::path m_record;
    CodeSigningFixtures m_fixtures;
    std::string m_manifestUrl;
};

}  // namespace TestSupport
