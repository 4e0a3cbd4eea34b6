/*
 * Decides whether the symbolic links of an unpacked folder stay within it. LinksStayInside reads
 * the folders and links into a tree of nodes, then judges each link on that tree alone, without
 * going back to the disk. Resolve and Walk call each other: Walk steps through a target one
 * component at a time, and when it meets another link it asks Resolve where that one leads. A
 * successful result is kept in the link's node, so later walks through the same link reuse it. The
 * first refusal ends the judging.
 */
#include "platform/Zip/ZipLinks.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Platform::Zip {

namespace {

namespace fs = std::filesystem;

// A folder or a link of the tree (files are not kept: below a file nothing
// can be found, as below a missing item).
struct Node {
    enum class State { Unresolved, Resolving, Resolved };

    // Null marks the top folder. Walk relies on this to notice a ".." that would leave the tree.
    Node* parent = nullptr;
    std::string name;
    std::unordered_map<std::string, std::unique_ptr<Node>> children;
    // Set for a link.
    std::optional<std::string> target;
    State state = State::Unresolved;
    // Where a resolved link leads, and how many links resolving it follows,
    // itself included.
    struct Place {
        const Node* node = nullptr;
        // Components below node that do not exist in the tree.
        std::size_t missing = 0;
    } resolved;
    int follows = 0;

    std::string Path() const
    {
        return parent == nullptr ? std::string() : (parent->parent == nullptr ? name : parent->Path() + "/" + name);
    }
};

enum class Outcome { Inside, Outside, TooManyLinks };

class LinkTree {
public:
    // Reads the folders and links below folder; false (with *why) when the
    // tree cannot be read.
    bool Read(const std::string& folder, std::string* why);
    bool Judge(std::string* why);

private:
    Outcome Resolve(Node* link, int depth);
    Outcome Walk(Node::Place at, std::string_view target, int depth, int* follows, Node::Place* end);

    Node m_root;
    // Points at nodes owned by their parents' children maps. Each node has its own heap
    // allocation, so these pointers stay valid while the maps grow.
    std::vector<Node*> m_links;
};

bool LinkTree::Read(const std::string& folder, std::string* why)
{
    std::error_code code;
    // The folder at each depth of the walk: the parents of its next items.
    std::vector<Node*> parents{&m_root};
    // Without the option to follow directory links, the walk does not enter a linked folder: the
    // link is one item, and nothing behind it is read.
    fs::recursive_directory_iterator items(folder, fs::directory_options::none, code);
    for (; !code && items != fs::recursive_directory_iterator(); items.increment(code)) {
        const auto status = items->symlink_status(code);
        if (code) {
            break;
        }
        const bool isFolder = fs::is_directory(status);
        const bool isLink = fs::is_symlink(status);
        const auto depth = static_cast<std::size_t>(items.depth());
        if (depth >= parents.size()) {
            *why = "Unable to read the unpacked links in '" + folder + "': a folder was skipped";
            return false;
        }
        // Drops the folders the walk has left. After "a/b" the vector holds top, a and b; a next
        // item at depth 0 cuts it back to top alone, which is then its parent.
        parents.resize(depth + 1);
        if (!isFolder && !isLink) {
            continue;
        }
        Node* parent = parents.back();
        auto node = std::make_unique<Node>();
        node->parent = parent;
        node->name = items->path().filename().string();
        if (isLink) {
            node->target = fs::read_symlink(items->path(), code).string();
            if (code) {
                break;
            }
            m_links.push_back(node.get());
        } else {
            parents.push_back(node.get());
        }
        parent->children.emplace(node->name, std::move(node));
    }
    if (code) {
        *why = "Unable to read the unpacked links in '" + folder + "': " + code.message();
        return false;
    }
    return true;
}

bool LinkTree::Judge(std::string* why)
{
    for (Node* link : m_links) {
        const Outcome outcome = Resolve(link, 0);
        if (outcome == Outcome::Outside) {
            *why =
                "Refused link '" + link->Path() + "': its target '" + *link->target + "' leads outside the destination";
            return false;
        }
        if (outcome == Outcome::TooManyLinks) {
            *why = "Refused link '" + link->Path() + "': resolving its target '" + *link->target +
                "' takes more than " + std::to_string(kMaxLinkFollows) + " links";
            return false;
        }
    }
    return true;
}

Outcome LinkTree::Resolve(Node* link, int depth)
{
    if (link->state == Node::State::Resolved) {
        return Outcome::Inside;
    }
    // A link met at depth d is at least the (d + 1)th that the resolution
    // begun at depth 0 follows.
    if (link->state == Node::State::Resolving || depth >= kMaxLinkFollows) {
        // A link still in the Resolving state is being followed further up the call stack, so it
        // is part of a loop: with a -> b and b -> a, judging a comes back to a. The depth bound
        // also limits the recursion.
        return Outcome::TooManyLinks;
    }
    link->state = Node::State::Resolving;
    // The link itself is the first one followed.
    int follows = 1;
    Node::Place end;
    const Outcome outcome = Walk({link->parent, 0}, *link->target, depth, &follows, &end);
    if (outcome != Outcome::Inside) {
        // The state stays Resolving here. That is harmless because Judge stops at the first
        // refusal and does not resolve again.
        return outcome;
    }
    link->state = Node::State::Resolved;
    link->resolved = end;
    link->follows = follows;
    return Outcome::Inside;
}

Outcome LinkTree::Walk(Node::Place at, std::string_view target, int depth, int* follows, Node::Place* end)
{
    if (target.empty() || target.front() == '/') {
        return Outcome::Outside;
    }
    std::size_t start = 0;
    while (start <= target.size()) {
        // Clamping npos to the size makes start end up just past the target after the last
        // component, which ends the loop.
        const std::size_t slash = std::min(target.find('/', start), target.size());
        const std::string_view component = target.substr(start, slash - start);
        start = slash + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            // Backs out of missing components before climbing real folders: "gone/x/../.." counts
            // 1, 2, 1, 0 and is back at the folder it began in.
            if (at.missing > 0) {
                --at.missing;
            } else if (at.node->parent == nullptr) {
                return Outcome::Outside;
            } else {
                at.node = at.node->parent;
            }
            continue;
        }
        if (at.missing > 0) {
            ++at.missing;
            continue;
        }
        const auto child = at.node->children.find(std::string(component));
        if (child == at.node->children.end()) {
            at.missing = 1;
            continue;
        }
        Node* node = child->second.get();
        if (!node->target) {
            at.node = node;
            continue;
        }
        if (const Outcome outcome = Resolve(node, depth + 1); outcome != Outcome::Inside) {
            return outcome;
        }
        *follows += node->follows;
        // Kept results still count in full. In a chain where l39 already follows 40 links, l40
        // starts at 1, reaches 41 and is refused, though l39 was not walked again.
        if (*follows > kMaxLinkFollows) {
            return Outcome::TooManyLinks;
        }
        // A following ".." climbs from where the link leads, not from the folder the link lies in.
        at = node->resolved;
    }
    *end = at;
    return Outcome::Inside;
}

}  // namespace

bool LinksStayInside(const std::string& folder, std::string* why)
{
    LinkTree tree;
    return tree.Read(folder, why) && tree.Judge(why);
}

}  // namespace Platform::Zip
