/*
 * Checks the verification decision with the localhost setting on and then off, reusing one
 * MasterConfig whose second store replaces the first value.
 */
#include "Config/DownloadVerification.h"

#include <gtest/gtest.h>

#include "Config/MasterConfig.h"

namespace {

TEST(DownloadVerificationTest, OnlyLocalDownloadsMaySkipTheCheckAndOnlyWhenConfigured)
{
    MasterConfig config;
    config.SetVerifyBinaryFetchedFromLocalhost(true);
    EXPECT_TRUE(ShouldVerifyDownloadedBinary(GURL("http://localhost:8080/qel.zip"), &config));

    config.SetVerifyBinaryFetchedFromLocalhost(false);
    EXPECT_FALSE(ShouldVerifyDownloadedBinary(GURL("http://localhost:8080/qel.zip"), &config));
    EXPECT_FALSE(ShouldVerifyDownloadedBinary(GURL("http://127.0.0.1/qel.zip"), &config));
    // The IPv6 loopback address does not count as local, so it still needs verification like a
    // remote host.
    EXPECT_TRUE(ShouldVerifyDownloadedBinary(GURL("http://[::1]/qel.zip"), &config));
    EXPECT_TRUE(ShouldVerifyDownloadedBinary(GURL("https://cdn.corvane.com/qel.zip"), &config));
}

}  // namespace
