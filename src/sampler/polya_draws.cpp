// The draws of multisets, cycles, power sets and diagonals in an attempt (attempt.h), and the
// blocks and groups they push.
//
// A number of components is drawn from the node's count laws (sampler_node.h, ComponentDraw);
// exactly k components then by a cycle type, each block of identical components pushed as one
// component at a higher power between block markers, which repeat its trace entries and sizes.
// Inside a power set, the components of every unordered collection are pushed as a group that
// writes them canonically when it closes (trace_groups.h).
#include <cstddef>
#include <cstdint>

#include "sampler/attempt.h"
#include "sampler/component_draw.h"

namespace tarnix::detail {

const SamplerNode *Attempt::component(const SamplerNode &node, std::uint64_t power) {
    ComponentDraw &draw = *node.draw;
    if (draw.component.size() <= power) draw.component.resize(power + 1, nullptr);
    if (!draw.component[power]) draw.component[power] = compiler_.subtree(node.level * power, *draw.child);
    return draw.component[power];
}

void Attempt::open_group(GroupKind kind, const SamplerNode *component, std::uint64_t count) {
    if ((kind == GroupKind::OddKept || kind == GroupKind::Distinct) && groups_.power_sets() == 0) suspend_window();
    groups_.open(kind, trace_.size(), sizes_, component, count);
    stack_.push_back(markers_.end_of(kind));
}

void Attempt::push_block(const SamplerNode *component, std::uint64_t components, std::uint64_t repeats, bool marked) {
    if (repeats >= 2) stack_.push_back(markers_.block_end(repeats));
    for (std::uint64_t c = 0; c < components; ++c) {
        stack_.push_back(component);
        if (marked) stack_.push_back(&markers_.component_start);
    }
    if (repeats >= 2) stack_.push_back(&markers_.block_start);
}

void Attempt::begin_block() {
    block_starts_.push_back(trace_.size());
    block_sizes_.insert(block_sizes_.end(), sizes_.begin(), sizes_.end());
    block_boundaries_.push_back(groups_.boundary_count());
}

void Attempt::end_block(std::uint64_t copies, bool &grew) {
    // The block stands `copies` times: its trace entries and its sizes count again.
    const std::size_t start = block_starts_.back(), end = trace_.size();
    block_starts_.pop_back();
    trace_.reserve(end + (end - start) * (copies - 1u));
    for (std::uint64_t r = 1; r < copies; ++r)
        for (std::size_t i = start; i < end; ++i) trace_.push_back(trace_[i]);
    const std::size_t n = sizes_.size(), offset = block_sizes_.size() - n;
    grown_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        grown_[i] = sizes_[i] - block_sizes_[offset + i];
        sizes_[i] += grown_[i] * (copies - 1u);
    }
    block_sizes_.resize(offset);
    // Components of a power-set group that began inside the block begin again in each copy.
    const std::size_t first = block_boundaries_.back();
    block_boundaries_.pop_back();
    if (first < groups_.boundary_count()) groups_.block_repeated(first, end - start, grown_.data(), copies);
    grew = true;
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
    // (Read labelled, only the identity's term is left: k independent components.)
    if (draw.labelled || op.exact_draw == ExactDraw::Independent || k < 2) {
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
        if (op.term_count(static_cast<std::uint32_t>(k)) == 1) {
            push_term(node, op.terms(static_cast<std::uint32_t>(k)).front(), marked);
            return true;
        }
        const TermTable &terms = term_table(draw, k, hooks_);
        std::uint64_t term = 0;
        if (terms.terms.size() > 1) {
            auto choice = choose(terms.table);
            if (!choice) return false;
            term = *choice;
        }
        push_term(node, terms.terms[term], marked);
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
    case Arrangement::Mirrored: push_mirrored(node, term, marked); return;
    }
}

void Attempt::push_mirrored(const SamplerNode &node, const CycleIndexTerm &term, bool marked) {
    std::uint32_t on_axis = 0, pairs = 0;
    for (const CycleIndexBlock &block : term.blocks) (block.power == 1 ? on_axis : pairs) = block.count;
    // Pushed in the reverse of the order they are visited: an axis position, the side (each of
    // its components at the second powers), the other axis position, the side mirrored.
    const SamplerNode *single = on_axis > 0 ? component(node, 1) : nullptr;
    stack_.push_back(&markers_.side_mirrored[marked ? 1 : 0]);
    if (on_axis == 2) push_block(single, 1, 1, marked);
    stack_.push_back(&markers_.side_end);
    if (pairs > 0) {
        const SamplerNode *pair = component(node, 2);
        for (std::uint32_t i = 0; i < pairs; ++i) {
            stack_.push_back(pair);
            if (marked) stack_.push_back(&markers_.component_start);
            stack_.push_back(&markers_.side_component);
        }
    }
    stack_.push_back(&markers_.side_start);
    if (on_axis >= 1) push_block(single, 1, 1, marked);
}

void Attempt::mark_side() {
    side_marks_.push_back(trace_.size());
    side_sizes_.insert(side_sizes_.end(), sizes_.begin(), sizes_.end());
}

void Attempt::mirror_side(bool marked, bool &grew) {
    const std::size_t first = side_frames_.back(), marks = side_marks_.size() - first;
    const std::size_t n = sizes_.size();
    // marks - 1 components, the last one first.
    for (std::size_t i = marks - 1; i-- > 0;) {
        const std::size_t begin = side_marks_[first + i], end = side_marks_[first + i + 1];
        if (marked) groups_.component_starts(trace_.size(), sizes_);
        trace_.reserve(trace_.size() + (end - begin));
        for (std::size_t t = begin; t < end; ++t) trace_.push_back(trace_[t]);
        const std::uint64_t *from = side_sizes_.data() + (first + i) * n, *to = from + n;
        for (std::size_t v = 0; v < n; ++v) sizes_[v] += to[v] - from[v];
    }
    side_marks_.resize(first);
    side_sizes_.resize(first * n);
    side_frames_.pop_back();
    grew = true;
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

}  // namespace tarnix::detail
