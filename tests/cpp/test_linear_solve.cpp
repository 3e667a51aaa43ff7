// The elimination of Newton's linear systems over number types other than series: exact
// rationals against Cramer's rule with Leibniz determinants, and doubles with pivots ranked by
// magnitude. A singular matrix is a result (no solution), not an abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "math/linear_solve.h"
#include "naive_series.h"

namespace tarnix {
namespace {

using Matrix = std::vector<std::vector<Rational>>;


// Exact rationals; any nonzero entry will do as a pivot, the first is taken (as for series).
struct RationalField {
    static bool is_zero(const Rational &x) { return x.is_zero(); }
    static int pivot_score(const Rational &x) { return x.is_zero() ? 0 : 1; }
    static Rational inverse(const Rational &x) { return Rational(1) / x; }
    static Rational multiply(const Rational &x, const Rational &y) { return x * y; }
    static Rational subtract(const Rational &x, const Rational &y) { return x - y; }
};

// The determinant as the sum over all permutations (Leibniz): no elimination involved.
Rational determinant(const Matrix &a) {
    std::vector<std::size_t> permutation(a.size());
    std::iota(permutation.begin(), permutation.end(), 0);
    Rational sum;
    do {
        Rational term(1);
        for (std::size_t i = 0; i < a.size(); ++i) term = term * a[i][permutation[i]];
        std::size_t inversions = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = i + 1; j < a.size(); ++j) inversions += permutation[i] > permutation[j];
        sum = inversions % 2 ? sum - term : sum + term;
    } while (std::next_permutation(permutation.begin(), permutation.end()));
    return sum;
}

// x_i = det(a with column i replaced by b) / det(a), for det(a) != 0.
std::vector<Rational> cramer(const Matrix &a, const std::vector<Rational> &b, const Rational &det) {
    std::vector<Rational> x;
    for (std::size_t i = 0; i < b.size(); ++i) {
        Matrix replaced = a;
        for (std::size_t row = 0; row < b.size(); ++row) replaced[row][i] = b[row];
        x.push_back(determinant(replaced) / det);
    }
    return x;
}

std::string system_text(const Matrix &a, const std::vector<Rational> &b) {
    std::string text;
    for (std::size_t row = 0; row < b.size(); ++row) {
        text += "[";
        for (const Rational &entry : a[row]) text += " " + entry.to_string();
        text += " | " + b[row].to_string() + " ]\n";
    }
    return text;
}

std::vector<std::vector<double>> to_doubles(const Matrix &a) {
    std::vector<std::vector<double>> result;
    for (const auto &row : a) {
        result.emplace_back();
        for (const Rational &entry : row) result.back().push_back(fmpq_get_d(entry.raw()));
    }
    return result;
}

std::vector<double> to_doubles(const std::vector<Rational> &v) {
    std::vector<double> result;
    for (const Rational &entry : v) result.push_back(fmpq_get_d(entry.raw()));
    return result;
}

// Random sparse systems of 0 to 5 unknowns with small integer entries: many need row swaps, some
// are singular. Both number types must agree with Cramer's rule, and the singular ones (exactly,
// over the rationals) have no solution.
TEST(LinearSolve, RandomSystemsAgreeWithCramersRule) {
    std::mt19937 random(2024);
    auto entry = [&](double zero_chance) {
        if (std::bernoulli_distribution(zero_chance)(random)) return Rational(0);
        return Rational(std::uniform_int_distribution<long>(-4, 4)(random));
    };
    int singular = 0, solved = 0;
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 5)(random);
        const double zero_chance = std::uniform_real_distribution<double>(0.2, 0.7)(random);
        Matrix a(n);
        std::vector<Rational> b;
        for (std::size_t row = 0; row < n; ++row) {
            for (std::size_t column = 0; column < n; ++column) a[row].push_back(entry(zero_chance));
            b.push_back(entry(0.3));
        }
        SCOPED_TRACE(system_text(a, b));
        const Rational det = determinant(a);
        if (det.is_zero()) {
            ++singular;
            EXPECT_EQ(solve_linear_system(a, b, RationalField{}, ComputationHooks{}), std::nullopt);
            continue;
        }
        ++solved;
        const std::vector<Rational> expected = cramer(a, b, det);
        EXPECT_EQ(solve_linear_system(a, b, RationalField{}, ComputationHooks{}), expected);
        const std::optional<std::vector<double>> got =
            solve_linear_system(to_doubles(a), to_doubles(b), DoubleField{}, {});
        ASSERT_TRUE(got.has_value());
        for (std::size_t i = 0; i < n; ++i) {
            const double want = fmpq_get_d(expected[i].raw());
            EXPECT_NEAR((*got)[i], want, 1e-9 * (1 + std::fabs(want))) << "unknown " << i;
        }
    }
    // The table must reach both outcomes to mean anything.
    EXPECT_GT(singular, 20);
    EXPECT_GT(solved, 200);
}

