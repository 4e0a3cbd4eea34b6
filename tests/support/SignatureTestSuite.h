#pragma once

// Test base for checks that go through the code-signing service: one local
// release endpoint, one set of certificates and CRLs and the program's
// code-signing resources per test suite, and a "MacSecApi" service that
// trusts them for each test. The suite's fixture costs seconds: name every
// suite built on it in WHOLE_SUITES of its test executable (CMakeLists), so
// ctest makes the fixture once per run rather than once per case.
// Header-only, like AssertRecorder: it stands on the utilities library,
// which only the tests that use it link.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CodeSigningFixtures.h"
#include "ReleaseServer.h"
#include "Service/ServiceFactory.h"
#include "TempFolder.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Security/MacSecApiFactory.h"
#include "Utils/Security/MacSecApiImpl.h"
#include "platform/CodeSigning/Signer.h"
#include "platform/CodeSigning/TrustSettings.h"

namespace TestSupport {

class SignatureTestSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<ReleaseServer>();
        s_folder = std::make_unique<TempFolder>();
        s_fixtures = std::make_unique<CodeSigningFixtures>(
            s_folder->Path() / "certs", s_server->HttpUrl("/files"), s_server->FilesFolder());
        s_fixtures->WriteResources(s_folder->Path() / "Resources");
    }
    static void TearDownTestSuite()
    {
        s_fixtures.reset();
        s_folder.reset();
        s_server.reset();
    }

    void SetUp() override
    {
        auto settings = Platform::CodeSigning::TrustSettings::LoadFromResources(s_folder->Path() / "Resources");
        ASSERT_TRUE(settings.has_value()) << settings.get_error();
        UseSettings(settings.get_value());
    }

    void UseSettings(const Platform::CodeSigning::TrustSettings& settings)
    {
        m_service.reset();
        m_service = std::make_unique<ScopedTestingFactory>(Security::MacSecApiFactory::GetInstance(),
            [settings] { return std::make_unique<Security::MacSecApiImpl>(settings); });
    }

    // The signing identity of a fixture leaf with its issuer.
    static Platform::CodeSigning::SigningIdentity Identity(const std::string& leaf)
    {
        return s_fixtures->Identity(leaf);
    }

    // One trusted-app configuration of the customer certificate that trusts
    // the manifest URL and grants the features (JSON objects,
    // comma-separated).
    static std::string TrustedAppConfiguration(const std::string& trustedUrl, const std::string& features)
    {
        return R"({"certificate": ")" + Base64Encode(s_fixtures->Der("customer")) +
            R"(", "trustedSources": [{"type": "configUrl", "value": ")" + trustedUrl + R"("}], "features": [)" +
            features + "]}";
    }

    static std::string TrustedAppFeature(const std::string& name, const std::string& parameters)
    {
        return R"({"name": ")" + name + R"(", "enabled": true, "parameters": )" + parameters + "}";
    }

    // The manifest member "trustedAppConfigs" holding the configurations
    // signed by the maker.
    static std::string SignedTrustedAppConfigs(const std::vector<std::string>& configurations)
    {
        std::string value = "[";
        for (const std::string& configuration : configurations) {
            value += (value.size() > 1 ? ", " : "") + configuration;
        }
        value += "]";
        const auto signature = Platform::CodeSigning::SignData(value, Identity("maker"));
        EXPECT_TRUE(signature.has_value()) << signature.get_error();
        return R"("trustedAppConfigs": {"signature": {"mac": ")" + Base64Encode(signature.get_value()) +
            R"("}, "value": ")" + Base64Encode(value) + R"("})";
    }

    static inline std::unique_ptr<ReleaseServer> s_server;
    static inline std::unique_ptr<TempFolder> s_folder;
    static inline std::unique_ptr<CodeSigningFixtures> s_fixtures;
    std::unique_ptr<ScopedTestingFactory> m_service;
};

}  // namespace TestSupport
