#pragma once

// The resource list of a signed bundle, Contents/_CodeSignature/CodeResources:
// one UTF-8 line "<kind> <sha256-hex> <path>\n" for every entry of the
// bundle except the two signature files, sorted bytewise by path. Kinds: "f"
// a file, "x" a file with an execute bit, "l" a symbolic link, hashed over
// its target text. Folders are walked, not listed; links are never followed.
//
// A bundle cannot be listed (nor signed, nor verified) when it holds an
// entry of another type, a path with a line break, or a link whose target
// is absolute or resolves outside the bundle. When several entries fail,
// the one answered is the first in path order.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Utils/Base/value_or_error.h"

namespace Platform::CodeSigning::CodeResources {

inline constexpr const char* kSignatureFolder = "Contents/_CodeSignature";
inline constexpr const char* kResourcesPath = "Contents/_CodeSignature/CodeResources";
inline constexpr const char* kSignaturePath = "Contents/_CodeSignature/CodeSignature";

// The list of a bundle, made while its owner goes on. The constructor walks
// the bundle on the calling thread, then leaves its files to be hashed on
// other threads (one per core the process may run on, at most 16); Text and
// Matches wait for them. The hashing threads allocate nothing on the heap:
// each reads through a buffer on its own stack, given back to the system
// when the thread ends, so a check leaves no heap behind on them. Destroying
// a listing that was not waited for stops its threads at their next read
// and waits for them.
class Listing {
public:
    explicit Listing(const std::filesystem::path& bundle);
    ~Listing();
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // The list of the bundle as it was read.
    util::ValueOrError<std::string> Text();

    // Succeeds when the bundle matches the stored list exactly; otherwise the
    // error is the first difference ("added", "missing" or "modified" and the
    // path) or the reason it cannot be listed. Finding the difference holds
    // nothing per line of the stored list, so its memory grows with the
    // bundle's entries, not with the stored list.
    util::VoidOrError Matches(std::string_view stored);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The list of the bundle as it is now.
util::ValueOrError<std::string> Make(const std::filesystem::path& bundle);

}  // namespace Platform::CodeSigning::CodeResources
