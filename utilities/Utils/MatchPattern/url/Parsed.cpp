/*
 * Copies URL offset records and answers position questions from them without looking at the URL
 * text. Length() and GetContent() both rest on CountCharactersBefore(), which walks the components
 * in URL order and so relies on their offsets rising in that order. Assignment and
 * set_inner_parsed() call each other, which carries a chain of inner records across level by
 * level.
 */
#include "Utils/MatchPattern/url/Parsed.h"

namespace url {

Parsed::Parsed(const Parsed& other)
    : scheme(other.scheme),
      username(other.username),
      password(other.password),
      host(other.host),
      port(other.port),
      path(other.path),
      query(other.query),
      ref(other.ref),
      markup_after_whitespace_removal(other.markup_after_whitespace_removal)
{
    if (other.inner_parsed_) {
        // A unique_ptr cannot be copied, so a new record is built, and this constructor runs again
        // for that record's own inner one.
        inner_parsed_ = std::make_unique<Parsed>(*other.inner_parsed_);
    }
}

Parsed& Parsed::operator=(const Parsed& other)
{
    if (this == &other) {
        return *this;
    }
    scheme = other.scheme;
    username = other.username;
    password = other.password;
    host = other.host;
    port = other.port;
    path = other.path;
    query = other.query;
    ref = other.ref;
    markup_after_whitespace_removal = other.markup_after_whitespace_removal;
    if (other.inner_parsed_) {
        set_inner_parsed(*other.inner_parsed_);
    } else {
        clear_inner_parsed();
    }
    return *this;
}

void Parsed::set_inner_parsed(const Parsed& inner)
{
    // An existing inner object is assigned in place, so a pointer obtained from inner_parsed()
    // stays valid. Passing in this object's own inner record ends at the self-assignment check.
    if (inner_parsed_) {
        *inner_parsed_ = inner;
    } else {
        inner_parsed_ = std::make_unique<Parsed>(inner);
    }
}

int Parsed::Length() const
{
    if (ref.is_valid()) {
        return ref.end();
    }
    return CountCharactersBefore(REF, false);
}

int Parsed::CountCharactersBefore(ComponentType type, bool include_delimiter) const
{
    if (type == SCHEME) {
        return scheme.begin;
    }

    // Each present component before the requested one moves the position to
    // its end, past the '@' or ':' that follows user information.
    int cur = 0;
    if (scheme.is_valid()) {
        cur = scheme.end() + 1;
    }

    if (username.is_valid()) {
        if (type <= USERNAME) {
            return username.begin;
        }
        cur = username.end() + 1;
    }
    if (password.is_valid()) {
        if (type <= PASSWORD) {
            return password.begin;
        }
        cur = password.end() + 1;
    }
    if (host.is_valid()) {
        if (type <= HOST) {
            return host.begin;
        }
        // There is no +1 here because a following ':' is accounted for by the port, as port.begin
        // - 1.
        cur = host.end();
    }
    if (port.is_valid()) {
        if (type < PORT || (type == PORT && include_delimiter)) {
            return port.begin - 1;
        }
        if (type == PORT) {
            return port.begin;
        }
        cur = port.end();
    }
    if (path.is_valid()) {
        if (type <= PATH) {
            return path.begin;
        }
        cur = path.end();
    }
    if (query.is_valid()) {
        if (type < QUERY || (type == QUERY && include_delimiter)) {
            return query.begin - 1;
        }
        if (type == QUERY) {
            return query.begin;
        }
        cur = query.end();
    }
    if (ref.is_valid()) {
        if (type == REF && !include_delimiter) {
            return ref.begin;
        }
        return ref.begin - 1;
    }
    return cur;
}

Component Parsed::GetContent() const
{
    // For "mailto:a@b" the path begins at 7 and Length() is 10, which gives (7, 3). A '?' or '#'
    // directly after the scheme's ':' counts as content, since the walk then returns the
    // delimiter's position.
    const int begin = CountCharactersBefore(USERNAME, false);
    const int len = Length() - begin;
    return len == 0 ? Component() : Component(begin, len);
}

}  // namespace url
