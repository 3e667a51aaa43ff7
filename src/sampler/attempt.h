// One attempt at one object: the walk of the sampler's nodes from the primary class's node.
//
// The walk (Attempt::run, attempt.cpp) visits the nodes depth first with a stack (node_stack.h):
// a union draws a child, a sequence a length, a product hands on its children, an atom adds its
// size; the draws of multisets, cycles, power sets and diagonals and the blocks and groups they
// push are in polya_draws.cpp. Every choice is decided against the certified bounds of the tables
// (choice_table.h, count_table.h): by one random word in fixed point almost always, by the full
// bounds and more words when the word lies too close to a boundary, and not at all when the
// bounds at the oracle's precision cannot decide (the attempt then ends Uncertain, and is replayed
// at a higher precision: resume()).
//
// With one variable, two kinds of runs of nodes are drawn by loops of their own (fast_loops.cpp):
// two-way unions whose children fit a step (binary-tree-like classes), and the lengths of
// sequences and multisets of single components (plane-tree-like and unlabelled-tree-like
// classes). They make the same draws as the general visit, from the same random words; the
// sampler's options can turn them off (SamplerOptions::fast_loops).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "sampler/compiler.h"
#include "sampler/node_stack.h"
#include "sampler/random_bits.h"
#include "sampler/revealed_uniform.h"
#include "sampler/sampler_state.h"
#include "sampler/trace_groups.h"
#include "support/failure.h"

namespace tarnix::detail {

// How an attempt ends: with an object in the window, outside the window, or at a choice that the
// bounds at the oracle's precision cannot decide.
enum class Outcome { Accepted, Rejected, Uncertain };

// The last word: the interval of numbers it stands for reaches 1, so no boundary decides it in
// fixed point.
constexpr std::uint64_t kLastWord = ~std::uint64_t{0};
// Attempts poll for Ctrl-C after this many visits.
constexpr std::uint32_t kVisitsPerPoll = 1u << 16;

// One attempt at one object.
class Attempt {
public:
    Attempt(Sampler::State &state, Compiler &compiler, RandomBits &bits, const Window &lower, const Window &upper,
            const ComputationHooks &hooks)
        : state_(state), compiler_(compiler), bits_(bits), lower_(lower), upper_(upper), hooks_(hooks),
          logs_decisions_(state.logs_decisions),
          fast_loops_(state.options.fast_loops && state.context.variables().size() == 1),
          variables_(state.context.variables().size()), sizes_(variables_, 0), groups_(variables_) {
        // The upper bounds as numbers, "none" as the largest one.
        limits_.resize(std::min(sizes_.size(), upper.size()));
        for (std::size_t i = 0; i < limits_.size(); ++i) limits_[i] = upper[i] ? *upper[i] : ~std::uint64_t{0};
    }

    // Forgets the previous attempt (keeping the memory for the next).
    void reset() {
        stack_.clear();
        trace_.clear();
        decisions_.clear();
        std::fill(sizes_.begin(), sizes_.end(), 0);
        block_starts_.clear();
        block_sizes_.clear();
        block_boundaries_.clear();
        side_frames_.clear();
        side_marks_.clear();
        side_sizes_.clear();
        if (groups_.power_sets() > 0) resume_window();
        groups_.clear();
        replay_.clear();
        replay_position_ = 0;
        saved_ = RevealedUniform();
        uncertain_ = RevealedUniform();
        choices_ = 0;
        resuming_ = false;
    }
    // Replays the decisions of an interrupted attempt, then continues its undecided number.
    void resume(std::vector<std::uint64_t> decisions, RevealedUniform uncertain) {
        replay_ = std::move(decisions);
        replay_position_ = 0;
        saved_ = std::move(uncertain);
        resuming_ = true;
    }

    Outcome run(const SamplerNode *root);

