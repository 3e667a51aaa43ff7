// Sampler nodes: what the driver does at each point of a definition.
//
// A node is compiled from a definition tree at one power m of the parameters ("level" m: the
// values behind its tables are those at x^m). Visiting a node (see attempt.h): a union draws one
// child, a sequence a length, a product or a repetition hands on all its children, an atom adds
// its size, a class reference hands on its class's node.
//
// Multisets, cycles, power sets and diagonals draw by their cycle index (gf/cycle_index.h) and
// the laws of NUMERICS.md: a number of components (from the exactly-k values when it is bounded
// or bounded below, otherwise Poisson blocks for multisets, blocks at odd powers for power sets,
// a power and a logarithmic number of components for cycles), then for exactly k components a
// cycle type, each block of identical components drawn as one object at a higher power and
// repeated. Every law is drawn against certified bounds (choice_table.h, count_table.h).
//
// Nodes are immutable once built and shared by every attempt (the driver keeps pointers); only
// what a draw needs first at higher powers (the component nodes, the child's values there, the
// tables over them) and a union's steps are made on first use and then kept.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "math/expr.h"
#include "math/operator.h"
#include "sampler/choice_table.h"
#include "sampler/count_table.h"
#include "spec/size.h"
#include "spec/spec_node.h"
#include "symbol/symbol.h"

namespace tarnix {

class Oracle;

enum class SamplerNodeKind : std::uint8_t {
    ClassRef,    // hands on the class's node at the same level
    Atom,        // adds its size
    Product,     // hands on every child
    Repeat,      // hands on `count` copies of its child (exactly count independent components)
    Union,       // draws a child
    Sequence,    // draws a length (from `offset` on), hands on that many copies of its child
    CycleIndex,  // exactly `count` components of a multiset, cycle, power set or diagonal
    Counted,     // draws the number of components from its count law, then draws exactly that many
    Multiset,    // a multiset without upper count, at least 0 or 1 components: Poisson blocks
    PowerSet,    // a power set without constraint: blocks at odd powers, odd multiplicities kept
    Cycle,       // a cycle without constraint: a power j, then a logarithmic number of components
    BlockStart,  // marks where a block of identical components begins (trace position and sizes)
    BlockEnd,    // repeats the block that began at the matching start `count` times in all
    ComponentStart,  // inside a power set: a component of the innermost open group begins
    GroupEnd,        // inside a power set: the innermost open group ends
    // A mirrored arrangement (math/operator.h): the side of a reflection begins, one of its
    // components begins, the side ends; then its components stand again in reverse order, each
    // also a component of the innermost group when `count` is 1.
    SideStart,
    SideComponent,
    SideEnd,
    SideMirrored,
};

struct SamplerNode;

// The cycle types of exactly k components (k >= 2), with a table of their values.
struct TermTable {
    std::vector<CycleIndexTerm> terms;
    ChoiceTable table;
};

// What the draws of one multiset, cycle, power set or diagonal node (or a sequence with a count
// law) share: the child at each power it is drawn at, its values there, and the tables drawn
// from. All of it is computed on first use (component_draw.h).
struct ComponentDraw {
    const Operator *op = nullptr;
    bool labelled = false;  // read labelled: only the identity's term, k independent components
    const SpecNode *child = nullptr;
    Expr child_gf;
    std::uint64_t level = 1;
    Oracle *oracle = nullptr;
    // component[j]: the child compiled at level·j (nullptr until needed; index 0 unused).
    std::vector<const SamplerNode *> component;
    // a_j = the child's value at level·j, for j = 1, 2, ... (powered[j - 1]).
    std::vector<ErrorFloat> powered;
    // Multisets and power sets: the values h_0, h_1, ... of exactly k components.
    std::vector<ErrorFloat> exactly;
    // Cycle types of exactly k components, by k (for counts with few terms).
    std::map<std::uint64_t, TermTable> terms;
    // Multisets of exactly k components with many cycle types: the power j of the block that
    // holds a given component, with probability a_j h_(k-j) / (k h_k), by k.
    std::map<std::uint64_t, CountTable> first_block;
    // Cycles without constraint: the number of components at power j (a logarithmic law), by j.
    std::map<std::uint64_t, CountTable> logarithmic;
    // The node's own laws: Counted: the count (index i stands for `low` + i). Multiset: the
    // opening choice, the Poisson number of single components, the number of higher blocks and
    // the power of a higher block (see the compiler). PowerSet: the number of blocks and the
    // power of a block. Cycle: the power.
    std::vector<CountTable> laws;
    std::uint64_t low = 0;
};

// What one child of a union does when drawn: the sizes of the atoms it adds, and the nodes it
// hands on (at most two; the last one is visited next). A union whose children all fit this draws
// without branching on the child drawn (attempt.cpp).
struct UnionStep {
    Size size;
    std::uint64_t size_one = 0;  // its first entry (the whole size with one variable)
    const SamplerNode *hand_on[2] = {nullptr, nullptr};
    std::uint8_t count = 0;
};

// A two-way union's step as the two-way loop (fast_loops.cpp) reads it (see UnionStep): the size
// its atoms add, the nodes it hands on.
struct TwoWayStep {
    std::uint64_t size = 0;
    const SamplerNode *hand_on[2] = {nullptr, nullptr};
    std::uint64_t count = 0;
};

struct SamplerNode {
    // What a draw reads, first.
    SamplerNodeKind kind = SamplerNodeKind::Product;
    // Union: whether it has two children that fit a step; then its one boundary and its two
    // steps, kept beside the kind so that the two-way loop (fast_loops.cpp) finds all it
    // reads in one place. Set with `steps`.
    mutable bool two_way = false;
    mutable FixedPointBoundary two_way_boundary{};
    mutable TwoWayStep two_way_steps[2];
    // Sequence, Multiset: whether the length loop (fast_loops.cpp) takes it (a sequence without
    // least length whose lengths come from more than eight fixed-point boundaries, a multiset
    // without upper count; a child that is not an atom): 0 before the first visit, 1 yes, 2 no;
    // the child it hands on copies of (a multiset's single component), resolved.
    mutable std::uint8_t length_loop = 0;
    mutable const SamplerNode *length_loop_child = nullptr;
    // Product: whether it hands on exactly one node, not an atom, after its atoms (0 not known
    // yet, 1 yes, 2 no); that node, resolved, and the size of its atoms with one variable.
    mutable std::uint8_t sole_known = 0;
    mutable const SamplerNode *sole_next = nullptr;
    mutable std::uint64_t sole_size = 0;
    // Sequence drawn from its first lengths: their fixed-point boundaries (the geometric table's,
    // kept here so that a draw reads them without going through the table); null otherwise.
    const FixedPointBoundary *head_bounds = nullptr;
    std::size_t head_size = 0;
    // Product: the sizes of its atom children together, and its other children, in order.
    bool has_atoms = false;
    Size atoms_size;
    std::vector<const SamplerNode *> other_children;

