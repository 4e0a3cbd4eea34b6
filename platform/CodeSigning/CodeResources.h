#pragma once

// The resource list of a signed bundle, Contents/_CodeSignature/CodeResources:
// one UTF-8 line "<kind> <sha256-hex> <path>\n" for every entry of the
// bundle except the two signature files, sorted bytewise by path. Kinds: "f"
// a file, "x" a file with an execute bit, "l" a symbolic link, hashed over
// its target text. Folders are walked, not listed; links are never followed.
//
// A bundle cannot be listed (nor signed, nor verified) when it holds an
// entry of another type, a path with a line break, or a link whose target
// is absolute or resolves outside the bundle.

#include <filesystem>
#include <optional>
#include <string>

#include "Utils/Base/value_or_error.h"

namespace Platform::CodeSigning::CodeResources {

inline constexpr const char* kSignatureFolder = "Contents/_CodeSignature";
inline constexpr const char* kResourcesPath = "Contents/_CodeSignature/CodeResources";
inline constexpr const char* kSignaturePath = "Contents/_CodeSignature/CodeSignature";

// The list of the bundle as it is now. The files are read on a few
// threads, each through one buffer of its own; the heap they used is given
// back to the system before the list is answered.
util::ValueOrError<std::string> Make(const std::filesystem::path& bundle);

// Succeeds when the bundle matches the stored list exactly; otherwise the
// error is the first difference ("added", "missing" or "modified" and the
// path) or the reason it cannot be listed. Finding the difference holds
// nothing per line of the stored list, so its memory grows with the bundle's
// entries, not with the stored list.
util::VoidOrError Matches(const std::filesystem::path& bundle, const std::string& stored);

}  // namespace Platform::CodeSigning::CodeResources
