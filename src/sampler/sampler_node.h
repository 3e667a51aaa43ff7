// Sampler nodes: what the driver does at each point of a definition.
//
// A node is compiled from a definition tree at one power m of the parameters ("level" m: the
// values behind its tables are those at x^m). Visiting a node (see sampling.h): a union draws one
// child, a sequence a length, a product or a repetition hands on all its children, an atom adds
// its size, a class reference hands on its class's node. Multisets, cycles and diagonals of
// exactly k components draw by the cycle index: a term (a cycle type) with probability
// proportional to its value, then each block of identical components as one object drawn at a
// higher power, repeated (NUMERICS: exact Boltzmann law for unlabelled structures).
//
// Nodes are immutable once built and shared by every attempt (the driver keeps pointers); only
// the component nodes at higher powers are compiled on first use and then fixed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sampler/choice_table.h"
#include "spec/size.h"
#include "spec/spec_node.h"
#include "symbol/symbol.h"

namespace tarnix {

enum class SamplerNodeKind : std::uint8_t {
    ClassRef,    // hands on the class's node at the same level
    Atom,        // adds its size
    Product,     // hands on every child
    Repeat,      // hands on `count` copies of its child (sequences of exactly count components)
    Union,       // draws a child
    Sequence,    // draws a length, hands on that many copies of its child
    CycleIndex,  // draws a cycle type, then blocks of identical components at higher powers
    BlockStart,  // marks where a block of a cycle type begins (trace position and sizes)
    BlockEnd,    // repeats the block that began at the matching start `count` times in all
};

// One block of a cycle type: `components` objects drawn from the child at power `power` (relative
// to the node's level), emitted in order, the whole block repeated `repeats` times.
struct SamplerNode;

struct CycleBlock {
    std::uint16_t power;
    std::uint16_t components;
    std::uint16_t repeats;
    // The markers around a repeated block (owned by the node table; null when repeats is 1).
    const SamplerNode *start = nullptr;
    const SamplerNode *end = nullptr;
};

struct CycleTerm {
    std::vector<CycleBlock> blocks;
};

// What a CycleIndex node draws from: the terms with a table of their values, and the child
// compiled at each power it needs (filled on first use).
struct CycleIndexDraw {
    std::vector<CycleTerm> terms;
    ChoiceTable table;  // over the terms
    const SpecNode *child = nullptr;
    // component[j] is the child compiled at the node's level times j (nullptr until needed).
    std::vector<const SamplerNode *> component;
};

struct SamplerNode {
    // What a draw reads, first.
    SamplerNodeKind kind = SamplerNodeKind::Product;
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
    // Repeat: the number of copies; BlockEnd: the number of times the block stands in all
    std::uint16_t count = 0;
    // Union
    ChoiceTable table;
    // Sequence
    std::unique_ptr<GeometricTable> geometric;
    // CycleIndex
    std::unique_ptr<CycleIndexDraw> cycle_index;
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
