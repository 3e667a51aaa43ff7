#include "sampler/sampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "sampler/compiler.h"
#include "sampler/component_draw.h"
#include "sampler/revealed_uniform.h"
#include "sampler/tilted_parameter.h"
#include "sampler/trace_groups.h"
#include "sampler/window_feasibility.h"
#include "spec/size_bounds.h"
#include "support/failure.h"
#include "tuning/tuner.h"

namespace tarnix {

struct Sampler::State {
    State(const SpecContext &context_in, const ParameterValues<Float> &parameters, DiagnosticOutput output_in)
        : context(context_in), oracle(context, parameters), output(std::move(output_in)) {}

    SpecContext context;  // the sampler's own copy: nodes point into it
    Oracle oracle;
    DiagnosticOutput output;
    NodeTables tables;
    // Whether some choices leave no trace entry, some entries are copies or counts (multisets,
    // cycles, power sets, diagonals, sequences with a least length), or some entries are removed
    // (power sets): the replay after a precision increase then follows a log of the decisions, not
    // the trace.
    bool logs_decisions = false;
    std::optional<WindowFeasibility> feasibility;
    Statistics statistics;
    // Drawing at a parameter nearer the window (tilted_parameter.h): the low end of the window it
    // was worked out for and the sampler at that parameter (none: drawn here). That sampler's own
    // state holds `kept_for`, the parameter of the law its objects are kept for.
    struct Tilt {
        std::uint64_t low = 0;
        std::unique_ptr<Sampler> sampler;
    };
    std::optional<Tilt> tilt;
    std::optional<Float> kept_for;
    // The state whose parameters a warning of an unlikely window speaks of (the sampler's own,
    // or the one it draws for).
    State *described = this;
};

namespace {

constexpr std::uint64_t kLastWord = ~std::uint64_t{0};
// Attempts poll for Ctrl-C after this many visits.
constexpr std::uint32_t kVisitsPerPoll = 1u << 16;
// After this many attempts in a row outside the window, a window that the mean size at the
// parameters misses is worth a warning (once per call).
constexpr std::uint64_t kUnlikelyAttempts = 10000;
// After this many attempts in a row outside the window, drawing at a parameter nearer the window
// is worked out.
constexpr std::uint64_t kAttemptsBeforeTilting = 1000;

// The index that a word gives among the first eight fixed-point boundaries of a table (the number
// of them below it), or 8 where it is not decided there: the index lies past them, or the word
// lies within the bounds [below, above) of one of them, or is the last word. All eight are
// compared at once, without loads that wait for the count (the length loop's hot path).
[[gnu::always_inline]] inline std::uint64_t index_among_eight(const FixedPointBoundary *boundary, std::uint64_t w) {
    std::uint64_t k = 0;
    bool close = false;
    for (std::size_t i = 0; i < 8; ++i) {
        k += w >= boundary[i].below;
        close |= w - boundary[i].below < boundary[i].above - boundary[i].below;
    }
    return close | (w == kLastWord) ? 8 : k;
}

// Whether a class of the context holds an operator whose values are Polya sums (a multiset, cycle,
// power set or diagonal) somewhere: their values near a singularity at 1 (partitions) cost sums of
// millions of terms, which working out a tilted parameter would pay.
bool has_component_constructors(const SpecContext &context) {
    bool found = false;
    for (const ClassSymbol &symbol : context.reachable_classes(context.primary_class().symbol)) {
        walk_nodes(context.require_class(symbol).definition, [&](const SpecNode &node) {
            const Constructor *constructor = node.get_if<Constructor>();
            if (constructor && constructor->is_operator() && !constructor->op->always_written()) found = true;
        });
        if (found) return true;
    }
    return false;
}

void write(const DiagnosticOutput &output, const std::string &text) {
    if (output) output(text);
}

// The oracle's precision number is doubled at most up to this one: values that still do not
// fit their tables there do not fit them at any precision.
constexpr std::uint32_t kMostPrecisionNumber = 1u << 16;

// Doubles the oracle's precision number and evaluates it again, for a value whose ball at the
// current precision does not fit a table (ValueTooCoarse).
void refine_oracle(Sampler::State &state, const ComputationHooks &hooks) {
    if (state.oracle.precision() >= kMostPrecisionNumber) abort_missing_value();
    const std::uint32_t raised = 2 * state.oracle.precision();
    state.oracle.evaluate(raised, hooks);
    write(state.output, "Increased oracle precision " + std::to_string(raised) + ". Re-compiling\n");
}

// Compiles level 1 from scratch into the state's tables (replaced only when the compilation
// ends: an abort leaves the previous tables). Values too coarse for their tables raise the
// precision first.
void compile_level_one(Sampler::State &state, const ComputationHooks &hooks) {
    NodeTables fresh;
    while (true) {
        try {
            Compiler compiler(state.context, state.oracle, fresh, state.output, hooks);
            compiler.compile_all();
            break;
        } catch (const ValueTooCoarse &) {
            fresh = NodeTables();
            refine_oracle(state, hooks);
        }
    }
    state.logs_decisions = false;
    for (const auto &node : fresh[1].nodes) {
        switch (node->kind) {
        case SamplerNodeKind::ClassRef:
        case SamplerNodeKind::Atom:
        case SamplerNodeKind::Product:
        case SamplerNodeKind::Repeat:
        case SamplerNodeKind::Union: break;
        case SamplerNodeKind::Sequence: state.logs_decisions |= node->offset != 0; break;
        default: state.logs_decisions = true;
        }
    }
    state.tables = std::move(fresh);
}

// log v bounds for v = 1 - u, u in [w, w + 1)·2^-64: lv_low <= log v <= lv_high over the interval.
bool log_of_complement(std::uint64_t w, double &lv_low, double &lv_high) {
    constexpr double kScale = 0x1p-64;
    constexpr double kMargin = 0x1p-50;  // covers the roundings of conversions and logarithms
    if (w < (std::uint64_t{1} << 63)) {
        // u < 1/2: log(1 - u) = log1p(-u), accurate also for tiny u.
        double u_low = std::nextafter(static_cast<double>(w) * kScale, 0.0);
        double u_high = std::nextafter((static_cast<double>(w) + 1.0) * kScale, 1.0);
        lv_high = std::log1p(-u_low) * (1 - kMargin);
        lv_low = std::log1p(-u_high) * (1 + kMargin);
    } else {
        // v <= 1/2: from the integer 2^64 - 1 - w.
        double v_low = std::nextafter(static_cast<double>(~w) * kScale, 0.0);
        double v_high = std::nextafter((static_cast<double>(~w) + 1.0) * kScale, 1.0);
        if (!(v_low > 0)) return false;
        lv_low = std::log(v_low) * (1 + kMargin);
        lv_high = std::log(v_high) * (1 - kMargin);
    }
    return std::isfinite(lv_low) && std::isfinite(lv_high);
}

// The length k with 1 - A^k <= u < 1 - A^(k+1) for every u of the word's interval, proven
// through the bounds of log A, or nothing (then the full bounds decide).
std::optional<std::uint64_t> invert_geometric(const GeometricTable &table, std::uint64_t w, double &estimate) {
    constexpr double kMargin = 0x1p-50;
    double lv_low, lv_high;
    if (!(table.log_a_high < 0) || !log_of_complement(w, lv_low, lv_high)) return std::nullopt;
    estimate = std::floor(0.5 * (lv_low + lv_high) / (0.5 * (table.log_a_low + table.log_a_high)));
    if (!(estimate >= 0) || estimate > 1e18) return std::nullopt;
    const auto k = static_cast<std::uint64_t>(estimate);
    // u < 1 - A^(k+1): log v > (k+1) log A for the smallest v.
    if (!(static_cast<double>(k + 1) * table.log_a_high * (1 - kMargin) < lv_low)) return std::nullopt;
    // u >= 1 - A^k: log v <= k log A for the largest v.
    if (!(lv_high <= static_cast<double>(k) * table.log_a_low * (1 + kMargin))) return std::nullopt;
    return k;
}

enum class Outcome { Accepted, Rejected, Uncertain };

// The nodes waiting to be visited, last in first out. Below the first one lies a null entry, so
// that taking the top of an empty stack gives null without a test, and a union's step pushes and
// pops without branching on what its child hands on.
class NodeStack {
public:
    bool empty() const { return size_ == 1; }
    void clear() { size_ = 1; }
    void push_back(const SamplerNode *node) {
        if (size_ == data_.size()) grow(size_ + 1);
        data_[size_++] = node;
    }
    // `copies` copies of a node.
    [[gnu::noinline]] void push_copies(std::uint64_t copies, const SamplerNode *node) {
        if (copies > data_.size() - size_) grow(size_ + static_cast<std::size_t>(copies));
        std::fill_n(data_.begin() + static_cast<std::ptrdiff_t>(size_), copies, node);
        size_ += static_cast<std::size_t>(copies);
    }
    // The top node, taken off (the stack must not be empty).
    const SamplerNode *pop() { return data_[--size_]; }
    // Pushes the first `count` (0 to 2) of `nodes`, then takes the top node off: the node to
    // visit next, null when nothing is left.
    const SamplerNode *push_and_pop(const SamplerNode *const nodes[2], std::size_t count) {
        if (size_ + 2 > data_.size()) grow(size_ + 2);
        data_[size_] = nodes[0];
        data_[size_ + 1] = nodes[1];
        size_ += count;
        const SamplerNode *top = data_[size_ - 1];
        size_ -= size_ > 1;
        return top;
    }