    Trace &trace() { return trace_; }
    std::uint64_t size(std::size_t variable) const { return sizes_[variable]; }
    // The decisions so far (the trace unless decisions are logged apart).
    std::vector<std::uint64_t> &decisions() { return state_.logs_decisions ? decisions_ : trace_; }
    RevealedUniform &uncertain() { return uncertain_; }
    std::uint64_t choices() const { return choices_; }

private:
    bool replaying() const { return replay_position_ < replay_.size(); }
    std::uint64_t replay_next() { return record(replay_[replay_position_++]); }
    [[gnu::always_inline]] std::uint64_t record(std::uint64_t choice) {
        if (logs_decisions_) decisions_.push_back(choice);
        ++choices_;
        return choice;
    }
    [[gnu::noinline]] void log_decision(std::uint64_t choice) { decisions_.push_back(choice); }
    // The first word of a fresh number: the saved number's, or a new one.
    std::uint64_t first_word(RevealedUniform &u) {
        if (!saved_.empty()) {
            u = std::move(saved_);
            saved_ = RevealedUniform();
            return u.words().front();
        }
        return bits_.next_word();
    }

    // While an interrupted attempt is resumed: whether the choice is the next decision replayed,
    // or the one the saved number decides through `slowly` (then `choice` holds it); false once
    // both are used up, and the choice is drawn afresh.
    template <class Slowly>
    bool resumed(std::optional<std::uint64_t> &choice, Slowly &&slowly) {
        if (replaying()) {
            choice = replay_next();
            return true;
        }
        if (!saved_.empty()) {
            RevealedUniform u;
            const std::uint64_t w = first_word(u);
            choice = slowly(std::move(u), w);
            return true;
        }
        resuming_ = false;
        return false;
    }

