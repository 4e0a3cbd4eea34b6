/*
 * Publishes a signed runtime and JSON manifests on the local release server and writes the script
 * that the runtime plays. The constructor does the default set-up except for Trust, which is
 * called per bundle. The server is held by reference and must outlive this object. The same
 * fixtures sign the packages and supply the resources Trust writes, which ties a bundle to the
 * runtimes published here.
 */
#include "StandInApplication.h"

#include "FileText.h"
#include "PackRuntime.h"

namespace TestSupport {

StandInApplication::StandInApplication(ProgramRuns& runs, const std::filesystem::path& folder)
    : m_server(runs.Server()),
      m_script(folder / "standin.script"),
      m_record(folder / "standin.record"),
      m_fixtures(folder / "signing", runs.Server().HttpUrl("/files"), runs.Server().FilesFolder()),
      m_manifestUrl(runs.Server().HttpUrl("/files/standin.json"))
{
    const ReleaseServer& server = runs.Server();
    runs.SetRuntimeScript(m_script);
    PublishRuntime(kVersion);
    server.SetChannelAnswers("release", "stable", {{200, std::string(kVersion) + "\n"}});
    WriteManifest("standin", "stand-in");
    SetScript("record " + m_record.string() + "\n");
}

std::string StandInApplication::AddManifest(const std::string& name, const std::string& version,
    const std::string& members, const std::string& startupAppMembers, const std::string& runtimeMembers) const
{
    // The name serves as both file name and uuid, so "standin" would address the constructor's own
    // manifest file.
    WriteManifest(name, name, version, members, startupAppMembers, runtimeMembers);
    return m_server.HttpUrl("/files/" + name + ".json");
}

void StandInApplication::WriteManifest(const std::string& name, const std::string& uuid, const std::string& version,
    const std::string& members, const std::string& startupAppMembers, const std::string& runtimeMembers) const
{
    // Optional members get their leading comma only when not empty: version "stable" with
    // runtimeMembers "a": 1 gives {"version": "stable", "a": 1}. Texts are inserted unescaped, so
    // callers pass valid JSON pieces.
    WriteFileText(m_server.FilesFolder() / (name + ".json"),
        R"({"runtime": {"version": ")" + version + "\"" + (runtimeMembers.empty() ? "" : ", " + runtimeMembers) +
            R"(}, "runtimeAssetsUrl": ")" + m_server.HttpUrl("/release/") +
            R"(", "startup_app": {"name": "Stand-in", "uuid": ")" + uuid + R"(", "url": ")" +
            m_server.HttpUrl("/files/index.html") + "\"" + (startupAppMembers.empty() ? "" : ", " + startupAppMembers) +
            "}" + (members.empty() ? "" : ", " + members) + "}");
}

void StandInApplication::PublishRuntime(const std::string& version, const std::filesystem::path& contents) const
{
    const auto identity = m_fixtures.Identity("maker");
    RuntimePackage package(version);
    package.contents = contents;
    PackRuntime(package, &identity, m_server.RuntimeArchivePath("release", version));
}

void StandInApplication::Trust(const std::filesystem::path& bundle) const
{
    m_fixtures.WriteResources(bundle / "Contents" / "Resources");
}

void StandInApplication::SetScript(const std::string& lines) const
{
    WriteFileText(m_script, lines);
}

}  // namespace TestSupport
