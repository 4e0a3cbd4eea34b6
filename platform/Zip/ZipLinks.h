#pragma once

// The links of an unpacked archive judged on the tree they lie in, as the
// system resolves them: a link of the tree met on the way is followed, so a
// target that stays inside by its text but runs through another link of the
// archive is judged by where that link leads. The judgement does not depend
// on the order in which the archive made its links.

#include <string>

namespace Platform::Zip {

// The most links one resolution may follow, the system's own limit: a link
// whose resolution follows more, itself counted (a loop of links among
// them), is refused.
inline constexpr int kMaxLinkFollows = 40;

// Whether every link below folder (a folder that holds only what one archive
// made) leads to a place inside it. Below an item that is missing or not a
// folder, the rest of a target is taken as plain folders. When not, *why
// names the first link refused and the reason.
bool LinksStayInside(const std::string& folder, std::string* why);

}  // namespace Platform::Zip
