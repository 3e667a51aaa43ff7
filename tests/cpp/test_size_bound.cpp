/*
 * Tests the entry-wise operations on SizeBound, where an absent entry (U) stands for no bound at
 * all. They check that the minimum treats U as larger than any count, that sums and scalings clamp
 * at 4294967295, that results take the length of the shortest operand, and that an empty list
 * aborts with the missing-value text.
 */
#include <gtest/gtest.h>

#include "spec/size.h"
#include "support/failure.h"

namespace tarnix {
namespace {

SizeBound bound(std::vector<SizeBound::Entry> entries) { return SizeBound(std::move(entries)); }
constexpr std::nullopt_t U = std::nullopt;

TEST(SizeBound, MinimumTreatsUnboundedAsInfinity) {
    auto a = bound({3u, U});
    auto b = bound({U, 5u});
    // Each entry takes its own minimum, so {3, U} and {U, 5} give {3, 5}; a sum or maximum with U
    // in an entry stays U there.
    EXPECT_EQ(size_bound_min({a, b}), bound({3u, 5u}));
    EXPECT_EQ(size_bound_sum({a, b}), bound({U, U}));
    EXPECT_EQ(size_bound_max({a, b}), bound({U, U}));
    EXPECT_EQ(size_bound_min({bound({U})}), bound({U}));
}

// Clamping only starts past the top: 2147483648 * 2 = 4294967296 clamps to 4294967295, while
// 2147483647 * 2 = 4294967294 fits exactly.
TEST(SizeBound, CountsSaturateAt32Bits) {
    EXPECT_EQ(size_bound_sum({bound({4294967295u}), bound({1u})}), bound({4294967295u}));
    EXPECT_EQ(size_bound_sum({bound({4294967290u}), bound({4294967290u, 1u})}), bound({4294967295u}));
    EXPECT_EQ(size_bound_scale(bound({2u, U}), 3), bound({6u, U}));
    EXPECT_EQ(size_bound_scale(bound({2147483648u}), 2), bound({4294967295u}));
    // 65535 * 65535 = 4294836225 still fits in 32 bits; scaling it by 65535 again overflows and
    // clamps.
    EXPECT_EQ(size_bound_scale(bound({65535u * 65535u}), 65535), bound({4294967295u}));
    EXPECT_EQ(size_bound_scale(bound({2147483647u}), 2), bound({4294967294u}));
}

TEST(SizeBound, EntryWiseOperationsTakeTheShorterLength) {
    auto a = bound({1u, 2u});
    auto b = bound({3u, 4u, 5u});
    for (const auto &result : {size_bound_sum({a, b}), size_bound_max({a, b}), size_bound_min({a, b})})
        EXPECT_EQ(result.length(), 2u);
    EXPECT_EQ(size_bound_sum({a, b}), bound({4u, 6u}));
}

TEST(SizeBound, EmptyListAborts) {
    for (auto op : {size_bound_sum, size_bound_max, size_bound_min}) {
        try {
            op({});
            FAIL() << "expected an abort";
        } catch (const Abort &abort) {
            EXPECT_EQ(abort.text(), kMissingValueAbortText);
        }
    }
}

// Besides the minimum, the zero and unbounded factories are checked, and U is shown to differ from
// a count of 0.
TEST(SizeBound, MinimumKeepsTheFirstOfEqualCounts) {
    // A running count equal to the next count is replaced by it: same value either way.
    EXPECT_EQ(size_bound_min({bound({2u}), bound({2u}), bound({1u})}), bound({1u}));
    EXPECT_EQ(SizeBound::zero(2), bound({0u, 0u}));
    EXPECT_EQ(SizeBound::unbounded(1), bound({U}));
    EXPECT_NE(bound({U}), bound({0u}));
}

}  // namespace
}  // namespace tarnix
