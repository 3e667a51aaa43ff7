// The sampler compiler: sampler nodes from definitions, with choice tables from the oracle.
//
// Each compiled node comes with the value of its generating function at the level's parameters
// (an ErrorFloat); a parent builds its table or value from its children's. Class references are
// not followed: a reference points at its class's node, which is compiled once per level.
//
// Level 1 is compiled whole (compile_all: every class reachable from the primary class, in the
// context's order). Higher levels are compiled piecewise, when a draw first needs a component of
// a multiset, cycle, power set or diagonal there.
//
// How each one-child constructor is drawn (sampler_node.h):
//   exactly k components        Repeat (sequences, and k < 2), otherwise CycleIndex;
//   sequences from L on         Sequence: L plus a geometric length;
//   multisets and cycles from   Multiset, Cycle: their laws without an upper count (a multiset
//   0 or 1 on, power sets         or a cycle of at least one component, its empty object left
//   without constraint            out of the multiset's law), PowerSet;
//   every other count range     Counted: the count from the exactly-k values (a finite law for
//                                 an upper count, an infinite one otherwise, whose total is the
//                                 node's value), then exactly that many components.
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
    // Forgets a compilation that an exception ended, once the tables it was compiling into have
    // been replaced.
    void restart() {
        pending_.clear();
        complete_ = true;
    }

private:
    SamplerNode *class_slot(std::uint64_t level, const ClassSymbol &symbol);
    void compile_class(std::uint64_t level, const ClassSymbol &symbol);
    void compile_pending(std::uint64_t level);
    ErrorFloat class_value(std::uint64_t level, const ClassSymbol &symbol);
    ErrorFloat expression_value(std::uint64_t level, const Expr &expression);
    void one_child(std::uint64_t level, const Constructor &constructor, const ErrorFloat &value, SamplerNode &node);
    void multiset_laws(SamplerNode &node, const ErrorFloat &value, bool nonempty);
    void power_set_laws(SamplerNode &node, const ErrorFloat &value);
    void cycle_laws(SamplerNode &node, const ErrorFloat &value);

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

}  // namespace tarnix
