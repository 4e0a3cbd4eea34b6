#pragma once

// Runtime bundles and archives for tests, the benchmarks and the demo, made
// of the stand-in runtime (the bus_peer program in its script mode).
//
// A runtime is Corvane.app: Contents/MacOS/Corvane (mode 0755) and
// Contents/Info.plist with the identifier "com.corvane.corvane" and the
// version as "CFBundleVersion". A bundle of another name is a standalone
// application whose Info.plist names the version as "RuntimeVersion", its
// own version as "CFBundleVersion" and, when given, its "ManifestUrl". A
// packed archive unpacks to the bundle alone; a packed installer to the
// bundle inside "<name> Installer.app/Contents/Helpers/Application".

#include <filesystem>
#include <string>
#include <utility>

#include "platform/CodeSigning/Signer.h"

namespace TestSupport {

inline constexpr const char* kRuntimeBundleName = "Corvane";

struct RuntimePackage {
    explicit RuntimePackage(std::string version, std::string name = kRuntimeBundleName)
        : version(std::move(version)), name(std::move(name))
    {
    }

    std::string version;
    std::string name;
    // When not empty, a folder whose files are copied into the bundle's
    // Contents before the stand-in and the Info.plist are written.
    std::filesystem::path contents;
    // A standalone application's own version and manifest URL.
    std::string bundleVersion = "1.0.0.0";
    std::string manifestUrl;
};

// Writes <folder>/<name>.app, unsigned, and returns its path. Throws
// std::runtime_error on failure.
std::filesystem::path WriteRuntimeBundle(const std::filesystem::path& folder, const RuntimePackage& package);

// Writes <folder>/<name>.app signed by identity (unsigned when identity is
// null) and returns its path. Throws std::runtime_error on failure.
std::filesystem::path WriteSignedBundle(const std::filesystem::path& folder, const RuntimePackage& package,
    const Platform::CodeSigning::SigningIdentity* identity);

// Writes the bundle in a private folder, signs it by identity (leaves it
// unsigned when identity is null) and packs it as archive. Throws
// std::runtime_error on failure.
void PackRuntime(const RuntimePackage& package, const Platform::CodeSigning::SigningIdentity* identity,
    const std::filesystem::path& archive);

// The same, packed as a standalone application's installer.
void PackInstaller(const RuntimePackage& package, const Platform::CodeSigning::SigningIdentity* identity,
    const std::filesystem::path& archive);

// Packs everything in folder as archive, names relative to the folder.
// Throws std::runtime_error on failure.
void PackFolder(const std::filesystem::path& folder, const std::filesystem::path& archive);

}  // namespace TestSupport
