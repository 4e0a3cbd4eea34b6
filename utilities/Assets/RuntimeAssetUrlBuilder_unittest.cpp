/*
 * Checks the URL builder through exact URL strings, error texts and log lines, with no request
 * made. Most tests construct the implementation directly, so that Mac and Win rules can both be
 * tested whatever platform runs them; the last test goes through the factory, which takes the
 * platform from the system. The archive tests are tables of version or platform and architecture
 * against the expected path.
 */
#include "Assets/RuntimeAssetUrlBuilderImpl.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "TestLog.h"

namespace Assets {
namespace {

using Base::CpuArchitecture;
using Base::FixedVersion;
using Base::OsPlatform;

// Has no trailing slash, so the expected URLs also show that the constructor adds one; without it
// "runtime/" would replace "release".
const GURL kAssetsBase("https://cdn.example.com/release");

TEST(RuntimeAssetUrlBuilderTest, ChannelUrlsLieUnderTheBasePath)
{
    const RuntimeAssetUrlBuilderImpl builder(kAssetsBase, OsPlatform::Mac);
    const auto stable = builder.GetChannelToVersionEndpoint("stable");
    ASSERT_TRUE(stable.has_value());
    EXPECT_EQ(stable->spec(), "https://cdn.example.com/release/runtime/stable");

    // The base's query and fragment must not reach the result, and the slash has to be added to
    // the path, not after "#top".
    const RuntimeAssetUrlBuilderImpl withQuery(GURL("https://cdn.example.com/release?x=1#top"), OsPlatform::Mac);
    EXPECT_EQ(withQuery.GetChannelToVersionEndpoint("beta-2.x_y").get_value().spec(),
        "https://cdn.example.com/release/runtime/beta-2.x_y");
}

TEST(RuntimeAssetUrlBuilderTest, AChannelNameThatIsNotOneSafeSegmentIsRefused)
{
    const RuntimeAssetUrlBuilderImpl builder(kAssetsBase, OsPlatform::Mac);
    // "." , ".." and "" are refused by the explicit tests, the others by a character outside the
    // allowed set. "%2e%2e" belongs here because URL parsers treat it as "..", and the last entry
    // because of its trailing space.
    for (const std::string channel : {"a/b", "..", ".", "", "../../other", "x?y", "x#y", "%2e%2e", "//evil.example/x",
             "https://evil/", "a\\b", "stable "}) {
        const auto url = builder.GetChannelToVersionEndpoint(channel);
        ASSERT_TRUE(url.has_error()) << channel;
        EXPECT_EQ(url.get_error(), "GetChannelToVersionEndpoint: Invalid channel name: '" + channel + "'");
    }
}

TEST(RuntimeAssetUrlBuilderTest, Arm64ArchivesFromTheFirstPublishedVersions)
{
    const RuntimeAssetUrlBuilderImpl builder(kAssetsBase, OsPlatform::Mac);
    const std::string runtime = "https://cdn.example.com/release/runtime/mac/";
    const std::pair<FixedVersion, bool> cases[] = {
        {FixedVersion(36, 122, 80, 9), false},
        {FixedVersion(36, 122, 80, 10), true},
        {FixedVersion(36, 200, 0, 0), true},
        {FixedVersion(37, 100, 0, 0), false},
        {FixedVersion(37, 121, 80, 39), false},
        {FixedVersion(37, 121, 80, 40), true},
        {FixedVersion(37, 122, 0, 0), true},
        {FixedVersion(38, 0, 0, 0), true},
        {FixedVersion(35, 999, 0, 0), false},
    };
    for (const auto& [version, arm64] : cases) {
        SCOPED_TRACE(version.ToString());
        TestSupport::TestLog log;
        EXPECT_EQ(builder.IsArm64RuntimeAvailable(version), arm64);
        const auto url = builder.GetZipEndpointForArchitecture(version, CpuArchitecture::arm64);
        ASSERT_TRUE(url.has_value());
        // The call succeeds in both cases; a version without an arm64 archive gets the x64 URL,
        // and the log line is the sole sign of the fallback.
        EXPECT_EQ(url->spec(), runtime + (arm64 ? "arm64/" : "x64/") + version.ToString());
        const std::vector<std::string> expectedLog = arm64
            ? std::vector<std::string>{}
            : std::vector<std::string>{"ASSETS | Runtime version " + version.ToString() +
                  " not available as Mac/arm64, falling back to x64"};
        EXPECT_EQ(log.Messages(), expectedLog);

        // A second log, because the first may hold the fallback message; asking for x64 must log
        // nothing, whatever the version.
        TestSupport::TestLog x64Log;
        EXPECT_EQ(builder.GetZipEndpointForArchitecture(version, CpuArchitecture::x64).get_value().spec(),
            runtime + "x64/" + version.ToString());
        EXPECT_TRUE(x64Log.Messages().empty());
    }
}

TEST(RuntimeAssetUrlBuilderTest, ArchiveSegmentsByPlatformAndArchitecture)
{
    const FixedVersion version(37, 121, 80, 40);
    const std::string runtime = "https://cdn.example.com/release/runtime/";
    struct Case {
        OsPlatform platform;
        CpuArchitecture arch;
        std::string expected;  // empty: an error
    };
    // The cast values match none of the platforms or architectures the builder compares with. They
    // show that an unmatched value leaves its segment out and is not an error: Mac with 3 gives
    // "mac/" + version.
    const Case cases[] = {
        {OsPlatform::Mac, CpuArchitecture::x86, ""},
        {OsPlatform::Mac, static_cast<CpuArchitecture>(3), runtime + "mac/37.121.80.40"},
        {OsPlatform::Win, CpuArchitecture::x64, runtime + "x64/37.121.80.40"},
        {OsPlatform::Win, CpuArchitecture::x86, runtime + "37.121.80.40"},
        {OsPlatform::Win, static_cast<CpuArchitecture>(3), runtime + "37.121.80.40"},
        {OsPlatform::Win, CpuArchitecture::arm64, ""},
        {static_cast<OsPlatform>(2), CpuArchitecture::x64, runtime + "37.121.80.40"},
    };
    for (const Case& c : cases) {
        const RuntimeAssetUrlBuilderImpl builder(kAssetsBase, c.platform);
        const auto url = builder.GetZipEndpointForArchitecture(version, c.arch);
        if (c.expected.empty()) {
            ASSERT_TRUE(url.has_error());
            EXPECT_TRUE(
                url.get_error() == "Unable to construct runtime ZIP endpoint for platform Mac and architecture x86" ||
                url.get_error() == "Unable to construct runtime ZIP endpoint for platform Win and architecture arm64")
                << url.get_error();
        } else {
            ASSERT_TRUE(url.has_value());
            EXPECT_EQ(url->spec(), c.expected);
        }
    }
}

TEST(RuntimeAssetUrlBuilderTest, FactoryRefusesAnInvalidBase)
{
    // The preset text shows that a successful call leaves *error alone.
    std::string error = "untouched";
    EXPECT_NE(CreateRuntimeAssetUrlBuilder(kAssetsBase, &error), nullptr);
    EXPECT_EQ(error, "untouched");
    // The unclosed IPv6 bracket makes the URL invalid while its text is kept, so the message has
    // something to quote.
    const GURL invalid("http://[::1");
    ASSERT_FALSE(invalid.possibly_invalid_spec().empty());
    EXPECT_EQ(CreateRuntimeAssetUrlBuilder(invalid, &error), nullptr);
    EXPECT_EQ(error, "Assets base URL is not valid: '" + invalid.possibly_invalid_spec() + "'");
}

}  // namespace
}  // namespace Assets
