#pragma once

// The configuration of runs of the real program that reaches no outside
// host: every URL of a maker's service the program knows of points at the
// local endpoint's HTTPS listener or is left empty. It is given as the
// administrator's values in the machine's registry file, except the
// analytics ingest URL, which the test build reads from
// QEL_TEST_ANALYTICS_URL (ProgramRuns sets it). A test adds or replaces
// values before the run; a new outside URL of the program belongs here.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "ReleaseServer.h"
#include "platform/PropertyList/PlistValue.h"

namespace TestSupport {

class LocalConfiguration {
public:
    explicit LocalConfiguration(const ReleaseServer& server);

    // Set a value of the key "Software/Corvane/QEL/<subKey>" ("Settings",
    // "Settings/Deployment", ...), replacing an earlier one.
    LocalConfiguration& SetText(const std::string& subKey, const std::string& name, const std::string& value);
    LocalConfiguration& SetBool(const std::string& subKey, const std::string& name, bool value);
    LocalConfiguration& SetInt(const std::string& subKey, const std::string& name, std::int64_t value);

    // The analytics ingest URL.
    const std::string& AnalyticsUrl() const { return m_analyticsUrl; }
    void SetAnalyticsUrl(const std::string& url) { m_analyticsUrl = url; }

    // Writes the machine's registry file ("Corvane/qel/FileRegistry.plist")
    // in that Application Support folder, replacing it.
    void WriteTo(const std::filesystem::path& machineApplicationSupport) const;

private:
    LocalConfiguration& Set(const std::string& subKey, const std::string& name, Platform::PlistValue::Storage value);

    std::string m_analyticsUrl;
    // Values by sub key, then by name.
    std::map<std::string, std::map<std::string, Platform::PlistValue>> m_values;
};

}  // namespace TestSupport