    // For a loop that keeps the stack in registers: its storage with room for `room` more
    // entries, and the number of entries (the null entry included), handed back with `set_size`.
    const SamplerNode **storage(std::size_t room) {
        if (size_ + room > data_.size()) grow(size_ + room);
        return data_.data();
    }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return data_.size(); }
    void set_size(std::size_t size) { size_ = size; }

private:
    void grow(std::size_t at_least) { data_.resize(std::max(at_least, 2 * data_.size())); }

    std::vector<const SamplerNode *> data_ = std::vector<const SamplerNode *>(64, nullptr);
    std::size_t size_ = 1;
};

// The marker nodes that an attempt's draws push (blocks and, inside power sets, groups).
struct Markers {
    Markers() {
        block_start.kind = SamplerNodeKind::BlockStart;
        component_start.kind = SamplerNodeKind::ComponentStart;
        for (std::size_t i = 0; i < std::size(group_end); ++i) {
            group_end[i].kind = SamplerNodeKind::GroupEnd;
            group_end[i].count = i;
        }
    }
    // The end of a block that stands `copies` times in all.
    const SamplerNode *block_end(std::uint64_t copies) {
        auto &slot = block_ends[copies];
        if (!slot) {
            slot = std::make_unique<SamplerNode>();
            slot->kind = SamplerNodeKind::BlockEnd;
            slot->count = copies;
        }
        return slot.get();
    }
    const SamplerNode *end_of(GroupKind kind) const { return &group_end[static_cast<std::size_t>(kind)]; }