    // The choice in a table: replayed, or decided by one fresh word in fixed point (almost
    // always), or by the full bounds and more words. Two alternatives (the last boundary is 1),
    // the common case, are decided here without a branch on the index; the rare undecided word
    // and everything else go on to choose_any.
    [[gnu::always_inline]] std::optional<std::uint64_t> choose(const ChoiceTable &table) {
        if (!resuming_ && table.fixed_point.size() == 2) [[likely]] {
            const std::uint64_t w = bits_.next_word();
            const FixedPointBoundary &boundary = table.fixed_point[0];
            if (w - boundary.below >= boundary.above - boundary.below && w != kLastWord) [[likely]]
                return record(w >= boundary.below);
            return choose_slowly(table, RevealedUniform(), w, 0);
        }
        return choose_any(table);
    }
    [[gnu::noinline]] std::optional<std::uint64_t> choose_any(const ChoiceTable &table) {
        if (resuming_) [[unlikely]] {
            std::optional<std::uint64_t> choice;
            if (resumed(choice, [&](RevealedUniform u, std::uint64_t w) { return choose_slowly(table, std::move(u), w, 0); }))
                return choice;
        }
        const std::uint64_t w = bits_.next_word();
        const FixedPointBoundary *boundary = table.fixed_point.data();
        const std::size_t n = table.size();
        if (n == 2) {
            // Two alternatives (the last boundary is 1): the index without a branch on it, the
            // rare undecided word apart.
            if (w - boundary[0].below < boundary[0].above - boundary[0].below || w == kLastWord)
                return choose_slowly(table, RevealedUniform(), w, 0);
            return record(w >= boundary[0].below);
        }
        if (w != kLastWord) {
            for (std::size_t i = 0; i < n; ++i) {
                if (w < boundary[i].below) return record(i);
                if (w < boundary[i].above) return choose_slowly(table, RevealedUniform(), w, i);
            }
        }
        return choose_slowly(table, RevealedUniform(), w, 0);
    }
    std::optional<std::uint64_t> choose_slowly(const ChoiceTable &table, RevealedUniform u, std::uint64_t w,
                                               std::uint64_t guess);
    // The length of a sequence: replayed, or decided in fixed point by one fresh word (counting
    // the first boundaries below it without branching on each), or by inversion, or by the full
    // bounds.
    std::optional<std::uint64_t> choose_length(const SamplerNode &sequence) {
        const GeometricTable &table = *sequence.geometric;
        if (resuming_) [[unlikely]] {
            if (replaying() || !saved_.empty()) return choose_length_slowly(table, std::nullopt);
            resuming_ = false;
        }
        const FixedPointBoundary *boundary = sequence.head_bounds;
        if (!boundary) return choose_length_slowly(table, std::nullopt);  // by inversion
        const std::uint64_t w = bits_.next_word();
        if (sequence.head_size >= 4 && w != kLastWord) {
            const std::size_t k = (w >= boundary[0].below) + (w >= boundary[1].below) + (w >= boundary[2].below) +
                                  (w >= boundary[3].below);
            // Certain whatever found k: u below boundary k and at or above boundary k - 1.
            if (k < 4 && w < boundary[k].below && (k == 0 || w >= boundary[k - 1].above)) return record(k);
        }
        return choose_length_slowly(table, w);
    }
    [[gnu::noinline]] std::optional<std::uint64_t> choose_length_slowly(const GeometricTable &table,
                                                                        std::optional<std::uint64_t> drawn);
    // An index of a count law: replayed, or placed by one fresh word among the fixed-point
    // boundaries computed so far (more are computed when the word lies beyond them), or decided
    // by the full bounds.
    std::optional<std::uint64_t> choose_count(CountTable &law) {
        if (resuming_) [[unlikely]] {
            std::optional<std::uint64_t> choice;
            if (resumed(choice, [&](RevealedUniform u, std::uint64_t w) { return choose_count_slowly(law, std::move(u), w, 0); }))
                return choice;
        }
        const std::uint64_t w = bits_.next_word();
        while (w != kLastWord) {
            const FixedPointBoundary *boundary = law.table().fixed_point.data();
            const std::size_t n = law.table().size();
            // The first boundaries above the word: counted without a branch on each among the
            // first four (where most words land), by bisection beyond.
            std::size_t i = 0;
            if (n >= 4) {
                i = (w >= boundary[0].below) + (w >= boundary[1].below) + (w >= boundary[2].below) +
                    (w >= boundary[3].below);
                if (i == 4)
                    i = static_cast<std::size_t>(std::upper_bound(boundary + 4, boundary + n, w,
                                                                  [](std::uint64_t word, const FixedPointBoundary &b) {
                                                                      return word < b.below;
                                                                  }) -
                                                 boundary);
            } else {
                while (i < n && w >= boundary[i].below) ++i;
            }
            if (i < n) {
                if (i == 0 || w >= boundary[i - 1].above) return record(i);
                return choose_count_slowly(law, RevealedUniform(), w, i - 1);
            }
            if (!law.extensible()) return choose_count_slowly(law, RevealedUniform(), w, n - 1);
            law.extend(hooks_);
        }
        return choose_count_slowly(law, RevealedUniform(), w, 0);
    }
    std::optional<std::uint64_t> choose_count_slowly(CountTable &law, RevealedUniform u, std::uint64_t w,
                                                     std::uint64_t guess) {
        auto choice = locate_in(
            u, w, [&](std::uint64_t i) { return law.boundary(i, hooks_); }, law.size(), guess);
        if (choice) record(*choice);
        return choice;
    }
    std::optional<std::uint64_t> locate_in(RevealedUniform &u, std::uint64_t w,
                                           const std::function<BoundaryBounds(std::uint64_t)> &boundary,
                                           std::optional<std::uint64_t> count, std::uint64_t guess);

    // A value appended to the trace (kept inline in the drawing loop).
    [[gnu::always_inline]] void append(std::uint64_t value) { trace_.push_back(value); }
    [[gnu::always_inline]] void add_size(const Size &size, std::uint64_t times = 1) {
        const std::uint32_t *weight = size.data();
        std::uint64_t *total = sizes_.data();
        if (size.size() >= variables_) {
            for (std::size_t i = 0; i < variables_; ++i) total[i] += times * weight[i];
        } else {
            for (std::size_t i = 0; i < size.size(); ++i) total[i] += times * weight[i];
        }
    }
    // Pushes the nodes of [first, last) (few: a loop beats a general insertion).
    void push_all(const SamplerNode *const *first, const SamplerNode *const *last) {
        for (; first != last; ++first) stack_.push_back(*first);
    }

