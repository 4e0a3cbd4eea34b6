/*
 * Steps through a URL's query one pair at a time, keeping only positions into the URL's own text.
 * Advance cuts the next pair off query_ and drops the decoded value of the previous one; the
 * getters copy or decode on demand.
 */
#include "Utils/MatchPattern/net/base/QueryIterator.h"

#include "Utils/MatchPattern/base/Check.h"
#include "Utils/MatchPattern/base/strings/Unescape.h"
#include "Utils/MatchPattern/url/UrlParse.h"

namespace net {

// An invalid URL starts at the end, so its query is never read. Otherwise the first pair is loaded
// at once.
QueryIterator::QueryIterator(const GURL& url) : url_(&url), at_end_(!url.is_valid())
{
    if (!at_end_) {
        query_ = url.parsed_for_possibly_invalid_spec().query;
        Advance();
    }
}

std::string QueryIterator::GetKey() const
{
    URL_CHECK(!at_end_);
    return ComponentText(key_);
}

std::string QueryIterator::GetValue() const
{
    URL_CHECK(!at_end_);
    return ComponentText(value_);
}

const std::string& QueryIterator::GetUnescapedValue()
{
    URL_CHECK(!at_end_);
    if (value_.len < 1 || !unescaped_value_.empty()) {
        return unescaped_value_;
    }
    unescaped_value_ = base::UnescapeURLComponent(GetValue(),
        base::UnescapeRule::SPACES | base::UnescapeRule::PATH_SEPARATORS |
            base::UnescapeRule::URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS | base::UnescapeRule::REPLACE_PLUS_WITH_SPACE);
    return unescaped_value_;
}

void QueryIterator::Advance()
{
    URL_CHECK(!at_end_);
    key_.reset();
    value_.reset();
    unescaped_value_.clear();
    at_end_ = !url::ExtractQueryKeyValue(url_->possibly_invalid_spec().c_str(), &query_, &key_, &value_);
}

std::string QueryIterator::ComponentText(const url::Component& component) const
{
    // This covers a missing component as well as an empty one; a negative length cast to size_t
    // would become huge.
    if (component.len < 1) {
        return std::string();
    }
    return url_->possibly_invalid_spec().substr(
        static_cast<size_t>(component.begin), static_cast<size_t>(component.len));
}

}  // namespace net
