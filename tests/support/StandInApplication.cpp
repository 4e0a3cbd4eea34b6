#include "StandInApplication.h"

#include "FileText.h"
#include "PackRuntime.h"

namespace TestSupport {

StandInApplication::StandInApplication(ProgramRuns& runs, const std::filesystem::path& folder)
    : m_script(folder / "standin.script"),
      m_record(folder / "standin.record"),
      m_fixtures(folder / "signing", runs.Server().HttpUrl("/files"), runs.Server().FilesFolder()),
      m_manifestUrl(runs.Server().HttpUrl("/files/standin.json")),
      m_server(runs.Server())
{
    const ReleaseServer& server = runs.Server();
    runs.SetRuntimeScript(m_script);
    PublishRuntime(kVersion);
    server.SetChannelAnswers("release", "stable", {{200, std::string(kVersion) + "\n"}});
    WriteFileText(server.FilesFolder() / "standin.json",
        R"({"runtime": {"version": "stable"}, "runtimeAssetsUrl": ")" + server.HttpUrl("/release/") +
            R"(", "startup_app": {"name": "Stand-in", "uuid": "stand-in", "url": ")" +
            server.HttpUrl("/files/index.html") + "\"}}");
    SetScript("record " + m_record.string() + "\n");
}

void StandInApplication::PublishRuntime(const std::string& version) const
{
    const auto identity = m_fixtures.Identity("maker");
    PackRuntime(RuntimePackage(version), &identity, m_server.RuntimeArchivePath("release", version));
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
