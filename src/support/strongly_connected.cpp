/*
 * Runs Tarjan's algorithm iteratively: `path` replaces the recursion, each entry holding a vertex
 * and the position of its next edge, while `stack` holds visited vertices not yet placed in a
 * component. A component is emitted when its root finishes, which happens only after every
 * component it reaches has been emitted, and that gives the dependencies-first order.
 */
#include "support/strongly_connected.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarnix {

StronglyConnectedComponents strongly_connected_components(const std::vector<std::vector<std::size_t>> &edges) {
    const std::size_t n = edges.size();
    // index[v] is v's discovery number; this maximum marks a vertex not yet reached.
    constexpr std::size_t kUnvisited = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> index(n, kUnvisited), low(n, 0);
    std::vector<bool> on_stack(n, false);
    std::vector<std::size_t> stack;
    // The depth-first path: (vertex, next edge to follow).
    std::vector<std::pair<std::size_t, std::size_t>> path;
    std::size_t next_index = 0;

    StronglyConnectedComponents result;
    result.component_of.assign(n, 0);
    for (std::size_t root = 0; root < n; ++root) {
        if (index[root] != kUnvisited) continue;
        path.push_back({root, 0});
        index[root] = low[root] = next_index++;
        stack.push_back(root);
        on_stack[root] = true;
        while (!path.empty()) {
            // The binding is not used after the push_back below, which may reallocate `path`; each
            // step restarts from path.back().
            auto &[vertex, edge] = path.back();
            if (edge < edges[vertex].size()) {
                // Advancing the stored edge counter lets the vertex resume at its next edge when
                // the walk comes back to it.
                const std::size_t target = edges[vertex][edge++];
                if (target >= n) continue;
                if (index[target] == kUnvisited) {
                    index[target] = low[target] = next_index++;
                    stack.push_back(target);
                    on_stack[target] = true;
                    path.push_back({target, 0});
                } else if (on_stack[target]) {
                    low[vertex] = std::min(low[vertex], index[target]);
                }
                continue;
            }
            const std::size_t done = vertex;
            path.pop_back();
            // A finished child passes its low value up to its parent, as the return of a recursive
            // call would.
            if (!path.empty()) low[path.back().first] = std::min(low[path.back().first], low[done]);
            // A vertex whose low value still equals its own index reaches nothing discovered
            // earlier that is still open, so it is the root of a component.
            if (low[done] != index[done]) continue;
            // `done` is the root of a component: everything above it on the stack.
            std::vector<std::size_t> component;
            std::size_t member;
            do {
                member = stack.back();
                stack.pop_back();
                on_stack[member] = false;
                result.component_of[member] = result.components.size();
                component.push_back(member);
            } while (member != done);
            std::sort(component.begin(), component.end());
            // For edges {{1},{}}, vertex 1 finishes first, so components are [{1},{0}] and
            // component_of is [1,0], both acyclic; edges {{0}} give one cyclic component through
            // the self-edge.
            bool cyclic = component.size() > 1;
            if (!cyclic)
                for (std::size_t target : edges[done]) cyclic = cyclic || target == done;
            result.components.push_back(std::move(component));
            result.cyclic.push_back(cyclic);
        }
    }
    return result;
}

}  // namespace tarnix
