#pragma once

// The dependency graph of the service factories. The construction order is a
// topological order in which every node comes after the nodes it depends on;
// nodes ready at the same time keep their registration order, and nodes that
// become ready later follow the order of their edges. Pointer values never
// decide the order. A graph with a cycle has no order.

#include <map>
#include <vector>

// The base of every node (factory) in the graph.
class DependencyNode {
protected:
    DependencyNode() = default;
    ~DependencyNode() = default;
};

class DependencyGraph {
public:
    void AddNode(DependencyNode* node);
    // Removes every occurrence of the node and every edge that touches it.
    void RemoveNode(DependencyNode* node);
    // The dependent is built after, and destroyed before, the depended-on node.
    void AddEdge(DependencyNode* depended, DependencyNode* dependent);

    // False on a cycle (the output is then unchanged).
    bool GetConstructionOrder(std::vector<DependencyNode*>* order);
    bool GetDestructionOrder(std::vector<DependencyNode*>* order);

private:
    using EdgeMap = std::multimap<DependencyNode*, DependencyNode*>;

    bool BuildConstructionOrder();

    std::vector<DependencyNode*> nodes_;
    EdgeMap edges_;
    std::vector<DependencyNode*> construction_order_;
};
