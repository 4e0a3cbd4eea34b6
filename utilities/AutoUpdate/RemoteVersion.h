#pragma once

// One entry of the release endpoint's list of published versions of the
// program: a version of four numbers and whether it is a beta build.
//
// Guarantees: records order by version, and for the same version the
// non-beta one comes first; two records are equal only when both the
// version and the beta flag are.

#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/value_or_error.h"

namespace AutoUpdate {

struct RemoteVersion {
    Base::FixedVersion version;
    bool is_beta = false;

    // Reads {"version": "a.b.c.d", "label": "beta"}; other keys are ignored,
    // a label other than "beta" is logged and counts as none.
    static util::ValueOrError<RemoteVersion> FromJson(const Base::QelValue::Dict& json);

    bool operator==(const RemoteVersion& other) const = default;
    bool operator<(const RemoteVersion& other) const;
};

}  // namespace AutoUpdate
