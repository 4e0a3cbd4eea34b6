#pragma once

// One desktop-owner policy: a named dictionary of settings for the
// applications it applies to, chosen by its name (a URL match pattern) or by
// the patterns of its "urls" list. Immutable.

#include <optional>
#include <string>

#include "Permissions/PermissionsCollection.h"
#include "Utils/Base/QelValue.h"

class GURL;

namespace App {

class Policy {
public:
    virtual ~Policy() = default;

    virtual const std::string& GetName() const = 0;
    // The name is "default" exactly.
    virtual bool IsDefault() const = 0;
    // The name, taken as a URL match pattern, matches the URL.
    virtual bool MatchesByName(const GURL& url) const = 0;
    // A text pattern of the list "urls" matches the URL; false without such
    // a list.
    virtual bool MatchesByUrls(const GURL& url) const = 0;
    // The permissions the policy grants; none when "permissions" is not a
    // dictionary.
    virtual std::optional<Permissions::PermissionsCollection> GetPermissions() const = 0;
    virtual const Base::QelValue::Dict& GetPolicyDict() const = 0;
};

}  // namespace App
