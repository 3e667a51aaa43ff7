// The walk of one attempt (attempt.h): the general visit of every node kind, and the choices
// decided against the full bounds when one word in fixed point does not decide them.
#include "sampler/attempt.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace tarnix::detail {

namespace {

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

}  // namespace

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
            if (current->two_way && fast_loops_ && !resuming_) {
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
            if (current->length_loop == 0) work_out_sequence_in_loop(*current);
            if (current->length_loop == 1 && fast_loops_ && !resuming_) {
                // Plane-tree-like classes: a length, then copies of a product whose one other
                // child is again such a sequence.
                bool drew;
                auto outcome = run_lengths(current, until_poll, node, drew);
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
            if (current->length_loop == 0) work_out_multiset_in_loop(*current);
            if (current->length_loop == 1 && fast_loops_ && !resuming_ && !canonical()) {
                // Unlabelled-tree-like classes: mostly single components, drawn as a sequence's
                // copies are. The loop leaves a multiset it does not take undrawn.
                bool drew;
                auto outcome = run_lengths(current, until_poll, node, drew);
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
        case SamplerNodeKind::BlockStart: begin_block(); break;
        case SamplerNodeKind::BlockEnd: end_block(current->count, grew); break;
        case SamplerNodeKind::ComponentStart: groups_.component_starts(trace_.size(), sizes_); break;
        case SamplerNodeKind::GroupEnd: end_group(grew); break;
        case SamplerNodeKind::SideStart: side_frames_.push_back(side_marks_.size()); break;
        case SamplerNodeKind::SideComponent:
        case SamplerNodeKind::SideEnd: mark_side(); break;
        case SamplerNodeKind::SideMirrored: mirror_side(current->count == 1, grew); break;
        }
        if (grew && above_upper()) return Outcome::Rejected;
        if (--until_poll == 0) {
            until_poll = kVisitsPerPoll;
            hooks_.poll();
        }
    }
    return below_lower() ? Outcome::Rejected : Outcome::Accepted;
}

}  // namespace tarnix::detail
