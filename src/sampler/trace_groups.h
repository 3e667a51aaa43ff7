// The components of unordered objects drawn inside a power set, as segments of the trace.
//
// A power set keeps only components that are distinct, so drawn components must be compared: two
// objects are equal exactly when their canonical traces are. A trace is canonical when the
// components of every multiset and power set in it stand in increasing order (segments compared
// as sequences of entries) and those of every cycle at their least rotation; the components of
// a sequence, a product or a diagonal are in their only order already. The driver writes traces
// canonically only inside power sets (elsewhere the order of drawing is kept: it costs nothing).
//
// Inside a power set, every multiset, cycle or power set of two or more components opens a group
// before its components are drawn, marks where each component begins, and closes the group after
// the last one (the innermost open group is always the one whose components are being drawn):
//   Sorted    a multiset: its components are put in increasing order;
//   Rotated   a cycle: its components are rotated to the least rotation;
//   Reflected components up to rotation and reflection: the least of the rotations of the
//             components and of the components in reverse order;
//   OddKept   a power set without constraint, drawn as blocks at odd powers: the components that
//             occur an odd number of times are kept, once each, in increasing order; the others
//             are removed from the trace and from the sizes, and the count entry before the group
//             is set to the number kept;
//   Distinct  a power set of exactly k components, drawn as k independent components: when two
//             are equal, the components are removed from the trace and the sizes, and are to be
//             drawn again (the group stays open); otherwise they are put in increasing order.
#pragma once

#include <cstdint>
#include <vector>

#include "sampler/sampler_node.h"

namespace tarnix {

enum class GroupKind : std::uint8_t { Sorted, Rotated, OddKept, Distinct, Reflected };
inline constexpr std::size_t kGroupKinds = 5;

// The group that puts the components of an operator of this symmetry in canonical order (Sorted
// for a symmetry that does not rearrange them: never opened).
GroupKind group_of(Symmetry symmetry);

class TraceGroups {
public:
    explicit TraceGroups(std::size_t variables) : variables_(variables) {}

    struct Group {
        GroupKind kind;
        std::size_t start;           // trace position of the first component
        std::size_t first_boundary;  // index of the first component's start
        std::size_t sizes;           // offset of the sizes at the start in sizes_at_start_
        const SamplerNode *component;  // Distinct: the component drawn again
        std::uint64_t count;           // Distinct: how many
    };

    void clear();
    bool empty() const { return groups_.empty(); }
    // The groups of power sets open (their components are compared: the window waits for them).
    unsigned power_sets() const { return power_sets_; }
    const Group &innermost() const { return groups_.back(); }

    // Opens a group whose components begin at the end of the trace.
    void open(GroupKind kind, std::size_t trace_size, const std::vector<std::uint64_t> &sizes,
              const SamplerNode *component = nullptr, std::uint64_t count = 0);
    // A component of the innermost group begins at the end of the trace.
    void component_starts(std::size_t trace_size, const std::vector<std::uint64_t> &sizes);
    // How many components have begun so far (for blocks that repeat them).
    std::size_t boundary_count() const { return boundaries_.size(); }
    // A block of the trace, [start, start + length), was repeated `copies` - 1 more times after
    // itself, its sizes adding `grown` each time: the components that began inside it since
    // boundary `first` begin again in each copy.
    void block_repeated(std::size_t first, std::size_t length, const std::uint64_t *grown, std::uint64_t copies);

    // Closes the innermost group over the trace and the sizes (see the kinds above). False for a
    // Distinct group with two equal components: it stays open, its components removed.
    bool close(std::vector<std::uint64_t> &trace, std::vector<std::uint64_t> &sizes);

private:
    struct Span {
        std::size_t begin, end, boundary;
    };
    void sort_spans(const std::vector<std::uint64_t> &trace);
    // Rotates [start, end) so that it begins at the component whose rotation is least.
    void least_rotation(std::vector<std::uint64_t> &trace, std::size_t start, std::size_t end);
    // Rewrites [start, end) as the least of the rotations of its components, in their order or
    // in reverse order (each component's own entries kept as they are).
    void least_rotation_or_reflection(std::vector<std::uint64_t> &trace, std::size_t start);
    // Rewrites the trace from `start` on as the spans, in their order.
    void write_spans(std::vector<std::uint64_t> &trace, std::size_t start);
    void pop(const Group &group);

    std::size_t variables_;
    std::vector<Group> groups_;
    std::vector<std::size_t> boundaries_;             // trace positions where components begin
    std::vector<std::uint64_t> boundary_sizes_;       // the sizes there, variables_ per boundary
    std::vector<std::uint64_t> sizes_at_start_;       // the sizes where each group began
    unsigned power_sets_ = 0;
    std::vector<Span> spans_;
    std::vector<std::uint64_t> scratch_;
};

}  // namespace tarnix
