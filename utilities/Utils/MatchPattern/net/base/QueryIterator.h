#pragma once

// Walks the key/value pairs of a URL's query in order. Keys and values come
// back as written (still escaped); GetUnescapedValue decodes the value once
// per pair. The URL must outlive the iterator and stay unchanged meanwhile.
// Reading or advancing at the end is written as an internal check record.

#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/MatchPattern/url/Parsed.h"

#include <string>

namespace net {

class QueryIterator {
public:
    explicit QueryIterator(const GURL& url);

    QueryIterator(const QueryIterator&) = delete;
    QueryIterator& operator=(const QueryIterator&) = delete;

    bool IsAtEnd() const { return at_end_; }
    std::string GetKey() const;
    std::string GetValue() const;
    // With "+" as a blank and every escape but the dangerous ones decoded.
    const std::string& GetUnescapedValue();
    void Advance();

private:
    std::string ComponentText(const url::Component& component) const;

    const GURL* url_;
    url::Component query_;
    bool at_end_;
    url::Component key_;
    url::Component value_;
    std::string unescaped_value_;
};

}  // namespace net
