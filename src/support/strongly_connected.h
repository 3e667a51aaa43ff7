// Strongly connected components of a directed graph: the order in which systems of class
// equations are solved piece by piece.
//
// A system of n classes where class i refers to the classes of edges[i] splits into components
// that refer to one another without cycles. Solved one component at a time, dependencies first,
// every piece is as small as its recursion allows: a chain of 10^4 classes is 10^4 pieces of one
// class, each settled in one step, instead of rounds over the whole system.
#pragma once

#include <cstddef>
#include <vector>

namespace tarnix {

struct StronglyConnectedComponents {
    // The components, each a list of vertices in ascending order, listed so that a component comes
    // after every component it reaches (its dependencies first).
    std::vector<std::vector<std::size_t>> components;
    // The position in `components` of each vertex's component.
    std::vector<std::size_t> component_of;
    // Whether the component holds a cycle: two vertices or more, or one with an edge to itself.
    std::vector<bool> cyclic;
};

// Tarjan's algorithm, with an explicit stack (depth is not limited by the call stack). Time and
// memory linear in the vertices and edges. Edges to vertices >= edges.size() are ignored.
StronglyConnectedComponents strongly_connected_components(const std::vector<std::vector<std::size_t>> &edges);

// A fixed point over the vertices, one component at a time, dependencies first: update(v) brings
// v's value up to date from the values it depends on and returns whether it changed. A component
// without a cycle takes one update per vertex; a cyclic one takes rounds until nothing changes,
// at most rounds(number of its vertices). Returns false when a component did not settle within
// them (its values are then not a fixed point; later components are not updated).
template <class Update, class Rounds>
bool settle_by_components_within(const StronglyConnectedComponents &graph, Update update, Rounds rounds) {
    for (std::size_t c = 0; c < graph.components.size(); ++c) {
        const auto &members = graph.components[c];
        const std::size_t most = graph.cyclic[c] ? rounds(members.size()) : 1;
        bool changed = true;
        for (std::size_t round = 0; round < most && changed; ++round) {
            changed = false;
            for (std::size_t v : members) changed = update(v) || changed;
        }
        if (graph.cyclic[c] && changed) return false;
    }
    return true;
}

// The same without a bound on the rounds (the caller's values must settle, as those of a monotone
// iteration in a finite lattice do).
template <class Update>
void settle_by_components(const StronglyConnectedComponents &graph, Update update) {
    settle_by_components_within(graph, update, [](std::size_t) { return static_cast<std::size_t>(-1); });
}

}  // namespace tarnix
