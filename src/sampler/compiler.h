// The sampler compiler: sampler nodes from definitions, with choice tables from the oracle.
//
// Each compiled node comes with the value of its generating function at the level's parameters
// (an ErrorFloat); a parent builds its table or value from its children's. Class references are
// not followed: a reference points at its class's node, which is compiled once per level.
//
// Level 1 is compiled whole (compile_all: every class reachable from the primary class, in the
// context's order). Higher levels are compiled piecewise, when a draw first needs a component of
// a cycle index there.
//
// Diagnostic lines go to the output: "Union vals:" and one "  - <value [digits]>" line per child
// for every union, and the table of every sequence (choice_table.h).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "oracle/oracle.h"
#include "sampler/sampler_node.h"
#include "spec/spec_context.h"
#include "support/hooks.h"

namespace tarnix {

using NodeTables = std::map<std::uint64_t, NodeTable>;

class Compiler {
public:
    // Compiles into `tables` with the oracle's current values. The references must outlive the
    // compiler.
    Compiler(const SpecContext &context, Oracle &oracle, NodeTables &tables, DiagnosticOutput output,
             const ComputationHooks &hooks)
        : context_(context), oracle_(oracle), tables_(tables), output_(std::move(output)), hooks_(hooks) {}

    // Every class reachable from the primary class at level 1.
    void compile_all();
    // The node of a definition subtree at a level (compiled on first request, with the classes it
    // refers to at that level).
    const SamplerNode *subtree(std::uint64_t level, const SpecNode &node);
    // One node and its value (classes it refers to are only registered).
    std::pair<SamplerNode *, ErrorFloat> compile_node(std::uint64_t level, const SpecNode &node);
    // False while a compilation runs, and after one that an exception ended: the tables then hold
    // nodes that refer to classes never compiled, and must be dropped.
    bool complete() const { return complete_; }

private:
    SamplerNode *class_slot(std::uint64_t level, const ClassSymbol &symbol);
    void compile_class(std::uint64_t level, const ClassSymbol &symbol);
    void compile_pending(std::uint64_t level);
    ErrorFloat class_value(std::uint64_t level, const ClassSymbol &symbol);
    ErrorFloat expression_value(std::uint64_t level, const Expr &expression);
    void one_child(std::uint64_t level, const Constructor &constructor, SamplerNode &node);
    void cycle_index(std::uint64_t level, const Constructor &constructor, SamplerNode &node);

    const SpecContext &context_;
    Oracle &oracle_;
    NodeTables &tables_;
    DiagnosticOutput output_;
    const ComputationHooks &hooks_;
    // The classes whose slots are registered but not compiled yet, per level: in the order they
    // were registered, and as a set (a class compiled out of order is skipped when its turn comes).
    struct Pending {
        std::deque<ClassSymbol> order;
        std::unordered_set<ClassSymbol> classes;
    };
    std::map<std::uint64_t, Pending> pending_;
    bool complete_ = true;
};

// The terms of the cycle index of exactly k components, by constructor: MSET(k) over the
// partitions of k (a cycle of length j: one component at power j repeated j times), CYC(k) over
// the divisors d of k (a block of k/d components at power d repeated d times), Diagonal(k) one
// component at power k repeated k times. Each term's weight is its coefficient times the product
// of the child's values at the powers, given by value(j).
std::vector<std::pair<CycleTerm, ErrorFloat>> cycle_index_terms(ConstructorKind kind, std::uint16_t k,
                                                                const std::function<ErrorFloat(std::uint16_t)> &value);

}  // namespace tarnix