    // The fast loops (fast_loops.cpp). Each draws a run of nodes from `current` on, with one
    // variable and nothing to replay, and hands back in `next` the node to visit next (null when
    // the stack is empty); an outcome when the attempt ends in the loop (above the window or
    // undecided).
    //
    // Two-way unions whose steps are known, while the next node is another one.
    [[gnu::noinline]] std::optional<Outcome> run_two_way_unions(const SamplerNode *current, std::uint32_t &visits_to_poll,
                                                                const SamplerNode *&next);
    // The lengths of the sequences and multisets that the length loop takes
    // (SamplerNode::length_loop), while the next node is another one or a product that hands on
    // one. `drew`: whether it drew anything (a multiset whose opening word it does not take is
    // left undrawn, its word unused).
    [[gnu::noinline, gnu::flatten]] std::optional<Outcome> run_lengths(const SamplerNode *current,
                                                                       std::uint32_t &visits_to_poll,
                                                                       const SamplerNode *&next, bool &drew);
    // In the length loop: `copies` copies of `child` handed on (the last one becomes `current`),
    // or, for none, the node below the top; false when nothing is left to visit (`current` null).
    [[gnu::always_inline]] inline bool take_copies_in_loop(const SamplerNode *child, std::uint64_t copies,
                                                           std::size_t &top, const SamplerNode **&stack,
                                                           std::size_t &capacity, const SamplerNode *&current);
    // What the loops read of a node, worked out on its first visit: whether the length loop takes
    // a multiset or a sequence, whether a product hands on one node, a union's steps.
    static void work_out_multiset_in_loop(const SamplerNode &node);
    static void work_out_sequence_in_loop(const SamplerNode &node);
    [[gnu::noinline]] static void work_out_sole(const SamplerNode &product);
    static void work_out_steps(const SamplerNode &node);

