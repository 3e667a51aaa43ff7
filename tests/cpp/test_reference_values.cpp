// The reference values checked against exact counts, against their specifications, against each
// other and against themselves at two precisions.
#include <gtest/gtest.h>

#include "math/arb.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "exact_tree_counts.h"
#include "reference_values.h"

namespace tarnix::reference {
namespace {

using exact_counts::Counts;

// The two precisions, in bits, at which the references are requested; most checks require the
// result's relative accuracy to reach the precision that was asked for.
constexpr slong kLow = 256;
constexpr slong kHigh = 4096;

// The ball holds a value known to `bits` bits or more (relative accuracy).
::testing::AssertionResult accurate_to(const Ball &ball, slong bits) {
    // arb_rel_accuracy_bits compares the radius to the size of the midpoint, so a wide ball or one
    // straddling zero reports few or negative bits and fails.
    if (arb_rel_accuracy_bits(ball.raw()) >= bits) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ball << " has " << arb_rel_accuracy_bits(ball.raw())
                                         << " accurate bits, not " << bits;
}

::testing::AssertionResult overlap(const Ball &a, const Ball &b) {
    // Both balls should enclose the same true value, so they must share at least one point;
    // disjoint balls prove that one of the two computations is wrong.
    if (arb_overlaps(a.raw(), b.raw())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " and " << b << " are disjoint";
}

// The value at `bits` bits as a double, for building parameters near a singularity.
double to_double(const Ball &ball) { return arf_get_d(arb_midref(ball.raw()), ARF_RND_NEAR); }

// x rounded down to a multiple of 2^-bits: a double of at most `bits` significant bits below 1,
// so that its square (bits <= 26) or cube (bits <= 17) is a double too.
double short_double(double x, int bits) { return std::ldexp(std::floor(std::ldexp(x, bits)), -bits); }

// Ball::exact(x) raised to k with ARF_PREC_EXACT, so the power is never rounded; a 26-bit x gives
// a square of at most 52 bits and a 17-bit x a cube of at most 51 bits.
Ball exact_power(double x, unsigned long k) {
    Ball power = Ball::exact(x);
    arb_pow_ui(power.raw(), power.raw(), k, ARF_PREC_EXACT);
    return power;
}
// Exact as a double only when x came from short_double with those bit counts; otherwise the
// midpoint is rounded to nearest.
double exact_power_as_double(double x, unsigned long k) { return to_double(exact_power(x, k)); }

// ---------------------------------------------------------------------------------------------
// The counting sequences themselves, against the published ones.

TEST(ExactTreeCounts, StartLikeThePublishedSequences) {
    // fmpz_get_si is exact here because every listed count fits a long.
    auto as_longs = [](const Counts &counts) {
        std::vector<long> values;
        for (const auto &c : counts) values.push_back(fmpz_get_si(c.raw()));
        return values;
    };
    using V = std::vector<long>;
    // Entry n counts trees with n nodes, so the Catalan numbers appear shifted by one: entry 4 is
    // C_3 = 5.
    EXPECT_EQ(as_longs(exact_counts::plane_tree_counts(8)), (V{0, 1, 1, 2, 5, 14, 42, 132, 429}));
    // Binary trees counted by all nodes exist only at odd sizes, hence the zeros at even indices.
    EXPECT_EQ(as_longs(exact_counts::binary_tree_counts(9)), (V{0, 1, 0, 1, 0, 2, 0, 5, 0, 14}));
    EXPECT_EQ(as_longs(exact_counts::motzkin_tree_counts(10)), (V{0, 1, 1, 2, 4, 9, 21, 51, 127, 323, 835}));
    EXPECT_EQ(as_longs(exact_counts::composition_counts(8)), (V{1, 1, 2, 3, 5, 8, 13, 21, 34}));
    // Narayana numbers summed with u = 3: z^3 has 3 + 9, z^4 has 3 + 27 + 27 (1, 3, 1 trees with 1, 2, 3 leaves).
    EXPECT_EQ(as_longs(exact_counts::leaf_marked_tree_counts(4, 3)), (V{0, 3, 3, 12, 57}));
    // With u = 1 every leaf weighs 1, so the counts must equal the plain plane-tree counts.
    EXPECT_EQ(as_longs(exact_counts::leaf_marked_tree_counts(7, 1)), as_longs(exact_counts::plane_tree_counts(7)));
    EXPECT_EQ(as_longs(exact_counts::polya_tree_counts(kUnorderedBinaryTreesByLeaves, 14)),
              (V{0, 1, 1, 1, 2, 3, 6, 11, 23, 46, 98, 207, 451, 983, 2179}));
    EXPECT_EQ(as_longs(exact_counts::polya_tree_counts(kUnorderedTernaryTreesByInternalNodes, 11)),
              (V{1, 1, 1, 2, 4, 8, 17, 39, 89, 211, 507, 1238}));

    // By all nodes, the same trees sit at other sizes: binary ones with n leaves have 2n - 1 nodes,
    // ternary ones with n internal nodes 3n + 1.
    Counts leaves = exact_counts::polya_tree_counts(kUnorderedBinaryTreesByLeaves, 40);
    // Size 2n - 1 by nodes is n leaves: size 5 reads leaves[3] = 1, and size 79 reads leaves[40],
    // which is why leaves are computed up to 40.
    Counts nodes = exact_counts::polya_tree_counts(kUnorderedBinaryTrees, 79);
    for (std::size_t size = 0; size <= 79; ++size)
        EXPECT_EQ(nodes[size], size % 2 == 1 ? leaves[(size + 1) / 2] : Integer(0)) << "size " << size;
    Counts internal = exact_counts::polya_tree_counts(kUnorderedTernaryTreesByInternalNodes, 30);
    // Size 3m + 1 is m internal nodes, and size / 3 recovers m by integer division: size 91 reads
    // internal[30]; every size not of that form must count 0.
    Counts ternary = exact_counts::polya_tree_counts(kUnorderedTernaryTrees, 91);
    for (std::size_t size = 0; size <= 91; ++size)
        EXPECT_EQ(ternary[size], size % 3 == 1 ? internal[size / 3] : Integer(0)) << "size " << size;
}

// ---------------------------------------------------------------------------------------------
// Partial sums of the exact counts plus a geometric tail contain the references.

struct SeriesCase {
    const char *name;
    // Returns c_0 through c_n for its argument n; series_enclosure reads index `terms`, so the
    // vector must hold terms + 1 entries.
    std::function<Counts(std::size_t)> counts;
    // c_n <= growth^n for every n; why is written in the table.
    unsigned long growth;
    // growth * x must stay below 1 for the geometric tail to converge; the table's largest product
    // is 0.4.
    double x;
    std::function<Ball(double, slong)> reference;
};

// Sum_{n <= N} c_n x^n plus [-tail, tail], tail = (K x)^(N+1) / (1 - K x) >= Sum_{n > N} c_n x^n,
// with N chosen so that the tail is below 2^-220.
Ball series_enclosure(const SeriesCase &c, std::size_t &terms) {
    // N is the smallest count with (K x)^N at or below 2^-220, plus one: at K x = 0.4, 220 ln 2 /
    // 0.916 = 166.4, so N = 168, and the tail with its 1 / (1 - K x) factor is about 2^-222.7,
    // which the check below confirms is under 2^-220.
    const double ratio = static_cast<double>(c.growth) * c.x;
    terms = static_cast<std::size_t>(std::ceil(220 * std::log(2.0) / -std::log(ratio))) + 1;
    Counts counts = c.counts(terms);
    // 1024 bits keep the rounding of the partial sum far below the 2^-220 tail.
    const slong prec = 1024;
    Ball sum, power, term, x = Ball::exact(c.x);
    arb_one(power.raw());
    // power holds x^n at the start of each turn, beginning at 1; each summed c_n is also checked
    // against K^n, so the bound behind the tail is confirmed for every term actually used.
    for (std::size_t n = 0; n <= terms; ++n) {
        Integer bound;
        fmpz_set_ui(bound.raw(), c.growth);
        // K^n as an exact integer, so the comparison involves no rounding.
        fmpz_pow_ui(bound.raw(), bound.raw(), n);
        EXPECT_LE(fmpz_cmp(counts[n].raw(), bound.raw()), 0) << c.name << ": coefficient " << n << " exceeds the bound";
        arb_mul_fmpz(term.raw(), power.raw(), counts[n].raw(), prec);
        arb_add(sum.raw(), sum.raw(), term.raw(), prec);
        arb_mul(power.raw(), power.raw(), x.raw(), prec);
    }
    Ball tail, one_minus;
    arb_set_ui(tail.raw(), c.growth);
    arb_mul(tail.raw(), tail.raw(), x.raw(), prec);  // K x, exactly
    // one_minus = -(K x - 1) = 1 - K x, positive because K x < 1.
    arb_sub_ui(one_minus.raw(), tail.raw(), 1, prec);
    arb_neg(one_minus.raw(), one_minus.raw());
    // (K x)^(N+1) / (1 - K x) is the sum of K^n x^n over n > N, which bounds the omitted terms
    // since 0 <= c_n <= K^n and x > 0.
    arb_pow_ui(tail.raw(), tail.raw(), terms + 1, prec);
    arb_div(tail.raw(), tail.raw(), one_minus.raw(), prec);
    EXPECT_TRUE(arb_lt(tail.raw(), Ball::exact(std::ldexp(1.0, -220)).raw())) << c.name;
    // arb_add_error widens the radius by the tail's upper bound, so the ball holds the whole
    // infinite series and not only the partial sum.
    arb_add_error(sum.raw(), tail.raw());
    return sum;
}

// Fixes u so that the two-argument reference fits the one-argument slot of SeriesCase.
Ball plane_trees_at_u3(double z, slong prec) { return leaf_marked_plane_trees(z, 3.0, prec); }
Ball plane_trees_at_u1(double z, slong prec) { return leaf_marked_plane_trees(z, 1.0, prec); }
// Captures the family by value, so the returned lambda stays valid after this call returns.
std::function<Ball(double, slong)> polya(PolyaTreeFamily family) {
    return [family](double x, slong prec) { return polya_tree_value(family, x, prec); };
}
std::function<Counts(std::size_t)> polya_counts(PolyaTreeFamily family) {
    return [family](std::size_t n) { return exact_counts::polya_tree_counts(family, n); };
}

// Growth bounds: C_m <= 4^m (C_m <= binomial(2m, m)); a Motzkin tree with n nodes is a word of
// n - 1 letters from three; F_n <= 2^n; unordered trees are at most the ordered ones, so binary
// ones by leaves at most C_{n-1}, by nodes C_m at size 2m + 1 <= 2^(2m+1), and ternary ones with m
// internal nodes at most binomial(3m, m) / (2m + 1) <= (27/4)^m <= 7^m, which is 2^(3m+1) at size
// 3m + 1 by nodes; plane trees with marked leaves weigh at most C_{n-1} u^n (u >= 1).
const std::vector<SeriesCase> &series_cases() {
    // Built once on the first call and kept; each growth entry follows the bounds derived in the
    // comment above.
    static const std::vector<SeriesCase> cases = {
        {"plane trees", exact_counts::plane_tree_counts, 4, 0.1, plane_trees},
        {"binary trees", exact_counts::binary_tree_counts, 2, 0.2, binary_trees},
        {"binary trees by internal nodes", exact_counts::catalan_numbers, 4, 0.1, binary_trees_by_internal_nodes},
        {"Motzkin trees", exact_counts::motzkin_tree_counts, 3, 0.1, motzkin_trees},
        {"sequences of atoms", exact_counts::sequence_counts, 1, 0.1, sequences_of_atoms},
        {"compositions into 1s and 2s", exact_counts::composition_counts, 2, 0.1, compositions_into_ones_and_twos},
        {"leaf-marked plane trees, u = 3", [](std::size_t n) { return exact_counts::leaf_marked_tree_counts(n, 3); },
         12, 0.03, plane_trees_at_u3},
        {"leaf-marked plane trees, u = 1", [](std::size_t n) { return exact_counts::leaf_marked_tree_counts(n, 1); },
         4, 0.1, plane_trees_at_u1},
        {"unordered binary trees by leaves", polya_counts(kUnorderedBinaryTreesByLeaves), 4, 0.1,
         polya(kUnorderedBinaryTreesByLeaves)},
        {"unordered binary trees by nodes", polya_counts(kUnorderedBinaryTrees), 2, 0.2, polya(kUnorderedBinaryTrees)},
        {"unordered ternary trees by nodes", polya_counts(kUnorderedTernaryTrees), 2, 0.2, polya(kUnorderedTernaryTrees)},
        {"unordered ternary trees by internal nodes", polya_counts(kUnorderedTernaryTreesByInternalNodes), 7, 0.05,
         polya(kUnorderedTernaryTreesByInternalNodes)},
    };
    return cases;
}

TEST(ReferenceValues, ContainTheSumOfTheExactCounts) {
    for (const auto &c : series_cases()) {
        std::size_t terms = 0;
        Ball sum = series_enclosure(c, terms);
        // The reference is asked for 256 bits while the enclosure is only about 2^-220 wide, so
        // the overlap tests it to roughly 220 bits.
        Ball reference = c.reference(c.x, kLow);
        EXPECT_TRUE(accurate_to(reference, kLow)) << c.name;
        EXPECT_TRUE(overlap(reference, sum)) << c.name << " at x = " << c.x << " with " << terms << " terms";
    }
}

// ---------------------------------------------------------------------------------------------
// Each closed form solves its specification, at high precision next to the singularity.

struct EquationCase {
    const char *name;
    double x;
    std::function<Ball(double, slong)> reference;
    // The specification's equation F(x, y) = y - G(x, y), cleared of denominators.
    std::function<void(arb_t, const Ball &, const Ball &, slong)> residual;
};

TEST(ReferenceValues, SolveTheirSpecificationsNextToTheSingularity) {
    // Each point sits a factor 1 - 1e-9 below its family's singularity.
    const double near = 1 - 1e-9;
    // Writes y - g, the shared last step of every residual whose equation has the form y = G(x,
    // y).
    auto y_minus = [](arb_t out, const Ball &y, const Ball &g, slong prec) { arb_sub(out, y.raw(), g.raw(), prec); };
    const std::vector<EquationCase> cases = {
        {"plane trees: T (1 - T) = x", 0.25 * near, plane_trees,
         [](arb_t out, const Ball &x, const Ball &t, slong prec) {
             // Computes (T - 1) T + x, which is x - T (1 - T), zero exactly when T (1 - T) = x.
             arb_sub_ui(out, t.raw(), 1, prec);
             arb_mul(out, out, t.raw(), prec);
             arb_add(out, out, x.raw(), prec);
         }},
        {"binary trees: B = x + x B^2", 0.5 * near, binary_trees,
         [&](arb_t out, const Ball &x, const Ball &b, slong prec) {
             Ball g;
             // g = x (b^2 + 1), the right side of B = x + x B^2.
             arb_mul(g.raw(), b.raw(), b.raw(), prec);
             arb_add_ui(g.raw(), g.raw(), 1, prec);
             arb_mul(g.raw(), g.raw(), x.raw(), prec);
             y_minus(out, b, g, prec);
         }},
        {"binary trees by internal nodes: B = 1 + x B^2", 0.25 * near, binary_trees_by_internal_nodes,
         [&](arb_t out, const Ball &x, const Ball &b, slong prec) {
             Ball g;
             // g = 1 + x b^2.
             arb_mul(g.raw(), b.raw(), b.raw(), prec);
             arb_mul(g.raw(), g.raw(), x.raw(), prec);
             arb_add_ui(g.raw(), g.raw(), 1, prec);
             y_minus(out, b, g, prec);
         }},
        {"Motzkin trees: M = x + x M + x M^2", near / 3, motzkin_trees,
         [&](arb_t out, const Ball &x, const Ball &m, slong prec) {
             Ball g;
             // g = x ((m + 1) m + 1) = x + x m + x m^2.
             arb_add_ui(g.raw(), m.raw(), 1, prec);
             arb_mul(g.raw(), g.raw(), m.raw(), prec);
             arb_add_ui(g.raw(), g.raw(), 1, prec);
             arb_mul(g.raw(), g.raw(), x.raw(), prec);
             y_minus(out, m, g, prec);
         }},
        {"sequences: S (1 - x) = 1", near, sequences_of_atoms,
         [](arb_t out, const Ball &x, const Ball &s, slong prec) {
             // s - s x - 1, zero exactly when S (1 - x) = 1.
             arb_mul(out, s.raw(), x.raw(), prec);
             arb_sub(out, s.raw(), out, prec);
             arb_sub_ui(out, out, 1, prec);
         }},
        {"compositions: C = 1 + (x + x^2) C", 0.6180339887 * near, compositions_into_ones_and_twos,
         [&](arb_t out, const Ball &x, const Ball &c, slong prec) {
             Ball g;
             // g = (x + 1) x c + 1 = 1 + (x + x^2) c.
             arb_add_ui(g.raw(), x.raw(), 1, prec);
             arb_mul(g.raw(), g.raw(), x.raw(), prec);
             arb_mul(g.raw(), g.raw(), c.raw(), prec);
             arb_add_ui(g.raw(), g.raw(), 1, prec);
             y_minus(out, c, g, prec);
         }},
        {"leaf-marked plane trees at u = 1/2: T (1 - T) = z u (1 - T) + z T",
         to_double(leaf_marked_plane_trees_rho(0.5, 64)) * near,
         [](double z, slong prec) { return leaf_marked_plane_trees(z, 0.5, prec); },
         [](arb_t out, const Ball &z, const Ball &t, slong prec) {
             // one_minus = 1 - T; rhs = z (u (1 - T) + T), where the halving is exact as a
             // power-of-two shift; out = T (1 - T) - rhs.
             Ball one_minus, rhs;
             arb_sub_ui(one_minus.raw(), t.raw(), 1, prec);
             arb_neg(one_minus.raw(), one_minus.raw());
             arb_mul_2exp_si(rhs.raw(), one_minus.raw(), -1);  // u (1 - T), u = 1/2
             arb_add(rhs.raw(), rhs.raw(), t.raw(), prec);
             arb_mul(rhs.raw(), rhs.raw(), z.raw(), prec);
             arb_mul(out, t.raw(), one_minus.raw(), prec);
             arb_sub(out, out, rhs.raw(), prec);
         }},
    };
    for (const auto &c : cases) {
        // The value at 4096 bits; the residual is then formed at 64 bits more, with x as the same
        // exact double, so rounding inside the residual stays far below the value's own radius.
        Ball value = c.reference(c.x, kHigh), residual;
        EXPECT_TRUE(accurate_to(value, kHigh)) << c.name;
        c.residual(residual.raw(), Ball::exact(c.x), value, kHigh + 64);
        // A true solution gives a residual ball that contains zero.
        EXPECT_TRUE(arb_contains_zero(residual.raw())) << c.name << ": residual " << residual;
        // Its radius must also be below 2^(16 - 4096): mag_cmp_2exp_si returns a negative result
        // only when the radius is smaller than that power.
        EXPECT_LT(mag_cmp_2exp_si(arb_radref(residual.raw()), -kHigh + 16), 0) << c.name << ": residual " << residual;
    }
}

TEST(ReferenceValues, ExactAtTheSingularityAndAtZero) {
    struct Case {
        const char *name;
        Ball value;
        double expected;
    };
    // Points where the closed forms give dyadic values: T (1 - T) = 1/4 gives T = 1/2, B = 1/2 +
    // B^2 / 2 gives B = 1, and B = 1 + B^2 / 4 gives B = 2.
    const Case cases[] = {
        {"plane trees at 1/4", plane_trees(0.25, kLow), 0.5},
        {"binary trees at 1/2", binary_trees(0.5, kLow), 1.0},
        {"binary trees by internal nodes at 1/4", binary_trees_by_internal_nodes(0.25, kLow), 2.0},
        {"leaf-marked plane trees at rho(1) = 1/4", leaf_marked_plane_trees(0.25, 1.0, kLow), 0.5},
        {"leaf-marked plane trees at z = 0", leaf_marked_plane_trees(0.0, 4.0, kLow), 0.0},
        {"leaf-marked plane trees without leaves", leaf_marked_plane_trees(1.0, 0.0, kLow), 0.0},
        {"binary trees by internal nodes at 0", binary_trees_by_internal_nodes(0.0, kLow), 1.0},
        {"Motzkin trees at 0", motzkin_trees(0.0, kLow), 0.0},
        {"unordered binary trees at 0", polya_tree_value(kUnorderedBinaryTrees, 0.0, kLow), 0.0},
        {"unordered ternary trees by internal nodes at 0",
         polya_tree_value(kUnorderedTernaryTreesByInternalNodes, 0.0, kLow), 1.0},
    };
    // arb_equal compares midpoint and radius, so a reference that returns the right value with any
    // nonzero error radius fails here.
    for (const auto &c : cases) EXPECT_TRUE(arb_equal(c.value.raw(), Ball::exact(c.expected).raw())) << c.name << ": " << c.value;
}

TEST(ReferenceValues, LeafMarkedTreesAtUOneArePlaneTrees) {
    // Points from well inside the disc to a factor 1e-12 below the singularity 1/4.
    for (double z : {0.01, 0.2, 0.25 * (1 - 1e-12)}) {
        Ball marked = leaf_marked_plane_trees(z, 1.0, kHigh), plain = plane_trees(z, kHigh);
        EXPECT_TRUE(accurate_to(marked, kHigh));
        EXPECT_TRUE(overlap(marked, plain)) << "z = " << z;
    }
    // rho(u) = 1 / (1 + sqrt(u))^2: 1/4 at u = 1, 1/9 at u = 4, 1 at u = 0.
    EXPECT_TRUE(arb_equal(leaf_marked_plane_trees_rho(1.0, kLow).raw(), Ball::exact(0.25).raw()));
    Ball ninth;
    arb_set_ui(ninth.raw(), 1);
    // 1/9 is not a dyadic number, so it is a ball here and is compared by overlap rather than
    // equality.
    arb_div_ui(ninth.raw(), ninth.raw(), 9, kLow + 10);
    EXPECT_TRUE(overlap(leaf_marked_plane_trees_rho(4.0, kLow), ninth));
    EXPECT_TRUE(arb_equal(leaf_marked_plane_trees_rho(0.0, kLow).raw(), Ball::exact(1.0).raw()));
}

// ---------------------------------------------------------------------------------------------
// The Pólya trees: the references against each other and against an independent cubic formula.

// W(x) = W_leaves(x^2) / x and T(x) = x A(x^3): the trees counted by all nodes are those counted
// by leaves or by internal nodes, with each size moved.
TEST(PolyaTreeReferences, AgreeAcrossSizeConventions) {
    struct Case {
        PolyaTreeFamily by_nodes, other;
        unsigned long power;  // by_nodes(x) = x^shift * other(x^power)
        int shift;
        int bits;             // of x, so that x^power is a double
        double distance;      // of the second x below rho, relative
    };
    const Case cases[] = {
        {kUnorderedBinaryTrees, kUnorderedBinaryTreesByLeaves, 2, -1, 26, 1e-7},
        {kUnorderedTernaryTrees, kUnorderedTernaryTreesByInternalNodes, 3, 1, 17, 1e-5},
    };
    for (const auto &c : cases) {
        // rho of the family counted by all nodes, taken as a double from 64 bits, only to place
        // the test points.
        const double rho = to_double(polya_tree_rho(c.by_nodes, 64));
        // Two points, 0.7 rho and just below rho, each cut to `bits` bits so that x^power is a
        // double without rounding.
        for (double x : {short_double(0.7 * rho, c.bits), short_double(rho * (1 - c.distance), c.bits)}) {
            Ball by_nodes = polya_tree_value(c.by_nodes, x, kHigh);
            Ball other = polya_tree_value(c.other, exact_power_as_double(x, c.power), kHigh);
            // A shift of +1 multiplies by x and -1 divides by it, at 64 extra bits so that this
            // step costs none of the accuracy checked below.
            if (c.shift > 0) arb_mul(other.raw(), other.raw(), Ball::exact(x).raw(), kHigh + 64);
            else arb_div(other.raw(), other.raw(), Ball::exact(x).raw(), kHigh + 64);
            EXPECT_TRUE(accurate_to(by_nodes, kHigh));
            EXPECT_TRUE(overlap(by_nodes, other)) << "x = " << x;
        }
    }
}

// The value at x, computed on its own, solves the level equation with the values at x^2 and x^3
// computed on their own.
TEST(PolyaTreeReferences, SolveTheirEquationWithTheirOwnValuesAtPowers) {
    struct Case {
        PolyaTreeFamily family;
        const char *name;
    };
    const Case cases[] = {
        {kUnorderedBinaryTreesByLeaves, "binary by leaves"},
        {kUnorderedBinaryTrees, "binary by nodes"},
        {kUnorderedTernaryTrees, "ternary by nodes"},
        {kUnorderedTernaryTreesByInternalNodes, "ternary by internal nodes"},
    };
    // 64 guard bits for assembling the right side from balls of 4096 bits.
    const slong prec = kHigh + 64;
    for (const auto &c : cases) {
        // 17 bits, so that x^2 and x^3 are doubles.
        const double x = short_double(to_double(polya_tree_rho(c.family, 64)) * (1 - 1e-4), 17);
        // y, a2 and a3 come from three separate calls, so the check ties each value to values
        // computed independently at x^2 and x^3.
        Ball y = polya_tree_value(c.family, x, kHigh);
        Ball a2 = polya_tree_value(c.family, exact_power_as_double(x, 2), kHigh);
        Ball a3 = polya_tree_value(c.family, exact_power_as_double(x, 3), kHigh);
        Ball cycle_index, term, rhs;
        // Binary families: the cycle index of S_2, (y^2 + y(x^2)) / 2.
        if (c.family.arity == 2) {
            arb_mul(cycle_index.raw(), y.raw(), y.raw(), prec);
            arb_add(cycle_index.raw(), cycle_index.raw(), a2.raw(), prec);
            arb_div_ui(cycle_index.raw(), cycle_index.raw(), 2, prec);
        } else {
            arb_pow_ui(cycle_index.raw(), y.raw(), 3, prec);
            arb_div_ui(cycle_index.raw(), cycle_index.raw(), 6, prec);
            arb_mul(term.raw(), y.raw(), a2.raw(), prec);
            arb_div_ui(term.raw(), term.raw(), 2, prec);
            arb_add(cycle_index.raw(), cycle_index.raw(), term.raw(), prec);
            arb_div_ui(term.raw(), a3.raw(), 3, prec);
            arb_add(cycle_index.raw(), cycle_index.raw(), term.raw(), prec);
        }
        // rhs = x^node_size * cycle_index + x^leaf_size, with both powers exact.
        arb_mul(rhs.raw(), exact_power(x, c.family.node_size).raw(), cycle_index.raw(), prec);
        arb_add(rhs.raw(), rhs.raw(), exact_power(x, c.family.leaf_size).raw(), prec);
        EXPECT_TRUE(accurate_to(y, kHigh)) << c.name;
        EXPECT_TRUE(overlap(y, rhs)) << c.name << " at x = " << x;
        // The right side is allowed to lose 32 bits through the cube and the sums.
        EXPECT_TRUE(accurate_to(rhs, kHigh - 32)) << c.name;
    }
}

// The smallest positive root of y^3 + P y + Q = 0 (P < 0 < Q, three real roots) by Viète's
// trigonometric formula: 2 sqrt(-P/3) cos((acos(3Q/(2P) sqrt(-3/P)) - 2 pi) / 3).
Ball viete_smallest_positive_root(const Ball &p, const Ball &q, slong prec) {
    Ball s, angle, pi, root;
    // s = sqrt(-P/3), which is real only while P < 0.
    arb_neg(s.raw(), p.raw());
    arb_div_ui(s.raw(), s.raw(), 3, prec);
    arb_sqrt(s.raw(), s.raw(), prec);                        // sqrt(-P/3)
    arb_mul_ui(angle.raw(), q.raw(), 3, prec);
    arb_div(angle.raw(), angle.raw(), p.raw(), prec);
    arb_mul_2exp_si(angle.raw(), angle.raw(), -1);           // 3Q / (2P)
    arb_div(angle.raw(), angle.raw(), s.raw(), prec);        // times sqrt(-3/P) = 1 / sqrt(-P/3)
    // acos needs its argument in [-1, 1], which holds when the cubic has three real roots.
    arb_acos(angle.raw(), angle.raw(), prec);
    arb_const_pi(pi.raw(), prec);
    // Subtracting 2 pi before the division by 3 picks which of the three roots 2 s cos((acos(...)
    // - 2 pi k) / 3) is returned.
    arb_submul_ui(angle.raw(), pi.raw(), 2, prec);
    arb_div_ui(angle.raw(), angle.raw(), 3, prec);
    arb_cos(root.raw(), angle.raw(), prec);
    arb_mul(root.raw(), root.raw(), s.raw(), prec);
    // Times 2, by an exact shift.
    arb_mul_2exp_si(root.raw(), root.raw(), 1);
    return root;
}

// The ternary top level, found by refining a sign change, against the cubic's closed form: the
// level equation divided by x^q / 6 is y^3 + (3 a2 - 6/x^q) y + 6 x^(p-q) + 2 a3 = 0.
TEST(PolyaTreeReferences, TernaryTopLevelMatchesViete) {
    for (PolyaTreeFamily family : {kUnorderedTernaryTrees, kUnorderedTernaryTreesByInternalNodes}) {
        const double rho = to_double(polya_tree_rho(family, 64));
        // Half of rho and a factor 1e-5 below it, each cut to 17 bits so that x^2 and x^3 are
        // doubles.
        for (double x : {short_double(0.5 * rho, 17), short_double(rho * (1 - 1e-5), 17)}) {
            // The cubic's coefficients are formed 128 bits above kHigh, from a2 and a3 computed 64
            // bits above it.
            const slong prec = kHigh + 128;
            Ball a2 = polya_tree_value(family, exact_power_as_double(x, 2), kHigh + 64);
            Ball a3 = polya_tree_value(family, exact_power_as_double(x, 3), kHigh + 64);
            // xq = x^node_size, exact; q below takes x^(p-q) as x^leaf_size / xq.
            Ball p, q, xq = exact_power(x, family.node_size);
            arb_inv(p.raw(), xq.raw(), prec);
            arb_mul_si(p.raw(), p.raw(), -6, prec);
            arb_addmul_ui(p.raw(), a2.raw(), 3, prec);  // 3 a2 - 6 / x^q
            arb_div(q.raw(), exact_power(x, family.leaf_size).raw(), xq.raw(), prec);
            arb_mul_ui(q.raw(), q.raw(), 6, prec);
            arb_addmul_ui(q.raw(), a3.raw(), 2, prec);  // 6 x^(p-q) + 2 a3
            Ball viete = viete_smallest_positive_root(p, q, prec);
            Ball reference = polya_tree_value(family, x, kHigh);
            // Viète's root may fall 64 bits short of kHigh; the reference must reach kHigh in
            // full.
            EXPECT_TRUE(accurate_to(viete, kHigh - 64)) << "x = " << x;
            EXPECT_TRUE(accurate_to(reference, kHigh));
            EXPECT_TRUE(overlap(reference, viete)) << "x = " << x;
        }
    }
}

// For the binary levels the closed form and the refined sign change must agree.
TEST(PolyaTreeReferences, BinaryLevelClosedFormMatchesBracketing) {
    for (PolyaTreeFamily family : {kUnorderedBinaryTreesByLeaves, kUnorderedBinaryTrees}) {
        const double rho = to_double(polya_tree_rho(family, 64));
        // 0.1, and a factor 1e-9 below rho cut to 26 bits so that x^2 is a double.
        for (double x : {0.1, short_double(rho * (1 - 1e-9), 26)}) {
            const slong prec = 1024;
            // unused fills the slot for the value at x^3, which the binary cycle index does not
            // contain.
            Ball t = Ball::exact(x), unused;
            // a2 at 32 bits above the working precision.
            Ball a2 = polya_tree_value(family, exact_power_as_double(x, 2), prec + 32);
            Ball closed = detail::solve_binary_level(family, t, a2, prec);
            Ball bracketed = detail::solve_level_by_bracketing(family, t, a2, unused, prec);
            // Both answers may fall 40 bits short of 1024 and must still overlap.
            EXPECT_TRUE(accurate_to(closed, prec - 40)) << "x = " << x;
            EXPECT_TRUE(accurate_to(bracketed, prec - 40)) << "x = " << x;
            EXPECT_TRUE(overlap(closed, bracketed)) << "x = " << x;
        }
    }
}

TEST(PolyaTreeReferences, SingularitiesMatchPublishedDigitsAndEachOther) {
    auto published = [](const char *text) {
        Ball ball;
        // Each decimal string carries its own radius, 1e-19, and arb_set_str reads it into a
        // 128-bit ball.
        arb_set_str(ball.raw(), text, 128);
        return ball;
    };
    // Otter's constant for the Wedderburn-Etherington numbers, and the alkyl-radical constant.
    Ball rho_leaves = polya_tree_rho(kUnorderedBinaryTreesByLeaves, kHigh);
    Ball rho_internal = polya_tree_rho(kUnorderedTernaryTreesByInternalNodes, kHigh);
    EXPECT_TRUE(accurate_to(rho_leaves, kHigh));
    EXPECT_TRUE(accurate_to(rho_internal, kHigh));
    // arb_contains requires the computed 4096-bit ball to lie wholly inside the published
    // interval.
    EXPECT_TRUE(arb_contains(published("[0.4026975036714412909 +/- 1e-19]").raw(), rho_leaves.raw())) << rho_leaves;
    EXPECT_TRUE(arb_contains(published("[0.3551817423143773928 +/- 1e-19]").raw(), rho_internal.raw())) << rho_internal;

    // By all nodes the sizes are 2n - 1 and 3n + 1: rho^2 and rho^3 are the singularities above.
    Ball rho_binary = polya_tree_rho(kUnorderedBinaryTrees, kLow);
    Ball rho_ternary = polya_tree_rho(kUnorderedTernaryTrees, kLow);
    arb_pow_ui(rho_binary.raw(), rho_binary.raw(), 2, kLow + 16);
    arb_pow_ui(rho_ternary.raw(), rho_ternary.raw(), 3, kLow + 16);
    EXPECT_TRUE(overlap(rho_binary, rho_leaves));
    EXPECT_TRUE(overlap(rho_ternary, rho_internal));
}

// Just below rho the value exists and W(x) = 1 - sqrt(1 - 2x - W(x^2)) is close to its limit 1;
// just above it the reference refuses.
TEST(PolyaTreeReferences, DefinedUpToTheSingularityOnly) {
    for (PolyaTreeFamily family : {kUnorderedBinaryTreesByLeaves, kUnorderedBinaryTrees, kUnorderedTernaryTrees,
                                   kUnorderedTernaryTreesByInternalNodes}) {
        const double rho = to_double(polya_tree_rho(family, 64));
        // A factor 1e-12 below rho must give a value with full accuracy; the same factor above
        // must throw std::domain_error.
        EXPECT_TRUE(accurate_to(polya_tree_value(family, rho * (1 - 1e-12), kLow), kLow)) << rho;
        EXPECT_THROW(polya_tree_value(family, rho * (1 + 1e-12), kLow), std::domain_error) << rho;
    }
    const double rho = to_double(polya_tree_rho(kUnorderedBinaryTreesByLeaves, 64));
    // At a factor 1e-9 below rho the value lies strictly between 0.999 and 1.
    Ball below = polya_tree_value(kUnorderedBinaryTreesByLeaves, rho * (1 - 1e-9), kLow);
    EXPECT_TRUE(arb_lt(below.raw(), Ball::exact(1.0).raw())) << below;
    EXPECT_TRUE(arb_gt(below.raw(), Ball::exact(1 - 1e-3).raw())) << below;
}

// ---------------------------------------------------------------------------------------------
// Every reference at 4096 bits agrees with itself at 256 bits, next to the singularity.

TEST(ReferenceValues, HighPrecisionAgreesWithLowPrecisionNearTheSingularity) {
    struct Case {
        const char *name;
        // The singularity for a given precision; closed-form ones ignore the precision.
        std::function<Ball(slong)> rho;
        std::function<Ball(double, slong)> value;
    };
    // Wraps a dyadic singularity as an exact ball, the same at every precision.
    auto rational_rho = [](double rho) { return [rho](slong) { return Ball::exact(rho); }; };
    auto polya_rho = [](PolyaTreeFamily family) { return [family](slong prec) { return polya_tree_rho(family, prec); }; };
    const std::vector<Case> cases = {
        {"plane trees", rational_rho(0.25), plane_trees},
        {"binary trees", rational_rho(0.5), binary_trees},
        {"binary trees by internal nodes", rational_rho(0.25), binary_trees_by_internal_nodes},
        {"Motzkin trees", motzkin_trees_rho, motzkin_trees},
        {"sequences of atoms", sequences_of_atoms_rho, sequences_of_atoms},
        {"compositions", compositions_into_ones_and_twos_rho, compositions_into_ones_and_twos},
        {"leaf-marked plane trees at u = 2", [](slong prec) { return leaf_marked_plane_trees_rho(2.0, prec); },
         [](double z, slong prec) { return leaf_marked_plane_trees(z, 2.0, prec); }},
        {"unordered binary trees by leaves", polya_rho(kUnorderedBinaryTreesByLeaves),
         polya(kUnorderedBinaryTreesByLeaves)},
        {"unordered binary trees", polya_rho(kUnorderedBinaryTrees), polya(kUnorderedBinaryTrees)},
        {"unordered ternary trees", polya_rho(kUnorderedTernaryTrees), polya(kUnorderedTernaryTrees)},
        {"unordered ternary trees by internal nodes", polya_rho(kUnorderedTernaryTreesByInternalNodes),
         polya(kUnorderedTernaryTreesByInternalNodes)},
    };
    for (const auto &c : cases) {
        // A factor 1e-9 below rho, taken as a double from a 64-bit rho.
        const double x = to_double(c.rho(64)) * (1 - 1e-9);
        Ball low = c.value(x, kLow), high = c.value(x, kHigh);
        EXPECT_TRUE(accurate_to(low, kLow)) << c.name;
        EXPECT_TRUE(accurate_to(high, kHigh)) << c.name;
        // arb_contains rather than overlap: the 4096-bit ball must lie inside the 256-bit one,
        // since both enclose the same value.
        EXPECT_TRUE(arb_contains(low.raw(), high.raw())) << c.name << ": " << low << " vs " << high;
    }
    // The singularities themselves, where they are computed.
    for (PolyaTreeFamily family : {kUnorderedBinaryTrees, kUnorderedTernaryTrees}) {
        // The computed rho values must nest across precisions in the same way.
        Ball low = polya_tree_rho(family, kLow), high = polya_tree_rho(family, kHigh);
        EXPECT_TRUE(accurate_to(high, kHigh));
        EXPECT_TRUE(arb_contains(low.raw(), high.raw())) << low << " vs " << high;
    }
    // The compositions' singularity is checked the same way.
    Ball low = compositions_into_ones_and_twos_rho(kLow), high = compositions_into_ones_and_twos_rho(kHigh);
    EXPECT_TRUE(arb_contains(low.raw(), high.raw()));
}

// ---------------------------------------------------------------------------------------------
// Errors, and the bracket refinement on its own.

TEST(ReferenceValues, RefuseParametersOutsideTheDomain) {
    // Each call must throw std::domain_error: x at or past the singularity, a negative x or u,
    // NaN, or x between rho and 1 for the Pólya trees.
    const std::vector<std::pair<const char *, std::function<void()>>> domain_errors = {
        {"plane trees beyond 1/4", [] { plane_trees(0.25 + 1e-15, kLow); }},
        {"plane trees at a negative x", [] { plane_trees(-0.1, kLow); }},
        {"binary trees beyond 1/2", [] { binary_trees(0.5 + 1e-15, kLow); }},
        {"binary trees by internal nodes beyond 1/4", [] { binary_trees_by_internal_nodes(0.3, kLow); }},
        {"Motzkin trees beyond 1/3", [] { motzkin_trees(0.3333333333333334, kLow); }},
        {"sequences at 1", [] { sequences_of_atoms(1.0, kLow); }},
        {"compositions beyond the golden ratio", [] { compositions_into_ones_and_twos(0.6180339887498949, kLow); }},
        {"compositions at NaN", [] { compositions_into_ones_and_twos(std::nan(""), kLow); }},
        {"leaf-marked trees beyond rho(1)", [] { leaf_marked_plane_trees(0.25 + 1e-15, 1.0, kLow); }},
        {"leaf-marked trees between the two zeros of the discriminant",
         [] { leaf_marked_plane_trees(0.5, 4.0, kLow); }},
        {"leaf-marked trees at a negative u", [] { leaf_marked_plane_trees(0.1, -1.0, kLow); }},
        {"Pólya trees at x = 1", [] { polya_tree_value(kUnorderedBinaryTrees, 1.0, kLow); }},
        {"Pólya trees between rho and 1", [] { polya_tree_value(kUnorderedTernaryTrees, 0.9, kLow); }},
        {"Pólya trees at a negative x", [] { polya_tree_value(kUnorderedTernaryTrees, -0.1, kLow); }},
    };
    // The name is streamed after a failing EXPECT_THROW to tell which call did not throw.
    for (const auto &[name, call] : domain_errors) EXPECT_THROW(call(), std::domain_error) << name;

    // These must throw std::invalid_argument instead: a precision of 1 or above
    // kMaxReferencePrecision, or a family with arity 4, with no size at all, or with leaf size 2.
    const std::vector<std::pair<const char *, std::function<void()>>> invalid = {
        {"precision 1", [] { plane_trees(0.1, 1); }},
        {"precision beyond the maximum", [] { motzkin_trees(0.1, kMaxReferencePrecision + 1); }},
        {"arity 4", [] { polya_tree_value(PolyaTreeFamily{4, 1, 1}, 0.1, kLow); }},
        {"no size at all", [] { polya_tree_rho(PolyaTreeFamily{2, 0, 0}, kLow); }},
        {"leaf size 2", [] { polya_tree_value(PolyaTreeFamily{2, 2, 1}, 0.1, kLow); }},
    };
    for (const auto &[name, call] : invalid) EXPECT_THROW(call(), std::invalid_argument) << name;
}

TEST(RefineSignChange, ReachesThePrecisionAndStaysCertified) {
    struct Case {
        const char *name;
        slong lo, hi;          // the bracket, integers
        unsigned long power;   // f(y) = y^power - 2
    };
    const Case cases[] = {{"square root of 2", 1, 2, 2}, {"cube root of 2 from far", 0, 2, 3},
                          {"16th root of 2, flat then steep", 0, 2, 16}};
    for (const auto &c : cases) {
        // Writes an enclosure of point^power - 2 into out, working at kHigh + 32 bits.
        auto f = [&](arf_srcptr point, arb_ptr out) {
            arb_set_arf(out, point);
            arb_pow_ui(out, out, c.power, kHigh + 32);
            arb_sub_ui(out, out, 2, kHigh + 32);
        };
        // Each bracket holds a sign change: for the square root f(1) = -1 and f(2) = 2, and for
        // the 16th root f(0) = -2 but f(2) = 65534; the root must come back accurate to kHigh
        // bits.
        Ball root = refine_sign_change(Point::dyadic(c.lo, 0), Point::dyadic(c.hi, 0), kHigh, kHigh + 32, f);
        Ball expected;
        arb_set_ui(expected.raw(), 2);
        // The expected root 2^(1/power), computed independently by arb_root_ui.
        arb_root_ui(expected.raw(), expected.raw(), c.power, kHigh + 32);
        EXPECT_TRUE(accurate_to(root, kHigh)) << c.name;
        EXPECT_TRUE(overlap(root, expected)) << c.name;
    }
    // Without a certified sign change there is nothing to refine.
    auto positive = [](arf_srcptr point, arb_ptr out) {
        arb_set_arf(out, point);
        arb_add_ui(out, out, 1, 64);
    };
    Ball none = refine_sign_change(Point::dyadic(0, 0), Point::dyadic(1, 0), 60, 64, positive);
    // The refusal shows as a non-finite ball, not as an exception.
    EXPECT_FALSE(arb_is_finite(none.raw()));
}

}  // namespace
}  // namespace tarnix::reference
