#pragma once

// The released versions known for one place of publication, as a tree of
// four levels (major, minor, build, patch); each version is held once.
//
// Match gives the greatest known version that every place of the fuzzy
// version accepts: a place that cannot be met below the greatest candidate
// number tries the next smaller one, so a request that some known version
// meets always finds it.

#include <cstdint>
#include <map>

#include "Utils/Application/Version.h"
#include "Utils/FuzzyVersion/FuzzyVersion.h"

class VersionTree {
public:
    void Insert(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t patch);
    // Valid with the four numbers found, or invalid when no known version fits.
    Version Match(const FuzzyVersion& version) const;

private:
    struct Node {
        std::uint32_t number = 0;
        std::map<std::uint32_t, Node> children;
    };
    using Level = std::map<std::uint32_t, Node>;

    static bool MatchFrom(
        const Level& level, const FuzzyVersionPart* const places[4], std::size_t depth, std::uint32_t found[4]);

    Level m_root;
};
