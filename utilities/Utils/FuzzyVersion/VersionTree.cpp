/*
 * Keeps versions in nested ordered maps, one level per place, and searches them depth first with
 * backtracking. Numbers shared by several versions, such as a common major, are stored as one
 * node.
 */
#include "Utils/FuzzyVersion/VersionTree.h"

void VersionTree::Insert(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t patch)
{
    Level* level = &m_root;
    for (const std::uint32_t number : {major, minor, build, patch}) {
        // operator[] returns the existing node or adds one, so a repeated version changes nothing.
        Node& node = (*level)[number];
        node.number = number;
        level = &node.children;
    }
}

Version VersionTree::Match(const FuzzyVersion& version) const
{
    const FuzzyVersionPart* const places[4] = {
        &version.GetMajor(), &version.GetMinor(), &version.GetBuild(), &version.GetPatch()};
    std::uint32_t found[4] = {};
    if (!MatchFrom(m_root, places, 0, found)) {
        return Version();
    }
    return Version(
        static_cast<int>(found[0]), static_cast<int>(found[1]), static_cast<int>(found[2]), static_cast<int>(found[3]));
}

bool VersionTree::MatchFrom(
    const Level& level, const FuzzyVersionPart* const places[4], std::size_t depth, std::uint32_t found[4])
{
    if (depth == 4) {
        return true;
    }
    // Keys ascend, so walking backwards makes the first complete path the greatest version.
    for (auto entry = level.rbegin(); entry != level.rend(); ++entry) {
        if (!places[depth]->Accepts(entry->first)) {
            continue;
        }
        // If this branch fails, the next candidate overwrites the slot, so no reset is needed.
        found[depth] = entry->first;
        if (MatchFrom(entry->second.children, places, depth + 1, found)) {
            return true;
        }
    }
    return false;
}
