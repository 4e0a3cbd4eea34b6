#pragma once

// Reading and editing the name/value parameters of a URL's query. Names and
// values are taken and given as written in the query (no escaping or
// unescaping here; the URL canonicaliser escapes what a query may not hold).
// Stateless; any thread. An invalid URL stays invalid.

#include "Utils/MatchPattern/url/GURL.h"

#include <string>
#include <vector>

namespace Utils::Network {

// Appends "name=value", or just "name" for an empty value.
GURL AppendQueryParameter(const GURL& url, const std::string& name, const std::string& value);

// Drops every parameter whose key is exactly name; the others keep their
// order, and one with an empty value comes back without "=".
GURL RemoveQueryParameter(const GURL& url, const std::string& name);

// The raw values of every parameter whose key is exactly key, in order.
std::vector<std::string> GetAllValuesForKeyInQuery(const GURL& url, const std::string& key);

}  // namespace Utils::Network
