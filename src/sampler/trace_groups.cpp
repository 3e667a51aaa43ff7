/*
 * Keeps a stack of open groups over a trace while it is drawn. Component start positions and their
 * per-variable sizes sit in flat arrays indexed by boundary, so closing a group can reorder or
 * drop its components in place. Callers open a group, call component_starts before each component,
 * call block_repeated for copied blocks, then call close. close builds spans from the innermost
 * group's boundaries, rearranges them by the group's kind, rewrites the trace with write_spans and
 * truncates the group's saved data. power_sets_ counts the open OddKept and Distinct groups.
 */
#include "sampler/trace_groups.h"

#include <algorithm>

namespace tarnix {

GroupKind group_of(Symmetry symmetry) {
    switch (symmetry) {
    case Symmetry::Rotated: return GroupKind::Rotated;
    case Symmetry::Sorted:
    case Symmetry::Ordered:
    case Symmetry::Repeated: return GroupKind::Sorted;
    case Symmetry::Dihedral: return GroupKind::Reflected;
    }
    // This is reached only for a value outside the listed enumerators, and Sorted is the fallback.
    return GroupKind::Sorted;
}

void TraceGroups::clear() {
    groups_.clear();
    boundaries_.clear();
    boundary_sizes_.clear();
    sizes_at_start_.clear();
    power_sets_ = 0;
}

void TraceGroups::open(GroupKind kind, std::size_t trace_size, const std::vector<std::uint64_t> &sizes,
                       const SamplerNode *component, std::uint64_t count) {
    groups_.push_back(Group{kind, trace_size, boundaries_.size(), sizes_at_start_.size(), component, count});
    // Only the first variables_ sizes are saved, so sizes must hold at least that many.
    sizes_at_start_.insert(sizes_at_start_.end(), sizes.begin(), sizes.begin() + variables_);
    if (kind == GroupKind::OddKept || kind == GroupKind::Distinct) ++power_sets_;
}

void TraceGroups::component_starts(std::size_t trace_size, const std::vector<std::uint64_t> &sizes) {
    boundaries_.push_back(trace_size);
    boundary_sizes_.insert(boundary_sizes_.end(), sizes.begin(), sizes.begin() + variables_);
}

void TraceGroups::block_repeated(std::size_t first, std::size_t length, const std::uint64_t *grown,
                                 std::uint64_t copies) {
    // last is taken before any push, so boundaries appended here are never copied again.
    const std::size_t last = boundaries_.size();
    for (std::uint64_t r = 1; r < copies; ++r) {
        for (std::size_t b = first; b < last; ++b) {
            // Each copy r shifts the original boundaries by r * length. For example, boundaries
            // {10, 14} with length 8 and copies 3 add 18, 22, 26 and 30.
            boundaries_.push_back(boundaries_[b] + r * length);
            for (std::size_t v = 0; v < variables_; ++v)
                boundary_sizes_.push_back(boundary_sizes_[b * variables_ + v] + r * grown[v]);
        }
    }
}

void TraceGroups::sort_spans(const std::vector<std::uint64_t> &trace) {
    std::stable_sort(spans_.begin(), spans_.end(), [&](const Span &a, const Span &b) {
        // Spans compare as their trace segments, entry by entry, and a segment that is a prefix of
        // another sorts first.
        return std::lexicographical_compare(trace.begin() + a.begin, trace.begin() + a.end, trace.begin() + b.begin,
                                            trace.begin() + b.end);
    });
}

void TraceGroups::write_spans(std::vector<std::uint64_t> &trace, std::size_t start) {
    // The tail is copied first because the spans point at old positions that the rewrite
    // overwrites, so every span must lie at or after start.
    scratch_.assign(trace.begin() + start, trace.end());
    trace.resize(start);
    for (const Span &span : spans_)
        trace.insert(trace.end(), scratch_.begin() + (span.begin - start), scratch_.begin() + (span.end - start));
}

void TraceGroups::least_rotation(std::vector<std::uint64_t> &trace, std::size_t start, std::size_t end) {
    const std::size_t n = end - start;
    if (n == 0) return;
    // Reads entry i of the rotation that begins at offset, wrapping within [start, end).
    auto at = [&](std::size_t offset, std::size_t i) { return trace[start + (offset + i) % n]; };
    std::size_t best = 0;
    // Only rotations that begin at a component boundary are tried, the first differing entry
    // decides, and ties keep the earlier best. For example, trace 3 1 2 with spans at 0 and 2
    // picks offset 2, which gives 2 3 1.
    for (const Span &span : spans_) {
        const std::size_t offset = span.begin - start;
        for (std::size_t i = 0; i < n; ++i) {
            if (at(offset, i) == at(best, i)) continue;
            if (at(offset, i) < at(best, i)) best = offset;
            break;
        }
    }
    std::rotate(trace.begin() + start, trace.begin() + start + best, trace.begin() + end);
}

void TraceGroups::least_rotation_or_reflection(std::vector<std::uint64_t> &trace, std::size_t start) {
    const std::size_t k = spans_.size();
    if (k < 2) return;
    // The entries of the arrangement that starts at span `first`, in order or reversed.
    auto entries = [&](std::size_t first, bool reversed, std::vector<std::uint64_t> &out) {
        out.clear();
        for (std::size_t i = 0; i < k; ++i) {
            // Reversed order walks first, first - 1, and so on, modulo k. For example, k = 3 and
            // first = 1 give spans 1, 0, 2.
            const std::size_t at = reversed ? (first + k - i) % k : (first + i) % k;
            out.insert(out.end(), trace.begin() + spans_[at].begin, trace.begin() + spans_[at].end);
        }
    };
    std::vector<std::uint64_t> best, candidate;
    std::size_t best_first = 0;
    bool best_reversed = false;
    entries(0, false, best);
    for (bool reversed : {false, true}) {
        for (std::size_t first = 0; first < k; ++first) {
            entries(first, reversed, candidate);
            // Strictly less, so among equal arrangements the first one found is kept, unreversed
            // and with the earliest first span.
            if (candidate < best) {
                best.swap(candidate);
                best_first = first;
                best_reversed = reversed;
            }
        }
    }
    std::vector<Span> arranged;
    for (std::size_t i = 0; i < k; ++i)
        arranged.push_back(spans_[best_reversed ? (best_first + k - i) % k : (best_first + i) % k]);
    spans_.swap(arranged);
    write_spans(trace, start);
}

bool TraceGroups::close(std::vector<std::uint64_t> &trace, std::vector<std::uint64_t> &sizes) {
    const Group group = groups_.back();
    const std::size_t end = trace.size(), last = boundaries_.size();
    spans_.clear();
    for (std::size_t b = group.first_boundary; b < last; ++b)
        spans_.push_back(Span{boundaries_[b], b + 1 < last ? boundaries_[b + 1] : end, b});
    auto same = [&](const Span &a, const Span &b) {
        return std::equal(trace.begin() + a.begin, trace.begin() + a.end, trace.begin() + b.begin,
                          trace.begin() + b.end);
    };
    switch (group.kind) {
    case GroupKind::Sorted:
        sort_spans(trace);
        write_spans(trace, group.start);
        break;
    case GroupKind::Rotated: least_rotation(trace, group.start, end); break;
    case GroupKind::Reflected: least_rotation_or_reflection(trace, group.start); break;
    case GroupKind::Distinct:
        sort_spans(trace);
        // After sorting, equal components are adjacent, so comparing neighbours finds any
        // duplicate.
        for (std::size_t i = 1; i < spans_.size(); ++i) {
            if (!same(spans_[i - 1], spans_[i])) continue;
            // Trace, sizes and boundaries go back to where the group opened, but the group stays
            // on the stack for the redraw.
            trace.resize(group.start);
            std::copy_n(sizes_at_start_.begin() + group.sizes, variables_, sizes.begin());
            boundaries_.resize(group.first_boundary);
            boundary_sizes_.resize(group.first_boundary * variables_);
            return false;
        }
        write_spans(trace, group.start);
        break;
    case GroupKind::OddKept: {
        sort_spans(trace);
        // The sizes of what is kept: the sizes at the start plus each kept component's own.
        std::vector<std::uint64_t> kept_sizes(sizes_at_start_.begin() + group.sizes,
                                              sizes_at_start_.begin() + group.sizes + variables_);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < spans_.size();) {
            std::size_t run = i + 1;
            while (run < spans_.size() && same(spans_[i], spans_[run])) ++run;
            // A run of equal spans is kept once when its length is odd. For example, sorted A A A
            // B B C keeps A and C, so the count is 2.
            if ((run - i) % 2 == 1) {
                const std::size_t b = spans_[i].boundary;
                const std::uint64_t *from = boundary_sizes_.data() + b * variables_;
                // A component's own sizes are the next boundary's sizes minus its own, or the
                // current sizes minus its own for the last component.
                const std::uint64_t *to = b + 1 < last ? from + variables_ : sizes.data();
                for (std::size_t v = 0; v < variables_; ++v) kept_sizes[v] += to[v] - from[v];
                spans_[kept++] = spans_[i];
            }
            i = run;
        }
        spans_.resize(kept);
        write_spans(trace, group.start);
        // This requires a count entry just before the group, so group.start must be at least 1 for
        // OddKept.
        trace[group.start - 1] = kept;  // the count entry before the components
        std::copy(kept_sizes.begin(), kept_sizes.end(), sizes.begin());
        break;
    }
    }
    // Every kind reaches this except a Distinct group with a duplicate, which has already
    // returned.
    pop(group);
    return true;
}

void TraceGroups::pop(const Group &group) {
    // These are truncations back to the group's own offsets, which works because groups always
    // close innermost first.
    boundaries_.resize(group.first_boundary);
    boundary_sizes_.resize(group.first_boundary * variables_);
    sizes_at_start_.resize(group.sizes);
    if (group.kind == GroupKind::OddKept || group.kind == GroupKind::Distinct) --power_sets_;
    groups_.pop_back();
}

}  // namespace tarnix
