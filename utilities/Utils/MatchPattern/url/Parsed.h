#pragma once

// Where the parts of a URL lie in its text. A Component is a begin offset and
// a length in code units; the length -1 means "absent", which later code
// treats differently from "present but empty" (length 0). Parsed holds the
// eight components of one URL and, for a filesystem: URL, the components of
// its inner URL as offsets into the same text. Copies of a Parsed are deep.

#include <memory>

namespace url {

struct Component {
    Component() = default;
    Component(int b, int l) : begin(b), len(l) { }

    int end() const { return begin + len; }
    // Present: the length is not -1.
    bool is_valid() const { return len != -1; }
    bool is_nonempty() const { return len > 0; }
    void reset()
    {
        begin = 0;
        len = -1;
    }

    bool operator==(const Component&) const = default;

    int begin = 0;
    int len = -1;
};

// The component from begin up to (not including) end.
inline Component MakeRange(int begin, int end)
{
    return Component(begin, end - begin);
}

// Results of ParsePort besides a port number.
enum { PORT_UNSPECIFIED = -1, PORT_INVALID = -2 };

struct Parsed {
    // The components in the order they appear in a URL.
    enum ComponentType { SCHEME, USERNAME, PASSWORD, HOST, PORT, PATH, QUERY, REF };

    Parsed() = default;
    Parsed(const Parsed& other);
    Parsed& operator=(const Parsed& other);
    ~Parsed() = default;

    // Length of the parsed text without trailing material that belongs to no
    // component.
    int Length() const;

    // Where the given component starts, or would start if it were present.
    // With include_delimiter the position of the port's ':', the query's '?'
    // or the ref's '#' is given instead of the component's first character.
    int CountCharactersBefore(ComponentType type, bool include_delimiter) const;

    // Everything after the scheme's ':'; absent when that is empty.
    Component GetContent() const;

    Parsed* inner_parsed() const { return inner_parsed_.get(); }
    void set_inner_parsed(const Parsed& inner);
    void clear_inner_parsed() { inner_parsed_.reset(); }

    Component scheme;
    Component username;
    Component password;
    Component host;
    Component port;
    Component path;
    Component query;
    Component ref;

    // Set when tab, CR or LF were removed from the input and the input holds
    // a '<'. Carried with the value, never interpreted here.
    bool markup_after_whitespace_removal = false;

private:
    std::unique_ptr<Parsed> inner_parsed_;
};

}  // namespace url
