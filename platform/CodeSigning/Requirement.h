#pragma once

// A code requirement: clauses joined by " and ", each one of
//
//   anchor apple generic                  the chain ends at a platform anchor
//   anchor trusted                        the chain ends at a platform or a
//                                         configured code-signing anchor
//   certificate leaf[subject.CN]="NAME"   the leaf's only subject common name
//                                         is NAME (inside the quotes, \" and
//                                         \\ stand for " and \)
//
// Any other text is refused. Chains are never anchored in the system store.

#include <optional>
#include <string>
#include <string_view>

#include "Utils/Base/value_or_error.h"

namespace Platform::CodeSigning {

struct Requirement {
    bool platformAnchor = false;
    bool trustedAnchor = false;
    std::optional<std::string> leafCommonName;

    // Fails, saying where and why, for a text outside the grammar (two
    // different leaf names in one requirement included).
    static util::ValueOrError<Requirement> Parse(std::string_view text);
};

}  // namespace Platform::CodeSigning
