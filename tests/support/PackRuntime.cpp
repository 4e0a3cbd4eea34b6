/*
 * Builds application bundles around a copy of the bus_peer program and packs them as zip archives.
 * The work is layered: a bundle is written, then signed if an identity is given, then packed from
 * a temporary folder that holds nothing else. Failures of the platform calls, which come back as
 * results, are turned into std::runtime_error here, so callers need not check anything.
 */
#include "PackRuntime.h"

#include "BusPeer.h"
#include "FileText.h"
#include "TempFolder.h"
#include "platform/PropertyList/PropertyList.h"
#include "platform/Zip/Zip.h"

#include <stdexcept>

namespace TestSupport {

namespace {

namespace fs = std::filesystem;

std::string InfoPlist(const RuntimePackage& package)
{
    const bool runtime = package.name == kRuntimeBundleName;
    Platform::PlistValue::Dict dict = {
        {"CFBundleExecutable", Platform::PlistValue(package.name)},
        {"CFBundleIdentifier",
            Platform::PlistValue(runtime ? std::string("com.corvane.corvane") : "com.corvane.test." + package.name)},
        {"CFBundleName", Platform::PlistValue(package.name)},
        {"CFBundleVersion", Platform::PlistValue(runtime ? package.version : package.bundleVersion)},
    };
    if (!runtime) {
        dict.push_back({"RuntimeVersion", Platform::PlistValue(package.version)});
    }
    // A manifest URL set on a runtime package is ignored.
    if (!runtime && !package.manifestUrl.empty()) {
        dict.push_back({"ManifestUrl", Platform::PlistValue(package.manifestUrl)});
    }
    auto text = Platform::WriteXmlPropertyList(Platform::PlistValue(std::move(dict)));
    if (text.has_error()) {
        throw std::runtime_error("cannot write the Info.plist: " + text.get_error());
    }
    return text.get_value();
}

}  // namespace

fs::path WriteRuntimeBundle(const fs::path& folder, const RuntimePackage& package)
{
    const fs::path bundle = folder / (package.name + ".app");
    const fs::path contents = bundle / "Contents";
    fs::create_directories(contents / "MacOS");
    if (!package.contents.empty()) {
        fs::copy(package.contents, contents,
            fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    }
    const fs::path executable = contents / "MacOS" / package.name;
    fs::copy_file(BusPeer::Program(), executable, fs::copy_options::overwrite_existing);
    // Set explicitly, so that the mode does not depend on how the bus_peer program was built or
    // installed.
    fs::permissions(executable, fs::perms(0755));
    WriteFileText(contents / "Info.plist", InfoPlist(package));
    return bundle;
}

fs::path WriteSignedBundle(
    const fs::path& folder, const RuntimePackage& package, const Platform::CodeSigning::SigningIdentity* identity)
{
    const fs::path bundle = WriteRuntimeBundle(folder, package);
    // Signing comes after the last write to the bundle, since a file changed later would no longer
    // match the signature.
    if (identity != nullptr) {
        const auto signedBundle = Platform::CodeSigning::SignBundle(bundle, *identity);
        if (signedBundle.has_error()) {
            throw std::runtime_error("cannot sign " + bundle.string() + ": " + signedBundle.get_error());
        }
    }
    return bundle;
}

void PackFolder(const fs::path& folder, const fs::path& archive)
{
    const auto packed = Platform::Zip::Pack(folder.string(), archive.string());
    if (packed.has_error()) {
        throw std::runtime_error("cannot pack " + archive.string() + ": " + packed.get_error().message);
    }
}

void PackRuntime(
    const RuntimePackage& package, const Platform::CodeSigning::SigningIdentity* identity, const fs::path& archive)
{
    // Holds only the bundle while packing, so the bundle is the archive's top entry; removed on
    // return or when an exception passes through.
    const TempFolder folder;
    WriteSignedBundle(folder.Path(), package, identity);
    PackFolder(folder.Path(), archive);
}

void PackInstaller(
    const RuntimePackage& package, const Platform::CodeSigning::SigningIdentity* identity, const fs::path& archive)
{
    const TempFolder folder;
    // For "Viewer" the archive holds "Viewer
    // Installer.app/Contents/Helpers/Application/Viewer.app". Only the inner bundle gets an
    // Info.plist and a signature; the outer one is just folders.
    const fs::path application =
        folder.Path() / (package.name + " Installer.app") / "Contents" / "Helpers" / "Application";
    fs::create_directories(application);
    WriteSignedBundle(application, package, identity);
    PackFolder(folder.Path(), archive);
}

}  // namespace TestSupport
