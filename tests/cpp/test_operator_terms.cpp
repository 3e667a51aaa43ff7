// The descriptions of the operators against independent references: the cycle index of exactly k
// components against Burnside counts by brute force (every k-tuple of a small child class,
// counted up to the operator's symmetry), the unbounded form against the sum of its counts, and
// Newton's identities against the listed terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "math/operator.h"
#include "math/series.h"
#include "math/series_polya.h"
#include "spec/constructor_table.h"

namespace tarnix {
namespace {

// A polynomial in z with rational coefficients, dense.
using Poly = std::vector<Rational>;

Poly multiply(const Poly &a, const Poly &b) {
    Poly product(a.size() + b.size() - 1, Rational(0));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) product[i + j] = product[i + j] + a[i] * b[j];
    return product;
}

void add_into(Poly &total, const Poly &term) {
    if (total.size() < term.size()) total.resize(term.size(), Rational(0));
    for (std::size_t i = 0; i < term.size(); ++i) total[i] = total[i] + term[i];
}

// A(z^j) for a child class whose objects have the given sizes (j = 0: A at 1).
Poly child_at_power(const std::vector<unsigned> &sizes, std::uint32_t j) {
    Poly a(1, Rational(0));
    for (unsigned size : sizes) {
        const std::size_t degree = std::size_t{size} * j;
        if (a.size() <= degree) a.resize(degree + 1, Rational(0));
        a[degree] = a[degree] + Rational(1);
    }
    return a;
}

// The cycle-index terms of exactly k components at a_j = A(z^j).
Poly cycle_index_counts(const Operator &op, const std::vector<unsigned> &sizes, std::uint32_t k) {
    Poly total(1, Rational(0));
    for (const auto &term : op.terms(k)) {
        Poly value(1, term.coefficient);
        for (const auto &block : term.blocks)
            for (std::uint32_t m = 0; m < block.count; ++m) value = multiply(value, child_at_power(sizes, block.power));
        add_into(total, value);
    }
    return total;
}

// The canonical form of an arrangement of components (indices of child objects) up to the
// operator's symmetry; empty when the arrangement is no object (a power set's repeated component,
// a diagonal's differing copies).
std::optional<std::vector<unsigned>> canonical(const Operator &op, std::vector<unsigned> tuple) {
    const std::size_t k = tuple.size();
    auto least_of_rotations = [&](const std::vector<unsigned> &t) {
        std::vector<unsigned> best = t;
        for (std::size_t r = 1; r < k; ++r) {
            std::vector<unsigned> rotated(t.begin() + static_cast<long>(r), t.end());
            rotated.insert(rotated.end(), t.begin(), t.begin() + static_cast<long>(r));
            best = std::min(best, rotated);
        }
        return best;
    };
    switch (op.symmetry) {
    case Symmetry::Ordered: break;
    case Symmetry::Sorted: std::sort(tuple.begin(), tuple.end()); break;
    case Symmetry::Rotated: tuple = least_of_rotations(tuple); break;
    case Symmetry::Dihedral: {
        std::vector<unsigned> reversed(tuple.rbegin(), tuple.rend());
        tuple = std::min(least_of_rotations(tuple), least_of_rotations(reversed));
        break;
    }
    case Symmetry::Repeated:
        if (std::adjacent_find(tuple.begin(), tuple.end(), std::not_equal_to<>()) != tuple.end()) return std::nullopt;
        break;
    }
    if (op.distinct && std::adjacent_find(tuple.begin(), tuple.end()) != tuple.end()) return std::nullopt;
    return tuple;
}

// The objects of exactly k components by size, counted by brute force: every k-tuple of child
// objects, taken up to the symmetry.
Poly brute_force_counts(const Operator &op, const std::vector<unsigned> &sizes, std::uint32_t k) {
    Poly counts(1, Rational(0));
    if (k < op.least_count) return counts;
    if (op.symmetry == Symmetry::Repeated && k == 0) {
        // No copies of each object of the child: one object of size 0 for each.
        counts[0] = Rational(static_cast<long>(sizes.size()));
        return counts;
    }
    std::set<std::vector<unsigned>> seen;
    std::vector<unsigned> tuple(k, 0);
    while (true) {
        if (auto form = canonical(op, tuple); form && seen.insert(*form).second) {
            std::size_t size = 0;
            for (unsigned index : tuple) size += sizes[index];
            if (counts.size() <= size) counts.resize(size + 1, Rational(0));
            counts[size] = counts[size] + Rational(1);
        }
        std::size_t place = 0;  // the next tuple, as a number in base sizes.size()
        while (place < k && ++tuple[place] == sizes.size()) tuple[place++] = 0;
        if (place == k) break;
    }
    return counts;
}

void expect_same(Poly a, Poly b, const std::string &what) {
    const std::size_t n = std::max(a.size(), b.size());
    a.resize(n, Rational(0));
    b.resize(n, Rational(0));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(a[i], b[i]) << what << " at size " << i;
}

std::vector<const ConstructorRow *> operator_rows() {
    std::vector<const ConstructorRow *> rows;
    for (const auto &row : constructor_rows())
        if (row.op) rows.push_back(&row);
    return rows;
}

TEST(OperatorTerms, CountTheObjectsUpToTheSymmetry) {
    const std::vector<std::vector<unsigned>> children = {{1}, {1, 1}, {1, 1, 2}, {1, 2, 2, 3}, {2, 3}};
    for (const ConstructorRow *row : operator_rows()) {
        const Operator &op = row->op();
        for (const auto &sizes : children)
            for (std::uint32_t k = 0; k <= 6; ++k)
                expect_same(cycle_index_counts(op, sizes, k), brute_force_counts(op, sizes, k),
                            std::string(row->type) + " of " + std::to_string(k) + " over " +
                                std::to_string(sizes.size()) + " objects");
    }
}

TEST(OperatorTerms, CountsAndArrangementsAgreeWithTheDescription) {
    for (const ConstructorRow *row : operator_rows()) {
        const Operator &op = row->op();
        for (std::uint32_t k = 0; k <= 12; ++k) {
            const auto terms = op.terms(k);
            EXPECT_EQ(op.term_count(k), terms.size()) << row->type << " " << k;
            Rational shares(0);
            for (const auto &term : terms) {
                std::uint64_t positions = 0;
                for (const auto &block : term.blocks) positions += std::uint64_t{block.power} * block.count;
                // The element's cycles cover the k positions (a diagonal of none reads a_0 once).
                if (!(op.symmetry == Symmetry::Repeated && k == 0)) {
                    EXPECT_EQ(positions, k) << row->type << " " << k;
                }
                if (term.arrangement == Arrangement::RepeatedBlock) {
                    EXPECT_LE(term.blocks.size(), 1u) << row->type;
                }
                if (!op.signed_terms) {
                    EXPECT_GT(term.coefficient, Rational(0)) << row->type;
                }
                shares = shares + term.coefficient;
            }
            // The shares of the group's elements add up to 1 (for k at or above the least count;
            // a power set's signed terms add up to the one arrangement without repetition, 0 from 2 on).
            if (k >= op.least_count && !op.signed_terms) {
                EXPECT_EQ(shares, Rational(1)) << row->type << " " << k;
            }
            // The labelled reading: the terms in a_1 alone.
            Rational identity(0);
            for (const auto &term : terms)
                if (std::all_of(term.blocks.begin(), term.blocks.end(), [](const CycleIndexBlock &b) { return b.power == 1; }))
                    identity = identity + term.coefficient;
            EXPECT_EQ(op.identity_share(k), identity) << row->type << " " << k;
        }
        EXPECT_EQ(op.empty_collection, op.least_count == 0 && op.terms(0).size() == 1 && op.terms(0).front().blocks.empty())
            << row->type;
    }
}

// A series with the counts of a child class (no object of size 0), to order n.
Series child_series(const std::vector<unsigned> &sizes, std::uint16_t n) {
    const Series z = Series::variable(1, n, 0);
    Series a = Series::zero(1, n);
    for (unsigned size : sizes) a = a + series_pow(z, size).value_or_abort();
    return a;
}

TEST(OperatorTerms, UnboundedFormsSumTheirCounts) {
    constexpr std::uint16_t kOrder = 14;
    for (const ConstructorRow *row : operator_rows()) {
        const Operator &op = row->op();
        for (const auto &sizes : std::vector<std::vector<unsigned>>{{1}, {1, 1}, {1, 2, 2}, {2, 3}}) {
            const Series a = child_series(sizes, kOrder);
            for (std::uint32_t low : {0u, 1u, 2u, 3u}) {
                // Every count from low on has its least object within the order at kOrder / 1.
                Series counts = Series::zero(1, kOrder);
                for (std::uint32_t k = low; k <= kOrder; ++k)
                    counts = counts + series_polya(PolyaForm{&op, k, k}, a);
                const Series all = series_polya(PolyaForm{&op, low, std::nullopt}, a);
                EXPECT_TRUE(all == counts) << row->type << " from " << low << " over " << sizes.size() << " objects";
            }
        }
    }
}

TEST(OperatorTerms, TailShapesHoldTheirWeights) {
    for (const ConstructorRow *row : operator_rows()) {
        for (const auto &part : row->op().unbounded) {
            if (!part.infinite()) continue;
            for (std::uint64_t j = 1; j <= 500; ++j) {
                const Rational w = part.weight_of(j);
                const Rational bound = part.tail == TailShape::Exponential || part.tail == TailShape::SignedExponential
                                           ? Rational(1, j)
                                           : Rational(1);
                const bool signed_allowed = part.tail == TailShape::SignedExponential;
                EXPECT_TRUE(signed_allowed || !w.is_negative()) << row->type << " weight " << j;
                const Rational magnitude = w.is_negative() ? -w : w;
                EXPECT_LE(magnitude, bound) << row->type << " weight " << j;
            }
        }
    }
}

}  // namespace
}  // namespace tarnix