    SamplerNode block_start, component_start;
    SamplerNode group_end[kGroupKinds];
    std::map<std::uint64_t, std::unique_ptr<SamplerNode>> block_ends;
};

// One attempt at one object.
class Attempt {
public:
    Attempt(Sampler::State &state, Compiler &compiler, RandomBits &bits, const Window &lower, const Window &upper,
            const ComputationHooks &hooks)
        : state_(state), compiler_(compiler), bits_(bits), lower_(lower), upper_(upper), hooks_(hooks),
          logs_decisions_(state.logs_decisions), variables_(state.context.variables().size()), sizes_(variables_, 0),
          groups_(variables_) {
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
    // Draws from two-way unions whose steps are known, with one variable, from `current` on while
    // the next node is another one; `next` is then the node to visit next (null when the stack is
    // empty). Returns an outcome when the attempt ends here (above the window or undecided).
    [[gnu::noinline]] std::optional<Outcome> run_two_way_unions(const SamplerNode *current, std::uint32_t &visits_to_poll,
                                                                const SamplerNode *&next) {
        std::uint32_t until_poll = visits_to_poll;
        // The size in a local (a reference into sizes_ would be reloaded after every store to
        // the trace, which may alias it for the compiler).
        std::uint64_t size = sizes_[0];
        const std::uint64_t limit = limits_.empty() ? ~std::uint64_t{0} : limits_[0];
        // The stack likewise (as NodeStack::push_and_pop does it).
        std::size_t top = stack_.size();
        const SamplerNode **stack = stack_.storage(2);
        std::size_t capacity = stack_.capacity();
        // The place in the block of random words likewise.
        std::size_t place = bits_.place();
        std::optional<Outcome> outcome;
        do {
            std::uint64_t w;
            if (place < RandomBits::kBlockWords) [[likely]] {
                w = bits_.word_at(place++);
            } else {
                bits_.set_place(place);
                w = bits_.next_word();
                place = bits_.place();
            }
            const FixedPointBoundary boundary = current->two_way_boundary;
            std::uint64_t choice;
            if (w - boundary.below >= boundary.above - boundary.below && w != kLastWord) [[likely]] {
                choice = record(w >= boundary.below);
            } else {
                bits_.set_place(place);
                auto decided = choose_slowly(current->table, RevealedUniform(), w, 0);
                place = bits_.place();
                if (!decided) {
                    outcome = Outcome::Uncertain;
                    break;
                }
                choice = *decided;
            }
            append(choice);
            const TwoWayStep &step = current->two_way_steps[choice];
            size += step.size;
            if (size > limit) {
                outcome = Outcome::Rejected;
                break;
            }
            stack[top] = step.hand_on[0];
            stack[top + 1] = step.hand_on[1];
            top += step.count;
            current = stack[top - 1];
            top -= top > 1;
            if (top + 2 > capacity) [[unlikely]] {
                stack_.set_size(top);
                stack = stack_.storage(2);
                capacity = stack_.capacity();
            }
            if (--until_poll == 0) {
                until_poll = kVisitsPerPoll;
                sizes_[0] = size;
                stack_.set_size(top);
                bits_.set_place(place);
                hooks_.poll();
            }
        } while (current && current->two_way);
        bits_.set_place(place);
        sizes_[0] = size;
        stack_.set_size(top);
        visits_to_poll = until_poll;
        next = current;
        return outcome;
    }
    // Draws the lengths of sequences that the loop takes (SamplerNode::sequence_loop), with one
    // variable, from `current` on while the next node is another one or a product that hands on
    // one; `next` and the outcome as for run_two_way_unions.
    [[gnu::noinline, gnu::flatten]] std::optional<Outcome> run_sequences(const SamplerNode *current, std::uint32_t &visits_to_poll,
                                                           const SamplerNode *&next, bool &drew) {
        drew = false;
        std::uint32_t until_poll = visits_to_poll;
        std::uint64_t size = sizes_[0];
        const std::uint64_t limit = limits_.empty() ? ~std::uint64_t{0} : limits_[0];
        // The stack in locals (see run_two_way_unions), with room for eight more entries at
        // every turn: the usual lengths push their copies without a loop.
        constexpr std::size_t kRoom = 8;
        std::size_t top = stack_.size();
        const SamplerNode **stack = stack_.storage(kRoom);
        std::size_t capacity = stack_.capacity();
        // (Inside a power set a multiset's components are sorted: drawn the general way.)
        const bool multisets = !canonical();
        std::optional<Outcome> outcome;
        while (true) {
            if (current->kind == SamplerNodeKind::Multiset) {
                if (!multisets) break;
                // A multiset of single components only (the opening index k >= 1: k - 1 of
                // them) is taken here when its word decides it at once; otherwise the loop
                // stops before the word is used up, and the multiset is drawn the general way.
                const auto &fixed = current->draw->laws.front().table().fixed_point;
                if (fixed.size() <= 8) break;
                const std::uint64_t k = index_among_eight(fixed.data(), bits_.peek_word());
                if (!((k >= 1) & (k < 8))) break;
                bits_.next_word();
                record(k);
                append(k - 1);
                drew = true;
                if (!take_copies_in_loop(current->sequence_child, k - 1, top, stack, capacity, current)) break;
            } else {
                const std::uint64_t w = bits_.next_word();
                // The length is the word's index among the head's boundaries where they decide it.
                std::uint64_t k = index_among_eight(current->head_bounds, w);
                if (k < 8) [[likely]] {
                    record(k);
                } else {
                    auto length = choose_length_slowly(*current->geometric, w);
                    if (!length) {
                        outcome = Outcome::Uncertain;
                        break;
                    }
                    k = *length;
                }
                append(k);
                drew = true;
                if (!take_copies_in_loop(current->sequence_child, k, top, stack, capacity, current)) break;
            }
            if (current->kind == SamplerNodeKind::Product) {
                if (current->sole_known == 0) work_out_sole(*current);
                if (current->sole_known == 2) break;
                size += current->sole_size;
                if (size > limit) {
                    outcome = Outcome::Rejected;
                    break;
                }
                current = current->sole_next;
            }
            if (--until_poll == 0) {
                until_poll = kVisitsPerPoll;
                sizes_[0] = size;
                stack_.set_size(top);
                hooks_.poll();
            }
            if (current->sequence_loop != 1) break;
        }
        sizes_[0] = size;
        stack_.set_size(top);
        visits_to_poll = until_poll;
        next = current;
        return outcome;
    }
    // In the length loop: `copies` copies of `child` handed on (the last one becomes `current`),
    // or, for none, the node below the top; false when nothing is left to visit (`current` null).
    [[gnu::always_inline]] bool take_copies_in_loop(const SamplerNode *child, std::uint64_t copies, std::size_t &top,
                                                    const SamplerNode **&stack, std::size_t &capacity,
                                                    const SamplerNode *&current) {
        constexpr std::size_t kRoom = 8;
        if (copies <= kRoom) [[likely]] {
            // Without a branch on copies = 0 (a coin toss): the copies go above the top, which a
            // pop leaves alone; the node below the top is visited when nothing is pushed.
            const SamplerNode *below = stack[top - 1];
            for (std::size_t i = 0; i < kRoom; ++i) stack[top + i] = child;
            top = top + copies - 1;
            current = copies != 0 ? child : below;
            if (!current) {  // the stack was empty: only its null entry lay below
                top = 1;
                return false;
            }
        } else {
            stack_.set_size(top);
            stack_.push_copies(copies - 1, child);
            top = stack_.size();
            stack = stack_.storage(kRoom);
            capacity = stack_.capacity();
            current = child;
        }
        if (top + kRoom > capacity) [[unlikely]] {
            stack_.set_size(top);
            stack = stack_.storage(kRoom);
            capacity = stack_.capacity();
        }
        return true;
    }
    // A multiset without upper count whose single components are not atoms: the length loop
    // takes its draws of single components only.
    static void work_out_multiset_loop(const SamplerNode &node) {
        const SamplerNode *child = resolved(node.children.front());
        node.sequence_child = child;
        node.sequence_loop = node.draw && !node.draw->laws.empty() && child->kind != SamplerNodeKind::Atom ? 1 : 2;
    }
    static void work_out_sequence_loop(const SamplerNode &node) {
        const SamplerNode *child = resolved(node.children.front());
        node.sequence_child = child;
        node.sequence_loop = node.head_bounds && node.head_size > 8 && node.offset == 0 &&
                                     child->kind != SamplerNodeKind::Atom
                                 ? 1
                                 : 2;
    }
    [[gnu::noinline]] static void work_out_sole(const SamplerNode &product) {
        product.sole_known = 2;
        if (product.other_children.size() != 1) return;
        const SamplerNode *next = resolved(product.other_children.front());
        if (next->kind == SamplerNodeKind::Atom) return;
        product.sole_next = next;
        product.sole_size = product.has_atoms && !product.atoms_size.empty() ? product.atoms_size.front() : 0;
        product.sole_known = 1;
    }
    // Works out the steps of a union's children (UnionStep), or that they do not fit one.
    static void work_out_steps(const SamplerNode &node) {
        std::vector<UnionStep> steps(node.children.size());
        for (std::size_t c = 0; c < steps.size(); ++c) {
            const SamplerNode *child = resolved(node.children[c]);
            UnionStep &step = steps[c];
            if (child->kind == SamplerNodeKind::Atom) {
                step.size = child->atom_size;
            } else if (child->kind == SamplerNodeKind::Product) {
                if (child->other_children.size() > 2) {
                    node.steps_known = 2;
                    return;
                }
                if (child->has_atoms) step.size = child->atoms_size;
                for (const SamplerNode *other : child->other_children) step.hand_on[step.count++] = resolved(other);
            } else {
                step.hand_on[step.count++] = child;
            }
        }
        for (UnionStep &step : steps) step.size_one = step.size.empty() ? 0 : step.size.front();
        if (steps.size() == 2 && node.table.fixed_point.size() == 2) {
            node.two_way_boundary = node.table.fixed_point[0];
            for (std::size_t c = 0; c < 2; ++c)
                node.two_way_steps[c] = {steps[c].size_one, {steps[c].hand_on[0], steps[c].hand_on[1]}, steps[c].count};
            node.two_way = true;
        }
        node.steps = std::move(steps);
        node.steps_known = 1;
    }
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
    const SamplerNode *component(const SamplerNode &node, std::uint64_t power) {
        ComponentDraw &draw = *node.draw;
        if (draw.component.size() <= power) draw.component.resize(power + 1, nullptr);
        if (!draw.component[power]) draw.component[power] = compiler_.subtree(node.level * power, *draw.child);
        return draw.component[power];
    }

    // Inside a power set, components are compared before they are kept: the upper window waits
    // until the power set's components are known (what is dropped must not count), and is
    // checked then.
    bool canonical() const { return groups_.power_sets() > 0; }
    void suspend_window() {
        open_limits_.swap(limits_);
        limits_.assign(open_limits_.size(), ~std::uint64_t{0});
    }
    void resume_window() { limits_.swap(open_limits_); }
    void open_group(GroupKind kind, const SamplerNode *component = nullptr, std::uint64_t count = 0) {
        if ((kind == GroupKind::OddKept || kind == GroupKind::Distinct) && groups_.power_sets() == 0) suspend_window();
        groups_.open(kind, trace_.size(), sizes_, component, count);
        stack_.push_back(markers_.end_of(kind));
    }
    void end_group(bool &grew);
    // `components` copies of a component, the whole block standing `repeats` times; each copy
    // marked as a component of the innermost group when `marked`.
    void push_block(const SamplerNode *component, std::uint64_t components, std::uint64_t repeats, bool marked) {
        if (repeats >= 2) stack_.push_back(markers_.block_end(repeats));
        for (std::uint64_t c = 0; c < components; ++c) {
            stack_.push_back(component);
            if (marked) stack_.push_back(&markers_.component_start);
        }
        if (repeats >= 2) stack_.push_back(&markers_.block_start);
    }
    // The draws of the one-child constructors (false: a choice was uncertain). `next` and `grew`
    // as for take().
    bool draw_exactly(const SamplerNode &node, std::uint64_t k, const SamplerNode *&next, bool &grew);
    // The blocks of a cycle-index term, laid out by its arrangement.
    void push_term(const SamplerNode &node, const CycleIndexTerm &term, bool marked);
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

std::optional<std::uint64_t> Attempt::locate_in(RevealedUniform &u, std::uint64_t w,
                                                const std::function<BoundaryBounds(std::uint64_t)> &boundary,
                                                std::optional<std::uint64_t> count, std::uint64_t guess) {
    if (u.empty()) u = RevealedUniform({w});
    auto choice = locate(u, boundary, count, guess, bits_);
    if (!choice) uncertain_ = std::move(u);
    return choice;
}

std::optional<std::uint64_t> Attempt::choose_slowly(const ChoiceTable &table, RevealedUniform u, std::uint64_t w,
                                                    std::uint64_t guess) {
    auto choice = locate_in(
        u, w, [&](std::uint64_t i) { return BoundaryBounds{table.cumulative_lower[i], table.cumulative_upper[i]}; },
        table.size(), guess);
    if (choice) record(*choice);
    return choice;
}

std::optional<std::uint64_t> Attempt::choose_length_slowly(const GeometricTable &table,
                                                           std::optional<std::uint64_t> drawn) {
    if (replaying()) return replay_next();
    RevealedUniform u;
    const std::uint64_t w = drawn ? *drawn : first_word(u);
    const ChoiceTable &head = table.head;
    double estimate = 0;
    if (w != kLastWord) {
        if (!table.by_inversion) {
            const FixedPointBoundary *boundary = head.fixed_point.data();
            std::size_t i = 0;
            for (; i < head.size(); ++i) {
                if (w < boundary[i].below) return record(i);
                if (w < boundary[i].above) break;
            }
            estimate = static_cast<double>(i);
            if (i == head.size())
                if (auto k = invert_geometric(table, w, estimate)) return record(*k);
        } else if (auto k = invert_geometric(table, w, estimate)) {
            return record(*k);
        }
    }
    // The full bounds, computed for the lengths the search visits.
    std::map<std::uint64_t, std::pair<Float, Float>> bounds;
    auto boundary = [&](std::uint64_t k) {
        auto found = bounds.find(k);
        if (found == bounds.end()) found = bounds.emplace(k, geometric_boundary(table, k)).first;
        return BoundaryBounds{found->second.first, found->second.second};
    };
    auto choice = locate_in(u, w, boundary, std::nullopt, static_cast<std::uint64_t>(std::max(0.0, estimate)));
    if (choice) record(*choice);
    return choice;
}

void Attempt::end_group(bool &grew) {
    const bool power_set = groups_.innermost().kind == GroupKind::OddKept || groups_.innermost().kind == GroupKind::Distinct;
    if (!groups_.close(trace_, sizes_)) {
        // Two equal components of a power set of exactly k: all k are drawn again.
        const TraceGroups::Group &group = groups_.innermost();
        stack_.push_back(markers_.end_of(GroupKind::Distinct));
        push_block(group.component, group.count, 1, true);
        return;
    }
    if (power_set && groups_.power_sets() == 0) {
        // The power set's components are known: what it keeps counts against the window now.
        resume_window();
        grew = true;
    }
}

bool Attempt::draw_exactly(const SamplerNode &node, std::uint64_t k, const SamplerNode *&next, bool &grew) {
    ComponentDraw &draw = *node.draw;
    const Operator &op = *draw.op;
    if (op.exact_draw == ExactDraw::Independent || k < 2) {
        next = take_copies(component(node, 1), k, grew);
        return true;
    }
    if (op.exact_draw == ExactDraw::DistinctRedrawn) {
        // k independent components, drawn again until they are distinct: their law given that
        // they are is that of the power set's objects of k components.
        open_group(GroupKind::Distinct, component(node, 1), k);
        push_block(component(node, 1), k, 1, true);
        return true;
    }
    const bool marked = canonical() && op.rearranged();
    if (marked) open_group(group_of(op.symmetry));
    if (drawn_by_terms(draw, k)) {
        // A term of the cycle index by its value, then its blocks as its arrangement lays them.
        const CycleIndexTerm *chosen = nullptr;
        std::vector<CycleIndexTerm> single;
        if (op.term_count(static_cast<std::uint32_t>(k)) == 1) {
            single = op.terms(static_cast<std::uint32_t>(k));
            chosen = &single.front();
        } else {
            const TermTable &terms = term_table(draw, k, hooks_);
            std::uint64_t term = 0;
            if (terms.terms.size() > 1) {
                auto choice = choose(terms.table);
                if (!choice) return false;
                term = *choice;
            }
            chosen = &terms.terms[term];
        }
        push_term(node, *chosen, marked);
        return true;
    }
    // A multiset block by block (Newton's identities): the block that holds one component has
    // power j with probability a_j h_(k-j) / (k h_k); the other k - j components form a multiset.
    for (std::uint64_t rest = k; rest > 0;) {
        auto index = choose_count(first_block_table(draw, rest, hooks_));
        if (!index) return false;
        const std::uint64_t j = *index + 1;
        push_block(component(node, j), 1, j, marked);
        rest -= j;
    }
    return true;
}

void Attempt::push_term(const SamplerNode &node, const CycleIndexTerm &term, bool marked) {
    switch (term.arrangement) {
    case Arrangement::RepeatedEach:
        // Each factor a_j: one component at the j-th powers, repeated j times.
        for (const CycleIndexBlock &block : term.blocks)
            for (std::uint32_t m = 0; m < block.count; ++m) push_block(component(node, block.power), 1, block.power, marked);
        return;
    case Arrangement::RepeatedBlock:
        // a_j^m: a block of m components at the j-th powers, repeated j times in order.
        for (const CycleIndexBlock &block : term.blocks)
            push_block(component(node, block.power), block.count, block.power, marked);
        return;
    case Arrangement::Mirrored: break;
    }
    abort_not_implemented("mirrored arrangements");
}

bool Attempt::draw_multiset(const SamplerNode &node, const SamplerNode *&next, bool &grew) {
    ComponentDraw &draw = *node.draw;
    auto opening = choose_count(draw.laws[0]);
    if (!opening) return false;
    const SamplerNode *single = node.children.front();  // the child at the node's own level
    if (*opening > 0) {
        // Single components only (the common case: one choice).
        const std::uint64_t n = *opening - 1;
        trace_.push_back(n);
        if (canonical() && n >= 2) {
            open_group(GroupKind::Sorted);
            push_block(single, n, 1, true);
        } else {
            next = take_copies(single, n, grew);
        }
        return true;
    }
    auto singles = choose_count(draw.laws[1]);
    if (!singles) return false;
    auto blocks = choose_count(draw.laws[2]);
    if (!blocks) return false;
    powers_.clear();
    std::uint64_t total = *singles;
    for (std::uint64_t b = 0; b <= *blocks; ++b) {
        auto power = choose_count(draw.laws[3]);
        if (!power) return false;
        powers_.push_back(*power + 2);
        total += *power + 2;
    }
    trace_.push_back(total);
    const bool marked = canonical();
    if (marked) open_group(GroupKind::Sorted);
    for (std::uint64_t j : powers_) push_block(component(node, j), 1, j, marked);
    push_block(single, *singles, 1, marked);
    return true;
}

bool Attempt::draw_power_set(const SamplerNode &node) {
    ComponentDraw &draw = *node.draw;
    auto blocks = choose_count(draw.laws[0]);
    if (!blocks) return false;
    powers_.clear();
    for (std::uint64_t b = 0; b < *blocks; ++b) {
        auto power = choose_count(draw.laws[1]);
        if (!power) return false;
        powers_.push_back(2 * *power + 1);
    }
    if (powers_.size() < 2) {
        // No component, or one: kept as it is.
        trace_.push_back(powers_.size());
        for (std::uint64_t j : powers_) push_block(component(node, j), 1, 1, false);
        return true;
    }
    trace_.push_back(0);  // the number kept, written when the group closes
    open_group(GroupKind::OddKept);
    for (std::uint64_t j : powers_) push_block(component(node, j), 1, 1, true);
    return true;
}

bool Attempt::draw_cycle(const SamplerNode &node) {
    ComponentDraw &draw = *node.draw;
    auto power = choose_count(draw.laws[0]);
    if (!power) return false;
    const std::uint64_t j = *power + 1;
    auto count = choose_count(logarithmic_table(draw, j, hooks_));
    if (!count) return false;
    const std::uint64_t k = *count + 1;
    trace_.push_back(j * k);
    const bool marked = canonical() && j * k >= 2;
    if (marked) open_group(GroupKind::Rotated);
    push_block(component(node, j), k, j, marked);
    return true;
}

Outcome Attempt::run(const SamplerNode *root) {
    if (root->kind == SamplerNodeKind::Atom) abort_with("Atom node should not be sampled");
    stack_.clear();
    // The node visited next: the last one handed on, which the stack would give back first
    // anyway, is visited at once instead of going through the stack.
    const SamplerNode *node = root;
    std::uint32_t until_poll = kVisitsPerPoll;
    while (true) {
        if (!node) {
            if (stack_.empty()) break;
            node = stack_.pop();
        }
        const SamplerNode *current = node;
        node = nullptr;
        bool grew = false;
        switch (current->kind) {
        case SamplerNodeKind::ClassRef: node = take(current->target, grew); break;
        case SamplerNodeKind::Atom:
            add_size(current->atom_size);
            grew = true;
            break;
        case SamplerNodeKind::Product: node = take_product(current, grew); break;
        case SamplerNodeKind::Repeat:
            node = take_copies(current->children.front(), current->count, grew);
            break;
        case SamplerNodeKind::Union: {
            if (current->two_way && variables_ == 1 && !resuming_) {
                // Tree-like classes spend their time here: a run of two-way unions whose children
                // fit a step, one variable. It stays in this loop while the next node is such a
                // union, so that the visit does not go through the switch at every choice.
                auto outcome = run_two_way_unions(current, until_poll, node);
                if (outcome) return *outcome;
                break;
            }
            auto choice = choose(current->table);
            if (!choice) return Outcome::Uncertain;
            append(*choice);
            if (current->steps_known == 0) work_out_steps(*current);
            if (current->steps_known == 1) {
                // The drawn child's step: no branch on which child it is (the choice is a coin
                // toss that a branch predictor misses half of the time).
                const UnionStep &step = current->steps[*choice];
                if (variables_ == 1) sizes_[0] += step.size_one;
                else add_size(step.size);
                grew = true;
                node = stack_.push_and_pop(step.hand_on, step.count);
                break;
            }
            node = take(current->children[*choice], grew);
            // A product, the usual child, is handed on here, sparing a turn of the loop.
            if (node && node->kind == SamplerNodeKind::Product) node = take_product(node, grew);
            break;
        }
        case SamplerNodeKind::Sequence: {
            if (current->sequence_loop == 0) work_out_sequence_loop(*current);
            if (current->sequence_loop == 1 && variables_ == 1 && !resuming_) {
                // Plane-tree-like classes: a length, then copies of a product whose one other
                // child is again such a sequence.
                bool drew;
                auto outcome = run_sequences(current, until_poll, node, drew);
                if (outcome) return *outcome;
                break;
            }
            auto length = choose_length(*current);
            if (!length) return Outcome::Uncertain;
            append(*length + current->offset);
            node = take_copies(current->children.front(), *length + current->offset, grew);
            if (node && node->kind == SamplerNodeKind::Product) node = take_product(node, grew);
            break;
        }
        case SamplerNodeKind::CycleIndex:
            if (!draw_exactly(*current, current->count, node, grew)) return Outcome::Uncertain;
            break;
        case SamplerNodeKind::Counted: {
            ComponentDraw &draw = *current->draw;
            if (draw.laws.empty()) abort_missing_value();  // an empty count range has no objects
            auto index = choose_count(draw.laws.front());
            if (!index) return Outcome::Uncertain;
            trace_.push_back(draw.low + *index);
            if (!draw_exactly(*current, draw.low + *index, node, grew)) return Outcome::Uncertain;
            break;
        }
        case SamplerNodeKind::Multiset:
            if (current->sequence_loop == 0) work_out_multiset_loop(*current);
            if (current->sequence_loop == 1 && variables_ == 1 && !resuming_ && !canonical()) {
                // Unlabelled-tree-like classes: mostly single components, drawn as a sequence's
                // copies are. The loop leaves a multiset it does not take undrawn.
                bool drew;
                auto outcome = run_sequences(current, until_poll, node, drew);
                if (outcome) return *outcome;
                if (drew) break;
                node = nullptr;
            }
            if (!draw_multiset(*current, node, grew)) return Outcome::Uncertain;
            if (node && node->kind == SamplerNodeKind::Product) node = take_product(node, grew);
            break;
        case SamplerNodeKind::PowerSet:
            if (!draw_power_set(*current)) return Outcome::Uncertain;
            break;
        case SamplerNodeKind::Cycle:
            if (!draw_cycle(*current)) return Outcome::Uncertain;
            break;
        case SamplerNodeKind::BlockStart:
            block_starts_.push_back(trace_.size());
            block_sizes_.insert(block_sizes_.end(), sizes_.begin(), sizes_.end());
            block_boundaries_.push_back(groups_.boundary_count());
            break;
        case SamplerNodeKind::BlockEnd: {
            // The block stands `count` times: its trace entries and its sizes count again.
            const std::size_t start = block_starts_.back(), end = trace_.size();
            block_starts_.pop_back();
            trace_.reserve(end + (end - start) * (current->count - 1u));
            for (std::uint64_t r = 1; r < current->count; ++r)
                for (std::size_t i = start; i < end; ++i) trace_.push_back(trace_[i]);
            const std::size_t n = sizes_.size(), offset = block_sizes_.size() - n;
            grown_.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                grown_[i] = sizes_[i] - block_sizes_[offset + i];
                sizes_[i] += grown_[i] * (current->count - 1u);
            }
            block_sizes_.resize(offset);
            // Components of a power-set group that began inside the block begin again in each copy.
            const std::size_t first = block_boundaries_.back();
            block_boundaries_.pop_back();
            if (first < groups_.boundary_count()) groups_.block_repeated(first, end - start, grown_.data(), current->count);
            grew = true;
            break;
        }
        case SamplerNodeKind::ComponentStart: groups_.component_starts(trace_.size(), sizes_); break;
        case SamplerNodeKind::GroupEnd: end_group(grew); break;
        }
        if (grew && above_upper()) return Outcome::Rejected;
        if (--until_poll == 0) {
            until_poll = kVisitsPerPoll;
            hooks_.poll();
        }
    }
    return below_lower() ? Outcome::Rejected : Outcome::Accepted;
}

// A window list of the wrong length: plain words naming the list and the variables.
[[noreturn]] void fail_window_length(const char *name, std::size_t length, const std::vector<Variable> &variables) {
    std::string names;
    for (const auto &variable : variables) names += (names.empty() ? "" : ", ") + variable.display();
    fail_invalid_values(std::string(name) + " has " + std::to_string(length) + (length == 1 ? " entry" : " entries") +
                        " for the " + std::to_string(variables.size()) +
                        (variables.size() == 1 ? " variable (" : " variables (") + names +
                        "): give one bound (or None) per variable, in that order");
}

}  // namespace

namespace {

std::string describe_parameters(const Sampler::State &state) {
    std::string text;
    for (const auto &variable : state.context.variables())
        text += (text.empty() ? "" : ", ") + variable.display() + " = " + state.oracle.parameter_value(variable).to_string();
    return text;
}

std::string number_text(double x, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    return text;
}

// How many standard deviations of the size away from its mean a window must lie for a warning: a
// window nearer the mean is narrow, not out of reach (at most 1/9 of the objects lie farther, by
// Chebyshev's inequality).
constexpr double kDeviationsOutOfReach = 3.0;

// Warns (once) that the window is practically out of reach at these parameters, when the size's
// distribution lies far from it, with the parameters whose mean sizes lie in it. Sampling goes on.
void warn_of_an_unlikely_window(Sampler::State &state, const Window &lower, const Window &upper, std::uint64_t attempts,
                                const ComputationHooks &hooks) {
    const auto &variables = state.context.variables();
    std::vector<double> means, deviations;
    try {
        const ErrorFloat value = state.oracle.class_value_with_error(state.context.primary_class().symbol);
        if (!value.is_positive()) return;
        for (std::size_t v = 0; v < variables.size(); ++v) {
            // Mean and variance of the number of v-atoms: D C / C and D^2 C / C - (D C / C)^2.
            const auto pointed = state.oracle.pointed_twice(v, hooks);
            const double mean = (pointed.once.front() / value).value_double();
            const double second = (pointed.twice.front() / value).value_double();
            means.push_back(mean);
            deviations.push_back(std::sqrt(std::max(0.0, second - mean * mean)));
        }
    } catch (const InvalidValues &) {
        return;  // no mean to speak of (too close to the singularity to prove one)
    }
    std::vector<std::optional<double>> targets(variables.size());
    std::vector<double> fixed(variables.size());
    const bool one = variables.size() == 1;
    std::string missed, wanted;
    for (std::size_t i = 0; i < variables.size() && i < means.size(); ++i) {
        fixed[i] = state.oracle.parameter_value(variables[i]).to_double();
        const double low = static_cast<double>(lower[i].value_or(0));
        const double reach = kDeviationsOutOfReach * deviations[i];
        if (means[i] + reach >= low && (!upper[i] || means[i] - reach <= static_cast<double>(*upper[i]))) continue;
        const double target = upper[i] ? (low + static_cast<double>(*upper[i])) / 2 : low;
        if (target > 0) targets[i] = target;
        const std::string name = one ? "" : variables[i].display() + ": ";
        missed += (missed.empty() ? "" : ", ") + name + number_text(means[i], 6);
        wanted += (wanted.empty() ? "" : ", ") + name + number_text(target, 10);
    }
    if (missed.empty()) return;  // the window is narrow, not out of reach
    std::string window;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        window += (window.empty() ? "" : ", ") + variables[i].display() + " = " + std::to_string(lower[i].value_or(0)) + "..";
        if (upper[i]) window += std::to_string(*upper[i]);
    }
    const char *sizes = one ? "size " : "sizes ";
    std::string text = "In " + std::to_string(attempts) + " attempts no object of class " +
                       state.context.primary_class().symbol.display() + " met the window " + window + ": at " +
                       describe_parameters(state) + " its mean " + sizes + (one ? "is " : "are ") + missed + ". ";
    try {
        if (std::none_of(targets.begin(), targets.end(), [](const auto &t) { return t.has_value(); }))
            throw InvalidValues("no target");
        const std::vector<double> values = tune(state.context, targets, fixed, hooks);
        std::string tuned;
        for (std::size_t i = 0; i < variables.size(); ++i)
            if (targets[i]) tuned += (tuned.empty() ? "" : ", ") + variables[i].display() + " = " + number_text(values[i], 17);
        text += std::string("Objects of mean ") + sizes + wanted + " come at " + tuned +
                " (tarnix_numerics.tune finds such parameters)";
    } catch (const InvalidValues &) {
        text += std::string("No parameters give objects of mean ") + sizes + wanted;
    } catch (const Abort &) {
        text += std::string("No parameters give objects of mean ") + sizes + wanted;
    }
    hooks.warn(text + "; sampling goes on.");
}

}  // namespace