    std::uint64_t level = 1;
    SizeBound lower, upper;

    // Atom
    std::string atom_key;
    Size atom_size;
    VariableList variables;
    // ClassRef: the class and its node at this level
    ClassSymbol class_symbol;
    const SamplerNode *target = nullptr;
    // Product, Union: the children; Repeat, Sequence: one child
    std::vector<const SamplerNode *> children;
    // Repeat, CycleIndex: the number of components; BlockEnd: the number of times the block stands
    // in all; GroupEnd: the kind of group (GroupKind, trace_groups.h)
    std::uint64_t count = 0;
    // Sequence: the least length (added to the length drawn)
    std::uint64_t offset = 0;
    // Union
    ChoiceTable table;
    // Union: the steps of its children, worked out on the first draw that visits it (the class
    // references are all in place by then); `steps_known` is 0 before, 1 when every child fits a
    // UnionStep, 2 otherwise. Filled by the one call that draws from the sampler at a time.
    mutable std::vector<UnionStep> steps;
    mutable std::uint8_t steps_known = 0;
    // Sequence
    std::unique_ptr<GeometricTable> geometric;
    // CycleIndex, Counted, Multiset, PowerSet, Cycle
    std::unique_ptr<ComponentDraw> draw;
};

// The compiled nodes of one level: every node owned here, class nodes by class symbol.
struct NodeTable {
    std::vector<std::unique_ptr<SamplerNode>> nodes;
    std::unordered_map<ClassSymbol, SamplerNode *> classes;
    // Subtrees compiled on their own (components of cycle indexes), by definition node.
    std::unordered_map<const SpecNode *, const SamplerNode *> subtrees;

    SamplerNode *add() { return nodes.emplace_back(std::make_unique<SamplerNode>()).get(); }
};

}  // namespace tarnix
