/*
 * Compares composed URLs as whole strings. Most checks construct the implementation directly, so
 * the test and not the machine chooses platform and flavour; the last test goes through the
 * factory. For values outside their enumeration, an AssertRecorder collects the reports, so both
 * the report and the shortened URL can be checked.
 */
#include "Assets/QelAssetUrlBuilderImpl.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"

namespace Assets {
namespace {

using Base::CpuArchitecture;
using Base::FixedVersion;
using Base::OsPlatform;

// Has no trailing slash while kRelease has one, so the comparisons also show that the builder adds
// it.
const GURL kBase("https://cdn.example.com/release");
const std::string kRelease = "https://cdn.example.com/release/";

TEST(QelAssetUrlBuilderTest, EndpointsOnMac)
{
    const QelAssetUrlBuilderImpl builder(kBase, OsPlatform::Mac, QelFlavour::Release);
    EXPECT_EQ(builder.GetRemoteVersionListEndpoint().spec(), kRelease + "meta/qel/versions");
    EXPECT_EQ(builder.GetLatestVersionEndpoint(CpuArchitecture::arm64, QelChannel::Stable).spec(),
        kRelease + "qel/mac/arm64-x64/latestVersion");
    EXPECT_EQ(builder.GetLatestVersionEndpoint(CpuArchitecture::x64, QelChannel::Beta).spec(),
        kRelease + "qel/mac/x64/betaVersion");
    EXPECT_EQ(builder.GetLatestZipEndpoint(CpuArchitecture::arm64).spec(), kRelease + "qel/mac/arm64-x64/latest");
    EXPECT_EQ(builder.GetZipEndpoint(CpuArchitecture::x64, FixedVersion(13, 2, 0, 1)).spec(),
        kRelease + "qel/mac/x64/13.2.0.1");
    EXPECT_EQ(
        builder.GetZipEndpoint(CpuArchitecture::x86, FixedVersion(13, 2, 0, 1)).spec(), kRelease + "qel/mac/13.2.0.1");

    // Starts from a base that already ends in "/", so a second slash added by mistake would show
    // here.
    const QelAssetUrlBuilderImpl alpha(GURL(kRelease), OsPlatform::Mac, QelFlavour::Alpha);
    EXPECT_EQ(alpha.GetRemoteVersionListEndpoint().spec(), kRelease + "meta/qel-alpha/versions");
}

TEST(QelAssetUrlBuilderTest, OtherPlatformsHaveNoPlatformSegment)
{
    const QelAssetUrlBuilderImpl builder(kBase, OsPlatform::Win, QelFlavour::Release);
    EXPECT_EQ(builder.GetLatestZipEndpoint(CpuArchitecture::x64).spec(), kRelease + "qel/x64/latest");
}

TEST(QelAssetUrlBuilderTest, ValuesOutsideTheirEnumerationLeaveTheirSegmentOut)
{
    TestSupport::AssertRecorder asserts;
    // The enumerators are 0 and 1, so 2 matches no case of the switch.
    const QelAssetUrlBuilderImpl builder(kBase, OsPlatform::Mac, static_cast<QelFlavour>(2));
    EXPECT_EQ(builder.GetRemoteVersionListEndpoint().spec(), kRelease + "meta/versions");
    // One report only: the flavour is looked up once, and the shortened URL is valid and adds no
    // second one. ASSERT protects the indexing below.
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].message, L"Unknown QEL flavour");
    EXPECT_EQ(asserts.Reports()[0].function, "GetQelFlavourPath");

    // Drops the flavour report, so the count below covers the channel alone.
    asserts.Clear();
    // A valid flavour is needed now, since the builder above would add its own report.
    const QelAssetUrlBuilderImpl release(kBase, OsPlatform::Mac, QelFlavour::Release);
    EXPECT_EQ(release.GetLatestVersionEndpoint(CpuArchitecture::x64, static_cast<QelChannel>(5)).spec(),
        kRelease + "qel/mac/x64/");
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].message, L"Unknown QEL channel");
}

TEST(QelAssetUrlBuilderTest, PackageArchitectureAndFactory)
{
    EXPECT_EQ(GetQelPackageArchitecture(FixedVersion(13, 999, 999, 999)), CpuArchitecture::x64);
    EXPECT_EQ(GetQelPackageArchitecture(FixedVersion(14, 0, 0, 0)), CpuArchitecture::arm64);
    EXPECT_EQ(GetQelPackageArchitecture(FixedVersion(15, 1, 0, 0)), CpuArchitecture::arm64);
    EXPECT_EQ(GetCurrentQelFlavour(), QelFlavour::Release);

    std::string error;
    const auto builder = CreateQelAssetUrlBuilder(kBase, &error);
    ASSERT_NE(builder, nullptr);
    // The factory takes the platform from the running machine; this URL has no platform segment,
    // so the expected text is the same everywhere.
    EXPECT_EQ(builder->GetRemoteVersionListEndpoint().spec(), kRelease + "meta/qel/versions");
    EXPECT_EQ(CreateQelAssetUrlBuilder(GURL(), &error), nullptr);
    EXPECT_EQ(error, "Assets base URL is not valid: ''");
}

}  // namespace
}  // namespace Assets
