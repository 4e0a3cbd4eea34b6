/*
 * Keeps nodes and "built before" edges, and derives from them an order by repeatedly taking nodes
 * that wait for nothing. The result is cached; a change to the graph clears the cache, and the
 * next query builds it again. The destruction order is the same list reversed.
 */
#include "Service/DependencyGraph.h"

#include <algorithm>
#include <deque>

void DependencyGraph::AddNode(DependencyNode* node)
{
    nodes_.push_back(node);
    construction_order_.clear();
}

void DependencyGraph::RemoveNode(DependencyNode* node)
{
    std::erase(nodes_, node);
    for (auto it = edges_.begin(); it != edges_.end();) {
        if (it->first == node || it->second == node) {
            it = edges_.erase(it);
        } else {
            ++it;
        }
    }
    construction_order_.clear();
}

void DependencyGraph::AddEdge(DependencyNode* depended, DependencyNode* dependent)
{
    // A multimap inserts behind the existing elements with the same key.
    edges_.emplace(depended, dependent);
    construction_order_.clear();
}

bool DependencyGraph::GetConstructionOrder(std::vector<DependencyNode*>* order)
{
    // An empty cache means "not built". After a cycle nothing is cached, so the next query tries
    // again; an empty graph builds an empty order and succeeds.
    if (construction_order_.empty() && !BuildConstructionOrder()) {
        return false;
    }
    *order = construction_order_;
    return true;
}

bool DependencyGraph::GetDestructionOrder(std::vector<DependencyNode*>* order)
{
    if (!GetConstructionOrder(order)) {
        return false;
    }
    // Reverses the caller's copy; the cached order stays as it was.
    std::reverse(order->begin(), order->end());
    return true;
}

bool DependencyGraph::BuildConstructionOrder()
{
    // Starts with the nodes in registration order, then strikes out those with an incoming edge.
    std::deque<DependencyNode*> queue(nodes_.begin(), nodes_.end());
    for (const auto& [depended, dependent] : edges_) {
        std::erase(queue, dependent);
    }

    // The loop consumes edges, so it works on a copy.
    EdgeMap remaining = edges_;
    std::vector<DependencyNode*> output;
    while (!queue.empty()) {
        DependencyNode* node = queue.front();
        queue.pop_front();
        output.push_back(node);

        // Edge by edge, in the order they were added: a dependent is ready
        // once its last remaining edge is gone.
        while (true) {
            // Finds the node's oldest remaining edge. Only edges with this one key are walked, so
            // the map's sorting by address does not leak into the order.
            auto edge = remaining.lower_bound(node);
            if (edge == remaining.end() || edge->first != node) {
                break;
            }
            DependencyNode* dependent = edge->second;
            remaining.erase(edge);
            // With the edge F1 to F3 added twice, F3 still waits after the first is erased and is
            // queued after the second, so it appears once.
            const bool stillWaiting = std::any_of(remaining.begin(), remaining.end(),
                [dependent](const auto& other) { return other.second == dependent; });
            if (!stillWaiting) {
                queue.push_back(dependent);
            }
        }
    }

    // Leftover edges mean some depended-on node was never output: it lies on or behind a cycle, or
    // was not added as a node.
    if (!remaining.empty()) {
        return false;
    }
    construction_order_ = std::move(output);
    return true;
}