Sampler::Sampler(const SpecContext &context, const ParameterValues<Float> &parameters, DiagnosticOutput output,
                 const ComputationHooks &hooks, std::uint32_t initial_precision)
    : state_(std::make_unique<State>(context, parameters, std::move(output))) {
    state_->oracle.evaluate(initial_precision, hooks);
    // A class whose value is 0 has no Boltzmann distribution: every object weighs 0 (each holds an
    // atom of a variable whose parameter is 0). Nodes of value 0 below a class of positive value
    // are fine: they are never drawn.
    const ClassSymbol &primary = state_->context.primary_class().symbol;
    if (state_->oracle.class_value_with_error(primary).is_zero())
        fail_invalid_values("No object of class " + primary.display() + " can be drawn at the parameters " +
                            describe_parameters(*state_) +
                            ": every object holds an atom of a variable whose parameter is 0 (give it a positive value)");
    compile_level_one(*state_, hooks);
}

Sampler::~Sampler() = default;
Sampler::Sampler(Sampler &&) noexcept = default;
Sampler &Sampler::operator=(Sampler &&) noexcept = default;

std::uint32_t Sampler::precision() const { return state_->oracle.precision(); }
const Oracle &Sampler::oracle() const { return state_->oracle; }
const Sampler::Statistics &Sampler::statistics() const { return state_->statistics; }

