// The counts a constraint allows, read at the edges of each kind: the one-child constructors
// sum their terms over exactly these counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "spec/constraint_range.h"

namespace tarnix {
namespace {

TEST(CountRange, EachConstraintKindAllowsItsCounts) {
    // 65535 is the largest 16-bit count; most + 1 = 65536 checks that unbounded kinds still
    // contain counts beyond it.
    const std::uint32_t most = 65535;
    struct Case {
        Constraint constraint;
        bool bounded;
        std::vector<std::uint32_t> allowed, refused;
    };
    // Each case gives the constraint, whether count_range reports an upper bound, and counts that
    // must be inside and outside. range(4, 2) has its low end above its high end, so it allows
    // nothing yet is still bounded; at_least(3) refuses 2 but has no upper bound.
    const Case cases[] = {
        {Constraint::none(), false, {0, 1, most, most + 1}, {}},
        {Constraint::at_least(3), false, {3, 4, most}, {0, 2}},
        {Constraint::at_most(2), true, {0, 1, 2}, {3, most}},
        {Constraint::at_most(0), true, {0}, {1}},
        {Constraint::range(2, 4), true, {2, 3, 4}, {0, 1, 5}},
        {Constraint::range(4, 2), true, {}, {0, 2, 3, 4, 5}},
        {Constraint::exact(1), true, {1}, {0, 2}},
        {Constraint::exact(most), true, {most}, {0, most - 1, most + 1}},
    };
    for (const auto &c : cases) {
        // Labels each failure with the constraint's printed form, because the loop runs all cases
        // in one test.
        SCOPED_TRACE(to_string(c.constraint));
        CountRange counts = count_range(c.constraint);
        EXPECT_EQ(counts.bounded(), c.bounded);
        for (std::uint32_t k : c.allowed) EXPECT_TRUE(counts.contains(k)) << k;
        for (std::uint32_t k : c.refused) EXPECT_FALSE(counts.contains(k)) << k;
    }
}

}  // namespace
}  // namespace tarnix
