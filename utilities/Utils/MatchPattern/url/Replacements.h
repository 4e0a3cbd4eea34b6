#pragma once

// A request to change components of a canonical URL. For each of the eight
// components a source text may be given; a component whose source is null is
// left unchanged, otherwise the component locates the new value in its
// source, and an absent component (length -1) removes it.

#include "Utils/MatchPattern/url/Parsed.h"

namespace url {

template <typename CHAR>
struct URLComponentSource {
    URLComponentSource() = default;
    // Every component read from the same text.
    explicit URLComponentSource(const CHAR* text)
        : scheme(text), username(text), password(text), host(text), port(text), path(text), query(text), ref(text)
    {
    }

    const CHAR* scheme = nullptr;
    const CHAR* username = nullptr;
    const CHAR* password = nullptr;
    const CHAR* host = nullptr;
    const CHAR* port = nullptr;
    const CHAR* path = nullptr;
    const CHAR* query = nullptr;
    const CHAR* ref = nullptr;
};

template <typename CHAR>
class Replacements {
public:
    // The scheme can be replaced but not removed.
    void SetScheme(const CHAR* s, const Component& comp) { Set(&sources_.scheme, &components_.scheme, s, comp); }

    void SetUsername(const CHAR* s, const Component& comp) { Set(&sources_.username, &components_.username, s, comp); }
    void ClearUsername() { Clear(&sources_.username, &components_.username); }

    void SetPassword(const CHAR* s, const Component& comp) { Set(&sources_.password, &components_.password, s, comp); }
    void ClearPassword() { Clear(&sources_.password, &components_.password); }

    void SetHost(const CHAR* s, const Component& comp) { Set(&sources_.host, &components_.host, s, comp); }
    void ClearHost() { Clear(&sources_.host, &components_.host); }

    void SetPort(const CHAR* s, const Component& comp) { Set(&sources_.port, &components_.port, s, comp); }
    void ClearPort() { Clear(&sources_.port, &components_.port); }

    void SetPath(const CHAR* s, const Component& comp) { Set(&sources_.path, &components_.path, s, comp); }
    void ClearPath() { Clear(&sources_.path, &components_.path); }

    void SetQuery(const CHAR* s, const Component& comp) { Set(&sources_.query, &components_.query, s, comp); }
    void ClearQuery() { Clear(&sources_.query, &components_.query); }

    void SetRef(const CHAR* s, const Component& comp) { Set(&sources_.ref, &components_.ref, s, comp); }
    void ClearRef() { Clear(&sources_.ref, &components_.ref); }

    const URLComponentSource<CHAR>& sources() const { return sources_; }
    const Parsed& components() const { return components_; }

    bool IsSchemeOverridden() const { return sources_.scheme != nullptr; }

    // A shared empty text: the source of a cleared component.
    static const CHAR* Placeholder()
    {
        static const CHAR empty[] = {0};
        return empty;
    }

private:
    static void Set(const CHAR** source, Component* component, const CHAR* s, const Component& comp)
    {
        *source = s;
        *component = comp;
    }
    static void Clear(const CHAR** source, Component* component)
    {
        *source = Placeholder();
        component->reset();
    }

    URLComponentSource<CHAR> sources_;
    Parsed components_;
};

}  // namespace url