std::vector<Trace> Sampler::sample(std::uint64_t amount, const Window &lower, const Window &upper,
                                   const ComputationHooks &hooks, std::optional<std::uint64_t> seed) {
    std::unique_ptr<RandomBits> bits = seed ? std::make_unique<RandomBits>(*seed) : std::make_unique<RandomBits>();
    return sample(amount, lower, upper, hooks, *bits);
}

std::vector<Trace> Sampler::sample(std::uint64_t amount, const Window &lower, const Window &upper,
                                   const ComputationHooks &hooks, RandomBits &bits) {
    State &state = *state_;
    if (state.tables.empty()) compile_level_one(state, hooks);
    const std::size_t variables = state.context.variables().size();
    if (lower.size() != variables) fail_window_length("lower_bounds", lower.size(), state.context.variables());
    if (upper.size() != variables) fail_window_length("upper_bounds", upper.size(), state.context.variables());
    std::vector<Trace> results;
    if (amount == 0) return results;
    results.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(amount, 1u << 20)));

    if (!state.feasibility) state.feasibility.emplace(state.context);
    state.feasibility->check(lower, upper, hooks);
    // At a parameter 0 only objects without atoms of that variable have a positive probability.
    for (std::size_t i = 0; i < variables; ++i) {
        const Variable &variable = state.context.variables()[i];
        if (lower[i].value_or(0) > 0 && state.oracle.parameter_value(variable).sign() == 0)
            fail_invalid_values("No object of class " + state.context.primary_class().symbol.display() +
                                " with " + variable.display() + " >= " + std::to_string(*lower[i]) +
                                " can be drawn at " + variable.display() + " = 0 (give it a positive value)");
    }

    // The bits used up count in the statistics however the call ends (those of a tilted sampler
    // included).
    struct BitCount {
        RandomBits &bits;
        std::uint64_t &total;
        const std::uint64_t start = bits.used_bits();
        ~BitCount() { total += bits.used_bits() - start; }
    } bit_count{bits, state.statistics.random_bits};
    // Windows above the mean size are drawn at a parameter nearer them when that costs less
    // (tilted_parameter.h), by a sampler kept for the window's low end: worked out after many
    // attempts in a row missed the window (windows met soon never pay for it), then used at once
    // by the calls for the same low end.
    const bool may_tilt = !state.kept_for && variables == 1 && lower[0] && upper[0] && *lower[0] > 0;
    auto tilted_sampler = [&](bool work_out) -> Sampler * {
        if (!may_tilt) return nullptr;
        if (state.tilt && state.tilt->low == *lower[0]) return state.tilt->sampler.get();
        if (!work_out) return nullptr;
        State::Tilt tilt;
        tilt.low = *lower[0];
        const Variable &variable = state.context.variables().front();
        const Float x = state.oracle.parameter_value(variable);
        std::optional<Float> parameter;
        if (!has_component_constructors(state.context)) parameter = tilted_parameter(state.context, x, tilt.low, hooks);
        if (parameter) {
            try {
                // (At this sampler's precision: one started fine draws there at once.)
                tilt.sampler = std::make_unique<Sampler>(state.context, ParameterValues<Float>({{variable, *parameter}}),
                                                         state.output, hooks, state.oracle.precision());
                tilt.sampler->state_->kept_for = x;
                tilt.sampler->state_->described = &state;
            } catch (const InvalidValues &) {
                tilt.sampler.reset();
            }
        }
        state.tilt = std::move(tilt);
        return state.tilt->sampler.get();
    };
    // The objects still wanted, from the tilted sampler; its work counts here however the call ends.
    auto draw_tilted = [&](Sampler &tilted, std::vector<Trace> &results) {
        struct Counted {
            Statistics &total;
            const Statistics &inner;
            const Statistics before;
            ~Counted() {
                total.attempts += inner.attempts - before.attempts;
                total.choices += inner.choices - before.choices;
                total.precision_increases += inner.precision_increases - before.precision_increases;
            }
        } counted{state.statistics, tilted.statistics(), tilted.statistics()};
        auto more = tilted.sample(amount - results.size(), lower, upper, hooks, bits);
        state.statistics.tilted_objects += more.size();
        for (auto &trace : more) results.push_back(std::move(trace));
    };
    if (Sampler *tilted = tilted_sampler(false)) {
        draw_tilted(*tilted, results);
        return results;
    }
    // A sampler drawing for the law at another parameter keeps each object of the window with
    // probability (x/x')^(size - low).
    std::optional<Float> own_parameter;
    if (state.kept_for) own_parameter = state.oracle.parameter_value(state.context.variables().front());

    std::optional<std::pair<std::vector<std::uint64_t>, RevealedUniform>> pending;
    const ClassSymbol &primary = state.context.primary_class().symbol;
    Compiler compiler(state.context, state.oracle, state.tables, state.output, hooks);
    Attempt attempt(state, compiler, bits, lower, upper, hooks);
    const SamplerNode *root = nullptr;
    // Attempts in a row that ended outside the window. (A call ends with an object kept, so that
    // a stream of random words switches to a tilted parameter at the same attempt whether the
    // objects are asked for in one call or in several.)
    std::uint64_t missed = 0;
    bool warned = false;
    // Whatever ends the call (Ctrl-C, no memory, a warning turned into an error), the sampler stays
    // usable: attempts are local, and tables left half-compiled are dropped (compiled again next time).
    try {
        while (results.size() < amount) {
            hooks.poll();
            if (!root) {
                auto found = state.tables[1].classes.find(primary);
                if (found == state.tables[1].classes.end()) abort_missing_value();
                root = found->second;
            }
            attempt.reset();
            if (pending) {
                attempt.resume(std::move(pending->first), std::move(pending->second));
                pending.reset();
            }
            Outcome outcome;
            try {
                outcome = attempt.run(root);
            } catch (const ValueTooCoarse &) {
                // A part compiled on demand (at a power) met a value too coarse for its table: the
                // decisions so far are replayed at a higher precision, and the attempt goes on from
                // there with fresh random numbers.
                ++state.statistics.precision_increases;
                refine_oracle(state, hooks);
                compile_level_one(state, hooks);
                compiler.restart();  // the compilation it was in is of tables that are gone
                root = nullptr;
                pending.emplace(std::move(attempt.decisions()), RevealedUniform());
                continue;
            }
            ++state.statistics.attempts;
            state.statistics.choices += attempt.choices();
            if (outcome == Outcome::Accepted && own_parameter &&
                !kept_after_tilt(*state.kept_for, *own_parameter, attempt.size(0) - *lower[0], bits))
                outcome = Outcome::Rejected;
            if (outcome == Outcome::Accepted) {
                results.push_back(std::move(attempt.trace()));
                missed = 0;
            } else if (outcome == Outcome::Rejected) {
                if (++missed == kAttemptsBeforeTilting) {
                    if (Sampler *tilted = tilted_sampler(true)) {
                        draw_tilted(*tilted, results);
                        break;
                    }
                }
                if (missed == kUnlikelyAttempts && !warned) {
                    warned = true;
                    warn_of_an_unlikely_window(*state.described, lower, upper, missed, hooks);
                }
            } else if (outcome == Outcome::Uncertain) {
                // Raise the precision, recompile, and draw the same object again.
                ++state.statistics.precision_increases;
                write(state.output, "Precision needs to be increased\n");
                write(state.output, "Initial random number: " + attempt.uncertain().to_string() + "\n");
                const std::uint32_t raised = 2 * state.oracle.precision();
                state.oracle.evaluate(raised, hooks);
                write(state.output, "Increased oracle precision " + std::to_string(raised) + ". Re-compiling\n");
                compile_level_one(state, hooks);
                root = nullptr;  // the node tables are new
                write(state.output, "Re-compiled sampler\n");
                write(state.output, "Precision increased to " + std::to_string(state.oracle.precision()) + "\n");
                pending.emplace(std::move(attempt.decisions()), std::move(attempt.uncertain()));
            }
        }
    } catch (...) {
        if (!compiler.complete()) state.tables.clear();
        throw;
    }
    return results;
}

}  // namespace tarnix