    // A class reference stands for its class's node.
    static const SamplerNode *resolved(const SamplerNode *node) {
        while (node->kind == SamplerNodeKind::ClassRef) node = node->target;
        return node;
    }
    // A node handed on: an atom adds its size at once (and nothing is left to visit), anything
    // else is to be visited next.
    const SamplerNode *take(const SamplerNode *node, bool &grew) {
        node = resolved(node);
        if (node->kind != SamplerNodeKind::Atom) return node;
        add_size(node->atom_size);
        grew = true;
        return nullptr;
    }
    // A product's atoms add their sizes, its other children wait but the last, visited next.
    const SamplerNode *take_product(const SamplerNode *product, bool &grew) {
        if (product->has_atoms) {
            add_size(product->atoms_size);
            grew = true;
        }
        const auto &rest = product->other_children;
        if (rest.empty()) return nullptr;
        push_all(rest.data(), rest.data() + rest.size() - 1);
        return take(rest.back(), grew);
    }
    // `copies` copies of a node handed on: the last one is visited next, the others wait.
    const SamplerNode *take_copies(const SamplerNode *node, std::uint64_t copies, bool &grew) {
        if (copies == 0) return nullptr;
        node = resolved(node);
        if (node->kind == SamplerNodeKind::Atom) {
            add_size(node->atom_size, copies);
            grew = true;
            return nullptr;
        }
        // Any number of copies fits the stack only up to the memory: an object that large is the
        // caller's to want (the window says so).
        if (copies > 1) stack_.push_copies(copies - 1, node);
        return node;
    }
    bool above_upper() const {
        const std::uint64_t *total = sizes_.data(), *limit = limits_.data();
        for (std::size_t i = 0, n = limits_.size(); i < n; ++i)
            if (total[i] > limit[i]) return true;
        return false;
    }
    bool below_lower() const {
        const std::size_t n = std::min(sizes_.size(), lower_.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!lower_[i]) abort_missing_value();
            if (sizes_[i] < *lower_[i]) return true;
        }
        return false;
    }
    // The draws of multisets, cycles, power sets and diagonals, and the blocks and groups they
    // push (polya_draws.cpp).
    //
    // Inside a power set, components are compared before they are kept: the upper window waits
    // until the power set's components are known (what is dropped must not count), and is
    // checked then.
    bool canonical() const { return groups_.power_sets() > 0; }
    void suspend_window() {
        open_limits_.swap(limits_);
        limits_.assign(open_limits_.size(), ~std::uint64_t{0});
    }
    void resume_window() { limits_.swap(open_limits_); }
    // The node's child compiled at the given power of the parameters.
    const SamplerNode *component(const SamplerNode &node, std::uint64_t power);
    void open_group(GroupKind kind, const SamplerNode *component = nullptr, std::uint64_t count = 0);
    void end_group(bool &grew);
    // `components` copies of a component, the whole block standing `repeats` times; each copy
    // marked as a component of the innermost group when `marked`.
    void push_block(const SamplerNode *component, std::uint64_t components, std::uint64_t repeats, bool marked);
    // The markers of a block: where it begins, and where it ends, standing `copies` times in all.
    void begin_block();
    void end_block(std::uint64_t copies, bool &grew);
    // The draws of the one-child constructors (false: a choice was uncertain). `next` and `grew`
    // as for take().
    bool draw_exactly(const SamplerNode &node, std::uint64_t k, const SamplerNode *&next, bool &grew);
    // The blocks of a cycle-index term, laid out by its arrangement.
    void push_term(const SamplerNode &node, const CycleIndexTerm &term, bool marked);
    // A reflection's term (Arrangement::Mirrored): the axis positions and the side drawn, then the
    // side again in reverse order.
    void push_mirrored(const SamplerNode &node, const CycleIndexTerm &term, bool marked);
    // Where a component of the innermost open side begins (or the side ends), with the sizes.
    void mark_side();
    // The innermost side's components appended again in reverse order, with their sizes.
    void mirror_side(bool marked, bool &grew);
    bool draw_multiset(const SamplerNode &node, const SamplerNode *&next, bool &grew);
    bool draw_power_set(const SamplerNode &node);
    bool draw_cycle(const SamplerNode &node);

    Sampler::State &state_;
    Compiler &compiler_;
    RandomBits &bits_;
    const Window &lower_;
    const Window &upper_;
    const ComputationHooks &hooks_;
    const bool logs_decisions_;
    // Whether the fast loops draw what they take: they are on, and there is one variable.
    const bool fast_loops_;
    const std::size_t variables_;
    std::vector<std::uint64_t> limits_;

    NodeStack stack_;
    Trace trace_;
    std::vector<std::uint64_t> decisions_;
    std::vector<std::uint64_t> sizes_;
    // Open blocks of cycle indexes: where each began in the trace, the sizes then, and how many
    // components of power-set groups had begun.
    std::vector<std::size_t> block_starts_;
    std::vector<std::uint64_t> block_sizes_;
    std::vector<std::size_t> block_boundaries_;
    std::vector<std::uint64_t> grown_;
    // Open sides of mirrored arrangements: where each one's marks begin in side_marks_, and the
    // marks, the trace positions where its components begin and where it ends, with the sizes
    // there (variables_ per mark).
    std::vector<std::size_t> side_frames_;
    std::vector<std::size_t> side_marks_;
    std::vector<std::uint64_t> side_sizes_;
    TraceGroups groups_;
    std::vector<std::uint64_t> open_limits_;  // the window's limits while a power set suspends them
    std::vector<std::uint64_t> powers_;       // the powers of the blocks of one draw
    Markers markers_;

    // Whether the attempt still replays decisions or holds a saved number (one test on the common
    // path instead of two).
    bool resuming_ = false;
    std::vector<std::uint64_t> replay_;
    std::size_t replay_position_ = 0;
    RevealedUniform saved_;
    RevealedUniform uncertain_;
    std::uint64_t choices_ = 0;
};

}  // namespace tarnix::detail