// A rational that knows when it was moved from: the elimination frees entries it no longer reads
// (and reuses the storage of those it updates), and must never read one of them again.
struct Tracked {
    Rational value;
    bool moved_from = false;
    Tracked(Rational v) : value(std::move(v)) {}
    Tracked(const Tracked &) = default;
    Tracked &operator=(const Tracked &) = default;
    Tracked(Tracked &&other) noexcept : value(std::move(other.value)) { other.moved_from = true; }
    Tracked &operator=(Tracked &&other) noexcept {
        value = std::move(other.value);
        moved_from = false;
        other.moved_from = true;
        return *this;
    }
    const Rational &read() const {
        if (moved_from) ADD_FAILURE() << "an entry was read after it was moved from";
        return value;
    }
};

struct TrackedField {
    static bool is_zero(const Tracked &x) { return x.read().is_zero(); }
    static int pivot_score(const Tracked &x) { return x.read().is_zero() ? 0 : 1; }
    static Tracked inverse(const Tracked &x) { return Rational(1) / x.read(); }
    static Tracked multiply(const Tracked &x, const Tracked &y) { return x.read() * y.read(); }
    // Takes its left operand over, as a field of large numbers does.
    static Tracked subtract(Tracked &&x, const Tracked &y) {
        Tracked taken = std::move(x);
        return taken.read() - y.read();
    }
};

TEST(LinearSolve, FreedAndReusedEntriesAreNeverReadAgain) {
    std::mt19937 random(77);
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 5)(random);
        Matrix a(n);
        std::vector<Rational> b;
        for (std::size_t row = 0; row < n; ++row) {
            for (std::size_t column = 0; column < n; ++column)
                a[row].push_back(Rational(std::uniform_int_distribution<long>(-3, 3)(random)));
            b.push_back(Rational(std::uniform_int_distribution<long>(-3, 3)(random)));
        }
        const Rational det = determinant(a);
        if (det.is_zero()) continue;
        SCOPED_TRACE(system_text(a, b));
        std::vector<std::vector<Tracked>> tracked_a;
        for (const auto &row : a) tracked_a.emplace_back(row.begin(), row.end());
        std::vector<Tracked> tracked_b(b.begin(), b.end());
        const std::optional<std::vector<Tracked>> x =
            solve_linear_system(std::move(tracked_a), std::move(tracked_b), TrackedField{}, {});
        ASSERT_TRUE(x.has_value());
        const std::vector<Rational> expected = cramer(a, b, det);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ((*x)[i].read(), expected[i]) << "unknown " << i;
    }
}

// With a tiny first pivot, taking the first usable entry loses x0 entirely in double precision;
// ranking by magnitude takes the second row and keeps it.
TEST(LinearSolve, TheFieldRanksThePivots) {
    const std::vector<std::vector<double>> a = {{1e-20, 1}, {1, 1}};
    const std::optional<std::vector<double>> x = solve_linear_system(a, std::vector<double>{1, 2}, DoubleField{}, {});
    ASSERT_TRUE(x.has_value());
    EXPECT_NEAR((*x)[0], 1.0, 1e-12);
    EXPECT_NEAR((*x)[1], 1.0, 1e-12);
}

// Singular in doubles: a zero pivot column at the first, the last and a middle elimination step,
// and rows that cancel exactly.
TEST(LinearSolve, ExactlySingularMatricesHaveNoSolution) {
    const std::vector<std::vector<std::vector<double>>> cases = {
        {{0}},
        {{1, 2}, {2, 4}},
        {{0, 1, 0}, {0, 2, 3}, {0, 0, 1}},  // a zero first column
        {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}},  // the second column vanishes below the diagonal
        {{1, 0, 1}, {0, 1, 1}, {1, 1, 2}},  // the last pivot cancels to 0
    };
    for (const auto &a : cases)
        EXPECT_EQ(solve_linear_system(a, std::vector<double>(a.size(), 1.0), DoubleField{}, {}), std::nullopt)
            << a.size();
}

TEST(LinearSolve, AnInterruptStopsTheElimination) {
    ComputationHooks hooks;
    hooks.check_interrupt = [] { throw std::runtime_error("interrupted"); };
    const std::vector<std::vector<double>> a = {{2}};
    EXPECT_THROW(solve_linear_system(a, std::vector<double>{1}, DoubleField{}, hooks), std::runtime_error);
}

}  // namespace
}  // namespace tarnix
