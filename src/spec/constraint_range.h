// The numbers of components that a constraint allows a one-child constructor to take.
#pragma once

#include <cstdint>
#include <optional>

#include "spec/spec_node.h"

namespace tarnix {

// The counts low, low + 1, ..., high, or every count from low on when high is absent. A Range
// whose upper bound lies below its lower bound gives an empty range (high < low).
struct CountRange {
    std::uint16_t low = 0;
    std::optional<std::uint16_t> high;

    bool bounded() const { return high.has_value(); }
    bool contains(std::uint32_t count) const { return count >= low && (!high || count <= *high); }
};

// None: 0 and up; Lower(k): k and up; Upper(k): 0 to k; Range(l, u): l to u; Exact(k): k alone.
CountRange count_range(const Constraint &constraint);

// The numbers of components that an operator's objects have: its constraint's range, from the
// operator's least count on (a cycle of no component is no object, so a cycle's range starts at 1
// or more).
CountRange component_counts(const Constructor &constructor);

}  // namespace tarnix
