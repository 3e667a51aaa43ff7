/*
 * Checks strongly_connected_components against a brute-force transitive closure on many small
 * random graphs, then on a chain and a cycle of a million vertices, and on an edge that points
 * outside the graph. The result is read through three parallel views: components holds the sorted
 * members of each component in dependency order, component_of maps each vertex to its component's
 * index, and cyclic marks the components that contain a cycle.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>

#include "support/strongly_connected.h"

namespace tarnix {
namespace {

using Graph = std::vector<std::vector<std::size_t>>;

// reach[i][j]: j can be reached from i by one edge or more (naive closure).
std::vector<std::vector<bool>> reachability(const Graph &edges) {
    // The diagonal starts false and becomes true only through a path that returns to its start, so
    // reach[i][i] marks exactly the vertices on a cycle, including a vertex with a self-loop.
    const std::size_t n = edges.size();
    std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j : edges[i]) reach[i][j] = true;
    // Warshall's order: once the outer loop has passed k, paths through any vertex up to k are
    // closed, so after all n rounds reach holds every path of one edge or more.
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i)
            if (reach[i][k])
                for (std::size_t j = 0; j < n; ++j)
                    if (reach[k][j]) reach[i][j] = true;
    return reach;
}

// Prints the adjacency list, one vertex per line, so that a failing random graph can be rebuilt
// from the test output.
std::string shown(const Graph &edges) {
    std::string text;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        text += std::to_string(i) + " ->";
        for (std::size_t j : edges[i]) text += " " + std::to_string(j);
        text += "\n";
    }
    return text;
}

// Components are the classes of mutual reachability, listed dependencies first, and cyclic
// exactly when a vertex reaches itself.
TEST(StronglyConnected, AgreesWithNaiveReachabilityOnRandomGraphs) {
    // A fixed seed makes the 400 rounds the same on every run, so a failure can be reproduced.
    std::mt19937 random(12345);
    for (int round = 0; round < 400; ++round) {
        // n runs from 0 to 11, so the empty graph and single vertices are among the cases; the
        // density runs from 0 up to just under one third.
        const std::size_t n = random() % 12;
        const double density = (random() % 100) / 300.0;
        Graph edges(n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                if (std::uniform_real_distribution<double>(0, 1)(random) < density) edges[i].push_back(j);
        const auto reach = reachability(edges);
        const auto found = strongly_connected_components(edges);
        ASSERT_EQ(found.component_of.size(), n);
        // Counting the members of all components and comparing the total with n shows that each
        // vertex is listed in exactly one component.
        std::size_t listed = 0;
        for (std::size_t c = 0; c < found.components.size(); ++c) {
            const auto &members = found.components[c];
            listed += members.size();
            ASSERT_TRUE(std::is_sorted(members.begin(), members.end())) << shown(edges);
            for (std::size_t i : members) EXPECT_EQ(found.component_of[i], c) << shown(edges);
            // A component counts as cyclic when its first member reaches itself; this also covers
            // a one-vertex component, which is cyclic only if it has a self-loop.
            EXPECT_EQ(found.cyclic[c], reach[members.front()][members.front()]) << shown(edges);
        }
        ASSERT_EQ(listed, n) << shown(edges);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                // Two vertices share a component exactly when they are equal or each reaches the
                // other.
                const bool same = i == j || (reach[i][j] && reach[j][i]);
                EXPECT_EQ(found.component_of[i] == found.component_of[j], same) << i << " " << j << "\n" << shown(edges);
                // What i reaches in another component is listed before i's component.
                if (reach[i][j] && !same) {
                    // Component indices follow dependency order: if i reaches j in another
                    // component, j's component gets the smaller index.
                    EXPECT_LT(found.component_of[j], found.component_of[i]) << shown(edges);
                }
            }
        }
    }
}

TEST(StronglyConnected, LongChainsAndCyclesNeedNoDeepRecursion) {
    // With a million vertices, a recursive depth-first search would nest a million calls, so this
    // chain and the cycle that follows exercise the deep case.
    const std::size_t n = 1'000'000;
    Graph chain(n);
    for (std::size_t i = 0; i + 1 < n; ++i) chain[i].push_back(i + 1);
    auto found = strongly_connected_components(chain);
    ASSERT_EQ(found.components.size(), n);
    // The chain's last vertex depends on nothing, so it comes first, and with no self-loop it is
    // not cyclic.
    EXPECT_EQ(found.components.front(), std::vector<std::size_t>{n - 1});  // the end of the chain first
    EXPECT_FALSE(found.cyclic.front());
    // The edge from the last vertex back to 0 closes the chain into one cycle, which merges all n
    // vertices into a single cyclic component.
    chain[n - 1].push_back(0);
    found = strongly_connected_components(chain);
    ASSERT_EQ(found.components.size(), 1u);
    EXPECT_EQ(found.components.front().size(), n);
    EXPECT_TRUE(found.cyclic.front());
}

TEST(StronglyConnected, EdgesOutsideTheGraphAreIgnored) {
    // Vertex 0 has an edge to 5, which is outside this two-vertex graph and is skipped; its edge
    // to 1 is kept, so 1 is listed before 0.
    auto found = strongly_connected_components(Graph{{5, 1}, {}});
    ASSERT_EQ(found.components.size(), 2u);
    EXPECT_EQ(found.components[0], std::vector<std::size_t>{1});
    EXPECT_EQ(found.components[1], std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace tarnix
