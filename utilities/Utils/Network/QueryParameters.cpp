/*
 * Edits a query by building new text and handing it to GURL, which returns a changed copy; the URL
 * passed in is not modified. Removal collects the parameters to keep, clears the query and appends
 * them again one at a time.
 */
#include "Utils/Network/QueryParameters.h"

#include "Utils/MatchPattern/net/base/QueryIterator.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace Utils::Network {

GURL AppendQueryParameter(const GURL& url, const std::string& name, const std::string& value)
{
    const std::string parameter = value.empty() ? name : name + "=" + value;
    const std::string query = url.query();
    const std::string new_query = query.empty() ? parameter : query + "&" + parameter;
    GURL::Replacements replacements;
    // url::Component measures in int, so the length is capped before the cast.
    const int query_length = static_cast<int>(std::min<size_t>(new_query.size(), INT_MAX));
    // The replacement only points into new_query, which must live until ReplaceComponents returns.
    replacements.SetQuery(new_query.c_str(), url::Component(0, query_length));
    return url.ReplaceComponents(replacements);
}

GURL RemoveQueryParameter(const GURL& url, const std::string& name)
{
    std::vector<std::pair<std::string, std::string>> kept;
    for (net::QueryIterator it(url); !it.IsAtEnd(); it.Advance()) {
        if (it.GetKey() != name) {
            kept.emplace_back(it.GetKey(), it.GetValue());
        }
    }
    GURL::Replacements replacements;
    replacements.ClearQuery();
    GURL result = url.ReplaceComponents(replacements);
    for (const auto& [key, value] : kept) {
        result = AppendQueryParameter(result, key, value);
    }
    return result;
}

std::vector<std::string> GetAllValuesForKeyInQuery(const GURL& url, const std::string& key)
{
    std::vector<std::string> values;
    for (net::QueryIterator it(url); !it.IsAtEnd(); it.Advance()) {
        if (it.GetKey() == key) {
            values.push_back(it.GetValue());
        }
    }
    return values;
}

}  // namespace Utils::Network
