// The fast loops of an attempt (attempt.h): runs of two-way unions, and the lengths of sequences
// and multisets of single components, drawn with one variable in loops that keep the size, the
// stack and the place in the block of random words in registers, and what they read of the nodes,
// worked out on the first visit.
//
// They make the same draws from the same words as the general visit (Attempt::run): the same
// fixed-point tests, the same slow decisions for the rare undecided word, the same trace entries
// and sizes in the same order. Whatever a loop does not take (a close word it cannot hand to a
// slow decision, a multiset with higher blocks, the end of the run) it leaves to the general
// visit untouched.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sampler/attempt.h"

namespace tarnix::detail {

namespace {

// The length loop keeps room for this many more entries on the stack at every turn: the usual
// lengths push their copies without a loop.
constexpr std::size_t kLoopRoom = 8;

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

}  // namespace

std::optional<Outcome> Attempt::run_two_way_unions(const SamplerNode *current, std::uint32_t &visits_to_poll,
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
            // Recorded as record() does, but with the log of decisions out of line: the choice
            // then has a register of its own, cleared before the comparison, instead of the
            // word's register widened after it (one more cycle on the path from one union to the
            // next, 2 to 3 % of the time of binary trees).
            choice = w >= boundary.below;
            if (logs_decisions_) log_decision(choice);
            ++choices_;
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

// In the length loop: `copies` copies of `child` handed on (the last one becomes `current`),
// or, for none, the node below the top (see attempt.h).
[[gnu::always_inline]] inline bool Attempt::take_copies_in_loop(const SamplerNode *child, std::uint64_t copies,
                                                                std::size_t &top, const SamplerNode **&stack,
                                                                std::size_t &capacity, const SamplerNode *&current) {
    if (copies <= kLoopRoom) [[likely]] {
        // Without a branch on copies = 0 (a coin toss): the copies go above the top, which a
        // pop leaves alone; the node below the top is visited when nothing is pushed.
        const SamplerNode *below = stack[top - 1];
        for (std::size_t i = 0; i < kLoopRoom; ++i) stack[top + i] = child;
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
        stack = stack_.storage(kLoopRoom);
        capacity = stack_.capacity();
        current = child;
    }
    if (top + kLoopRoom > capacity) [[unlikely]] {
        stack_.set_size(top);
        stack = stack_.storage(kLoopRoom);
        capacity = stack_.capacity();
    }
    return true;
}

std::optional<Outcome> Attempt::run_lengths(const SamplerNode *current, std::uint32_t &visits_to_poll,
                                            const SamplerNode *&next, bool &drew) {
    drew = false;
    std::uint32_t until_poll = visits_to_poll;
    std::uint64_t size = sizes_[0];
    const std::uint64_t limit = limits_.empty() ? ~std::uint64_t{0} : limits_[0];
    // The stack in locals (see run_two_way_unions), with room for kLoopRoom more entries at
    // every turn.
    std::size_t top = stack_.size();
    const SamplerNode **stack = stack_.storage(kLoopRoom);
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
            if (!take_copies_in_loop(current->length_loop_child, k - 1, top, stack, capacity, current)) break;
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
            if (!take_copies_in_loop(current->length_loop_child, k, top, stack, capacity, current)) break;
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
        if (current->length_loop != 1) break;
    }
    sizes_[0] = size;
    stack_.set_size(top);
    visits_to_poll = until_poll;
    next = current;
    return outcome;
}

// A multiset without upper count whose single components are not atoms: the length loop
// takes its draws of single components only.
void Attempt::work_out_multiset_in_loop(const SamplerNode &node) {
    const SamplerNode *child = resolved(node.children.front());
    node.length_loop_child = child;
    node.length_loop = node.draw && !node.draw->laws.empty() && child->kind != SamplerNodeKind::Atom ? 1 : 2;
}

// A sequence without least length whose lengths come from more than eight fixed-point boundaries,
// whose child is not an atom: the length loop takes it.
void Attempt::work_out_sequence_in_loop(const SamplerNode &node) {
    const SamplerNode *child = resolved(node.children.front());
    node.length_loop_child = child;
    node.length_loop = node.head_bounds && node.head_size > 8 && node.offset == 0 &&
                                 child->kind != SamplerNodeKind::Atom
                             ? 1
                             : 2;
}

// Whether a product hands on exactly one node, not an atom, after its atoms.
void Attempt::work_out_sole(const SamplerNode &product) {
    product.sole_known = 2;
    if (product.other_children.size() != 1) return;
    const SamplerNode *next = resolved(product.other_children.front());
    if (next->kind == SamplerNodeKind::Atom) return;
    product.sole_next = next;
    product.sole_size = product.has_atoms && !product.atoms_size.empty() ? product.atoms_size.front() : 0;
    product.sole_known = 1;
}

// Works out the steps of a union's children (UnionStep), or that they do not fit one.
void Attempt::work_out_steps(const SamplerNode &node) {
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

}  // namespace tarnix::detail
