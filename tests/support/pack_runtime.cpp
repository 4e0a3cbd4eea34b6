// Packs the stand-in runtime as an archive (see PackRuntime.h):
//
//   pack_runtime --version V [--name NAME] [--contents FOLDER]
//                [--cert PEM --key PEM [--intermediate PEM]...] ARCHIVE
//
// Without --cert the bundle is left unsigned.

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PackRuntime.h"

int main(int argc, char** argv)
{
    // The package starts with an empty version, which the check after the loop rejects, so the
    // version has to come from the command line.
    TestSupport::RuntimePackage package("");
    std::string certificate;
    std::string key;
    std::vector<std::filesystem::path> intermediates;
    std::string archive;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option given as the last word fails its own branch, and its leading dashes keep it
        // from being taken as the archive, so it ends in the usage text.
        const bool hasValue = i + 1 < argc;
        if (option == "--version" && hasValue) {
            package.version = argv[++i];
        } else if (option == "--name" && hasValue) {
            package.name = argv[++i];
        } else if (option == "--contents" && hasValue) {
            package.contents = argv[++i];
        } else if (option == "--cert" && hasValue) {
            certificate = argv[++i];
        } else if (option == "--key" && hasValue) {
            key = argv[++i];
        } else if (option == "--intermediate" && hasValue) {
            intermediates.emplace_back(argv[++i]);
        } else if (archive.empty() && !option.starts_with("--")) {
            archive = option;
        } else {
            // An empty archive name marks the command line as bad. Stopping here matters, since a
            // later plain word would otherwise fill the name again and hide the error; a second
            // plain word also lands here.
            archive.clear();
            break;
        }
    }
    // A certificate without a key, or a key without a certificate, makes the two sides differ and
    // is refused.
    if (archive.empty() || package.version.empty() || certificate.empty() != key.empty()) {
        std::cerr << "usage: pack_runtime --version V [--name NAME] [--contents FOLDER] "
                     "[--cert PEM --key PEM [--intermediate PEM]...] ARCHIVE"
                  << std::endl;
        return 2;
    }
    try {
        // Declared outside the block that fills it, because the pointer handed to PackRuntime must
        // stay valid during that call.
        std::optional<Platform::CodeSigning::SigningIdentity> identity;
        if (!certificate.empty()) {
            auto read = Platform::CodeSigning::SigningIdentity::FromPemFiles(certificate, key, intermediates);
            if (read.has_error()) {
                throw std::runtime_error(read.get_error());
            }
            identity = std::move(read).get_value();
        }
        TestSupport::PackRuntime(package, identity ? &*identity : nullptr, archive);
    } catch (const std::exception& error) {
        std::cerr << "pack_runtime: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
