// Class generating functions of every node kind and constructor: the expressions, their
// failures, and their counting meaning checked against brute-force enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "gf/class_gf.h"
#include "gf_test_support.h"
#include "math/expr_evaluate.h"
#include "math/expr_manipulation.h"

namespace tarnix {
namespace {

using gf_testing::abort_text;
using gf_testing::Series;
using gf_testing::SeriesLeaves;
using gf_testing::Trees;
using gf_testing::variables_of;
using C = Constraint;

class ClassGf : public ::testing::Test {
protected:
    Trees one{variables_of({"z"})};
    Trees two{variables_of({"z", "u"})};
    Symbol T = make_class_symbol("T").symbol;
    Expr z = variable(one.variables[0]);
    Expr u = variable(two.variables[1]);
    Expr tz = call(T, {z});
    Expr t_at(long k) const { return call(T, {pow(z, k)}); }
};

TEST_F(ClassGf, LeavesAndSimpleConstructors) {
    auto tz_node = [&] { return one.ref("T"); };
    std::vector<SpecNode> no_children;
    struct Case {
        const char *what;
        SpecNode node;
        const char *text;
    };
    Case cases[] = {
        {"class reference", one.ref("T"), "T(z)"},
        {"class reference over two variables", two.ref("T"), "T(z, u)"},
        {"class reference without variables", Trees{}.ref("T"), "T()"},
        {"atom of its variable", one.var_atom(0), "z"},
        {"atom of size 3", one.atom("a", {3}), "z^3"},
        {"atom in the second variable", two.atom("b", {0, 2}), "u^2"},
        // One object carrying both weights: a product, not a sum.
        {"atom in two variables", two.atom("c", {1, 1}), "u*z"},
        {"atom of size zero everywhere", two.atom("e", {0, 0}), "1"},
        {"Empty", SpecNode(EmptyNode{}), "0"},
        {"Star", SpecNode(StarNode{make_class_symbol("T")}), "1"},
        {"Indirect", SpecNode(IndirectNode{SpecNode(IndirectNode{one.ref("T")})}), "T(z)"},
        {"union of one child", Trees::sum_of(tz_node()), "T(z)"},
        {"union of a class with itself", Trees::sum_of(tz_node(), tz_node()), "2*T(z)"},
        {"union without children", Trees::make("union", std::move(no_children)), "0"},
        {"product", Trees::prod(one.var_atom(0), tz_node(), tz_node()), "z*T(z)^2"},
        {"difference", Trees::minus(Trees::seq(tz_node()), one.var_atom(0)), "-z + 1/(1 - T(z))"},
        {"plane trees", Trees::prod(one.var_atom(0), Trees::seq(tz_node())), "z/(1 - T(z))"},
    };
    for (const auto &c : cases) EXPECT_EQ(to_string(class_gf(c.node)), c.text) << c.what;
}

TEST_F(ClassGf, OneChildConstructorsAgainstTheirFormulas) {
    Expr a = tz;
    Expr a2 = t_at(2), a3 = t_at(3), a4 = t_at(4);
    Expr geometric = number(1) / (number(1) - a);
    Expr cyc2 = pow(a, 2) / number(2) + a2 / number(2);
    Expr cyc3 = pow(a, 3) / number(3) + a3 * number(2) / number(3);
    Expr cyc4 = pow(a, 4) / number(4) + pow(a2, 2) / number(4) + a4 / number(2);
    Expr mset3 = pow(a, 3) / number(6) + a * a2 / number(2) + a3 / number(3);
    Expr mset4 = pow(a, 4) / number(24) + pow(a, 2) * a2 / number(4) + a * a3 / number(3) +
                 pow(a2, 2) / number(8) + a4 / number(4);
    struct Case {
        const char *kind;
        Constraint constraint;
        Expr expected;
    };
    Case cases[] = {
        {"sequence", C::none(), geometric},
        {"sequence", C::at_least(0), geometric},
        {"sequence", C::at_least(1), geometric - number(1)},
        // The subtracted sum is kept whole: nothing is expanded.
        {"sequence", C::at_least(3), geometric - (number(1) + a + pow(a, 2))},
        {"sequence", C::at_most(0), number(1)},
        {"sequence", C::at_most(2), number(1) + a + pow(a, 2)},
        {"sequence", C::range(2, 2), pow(a, 2)},
        {"sequence", C::range(1, 3), a + pow(a, 2) + pow(a, 3)},
        {"sequence", C::range(3, 2), number(0)},
        {"sequence", C::exact(0), number(1)},
        {"sequence", C::exact(4), pow(a, 4)},
        {"diagonal", C::exact(1), a},
        {"diagonal", C::exact(0), call(T, {number(1)})},
        {"diagonal", C::exact(3), a3},
        {"diagonal", C::at_most(2), call(T, {number(1)}) + a + a2},
        {"diagonal", C::range(2, 4), a2 + a3 + a4},
        {"diagonal", C::range(4, 2), number(0)},
        {"cycle", C::exact(1), a},
        {"cycle", C::exact(2), cyc2},
        {"cycle", C::exact(3), cyc3},
        {"cycle", C::exact(4), cyc4},
        {"cycle", C::range(1, 3), a + cyc2 + cyc3},
        {"cycle", C::range(3, 1), number(0)},
        {"multiset", C::exact(1), a},
        {"multiset", C::exact(2), cyc2},
        {"multiset", C::exact(3), mset3},
        {"multiset", C::exact(4), mset4},
        {"multiset", C::range(2, 4), cyc2 + mset3 + mset4},
        // The dihedral group: on 2 and 3 positions every arrangement is a rotation or a reflection
        // of any other, as for multisets.
        {"bracelet", C::exact(1), a},
        {"bracelet", C::exact(2), cyc2},
        {"bracelet", C::exact(3), mset3},
        {"bracelet", C::exact(4), pow(a, 4) / number(8) + pow(a, 2) * a2 / number(4) + pow(a2, 2) * number(3) / number(8) +
                                       a4 / number(4)},
    };
    for (const auto &c : cases) {
        SpecNode node = Trees::one(c.kind, one.ref("T"), c.constraint);
        EXPECT_EQ(class_gf(node), c.expected) << to_string(node) << " gave " << to_string(class_gf(node));
        // The per-constructor builders give the same on the constructor directly.
        EXPECT_EQ(constructor_gf(*node.get_if<Constructor>()), c.expected);
    }
    EXPECT_EQ(to_string(cyc2), "T(z)^2/2 + T(z^2)/2");
}

TEST_F(ClassGf, PowersReachEveryVariableAndCall) {
    // A[2] of T(z, u)·z is T(z^2, u^2)·z^2.
    SpecNode node = Trees::diag(Trees::prod(two.ref("T"), two.var_atom(0)), C::exact(2));
    EXPECT_EQ(to_string(class_gf(node)), "z^2*T(z^2, u^2)");
    // A multiset of pairs over two variables.
    SpecNode pairs = Trees::mset(Trees::prod(two.ref("T"), two.var_atom(1)), C::exact(2));
    EXPECT_EQ(to_string(class_gf(pairs)), "u^2*T(z, u)^2/2 + u^2*T(z^2, u^2)/2");
    // Nested diagonals multiply the powers.
    SpecNode nested = Trees::diag(Trees::diag(one.ref("T"), C::exact(2)), C::exact(3));
    EXPECT_EQ(to_string(class_gf(nested)), "T(z^6)");
}

TEST_F(ClassGf, UnorderedFormsBeyondTheWrittenCountsArePolyaNodes) {
    // Counts up to 4 of multisets and cycles (and any bounded diagonal) are written out; the
    // multiset and power set of no component is the empty one (1); everything else is one node.
    struct Case {
        const char *kind;
        Constraint constraint;
        std::string printed;
    };
    Case cases[] = {
        {"multiset", C::exact(0), "1"},
        {"multiset", C::at_most(1), "1 + T(z)"},
        {"multiset", C::range(0, 2), "1 + T(z) + T(z)^2/2 + T(z^2)/2"},
        {"cycle", C::at_most(2), "T(z) + T(z)^2/2 + T(z^2)/2"},
        {"cycle", C::range(0, 1), "T(z)"},
        {"multiset", C::none(), "MSET(T(z))"},
        {"multiset", C::at_least(0), "MSET(T(z))"},
        {"multiset", C::at_least(3), "MSET[3..](T(z))"},
        {"multiset", C::exact(7), "MSET[7](T(z))"},
        {"multiset", C::range(4, 5), "MSET[4..5](T(z))"},
        {"multiset", C::at_most(5), "MSET[0..5](T(z))"},
        {"cycle", C::none(), "CYC(T(z))"},
        {"cycle", C::at_least(1), "CYC(T(z))"},
        {"cycle", C::at_least(2), "CYC[2..](T(z))"},
        {"cycle", C::exact(5), "CYC[5](T(z))"},
        {"cycle", C::range(0, 6), "CYC[1..6](T(z))"},
        {"powerset", C::none(), "PSET(T(z))"},
        {"powerset", C::exact(2), "PSET[2](T(z))"},
        {"powerset", C::exact(0), "1"},
        {"powerset", C::range(3, 2), "0"},
        {"diagonal", C::none(), "DIAG(T(z))"},
        {"diagonal", C::at_least(2), "DIAG[2..](T(z))"},
        {"bracelet", C::none(), "BRAC(T(z))"},
        {"bracelet", C::at_least(2), "BRAC[2..](T(z))"},
        {"bracelet", C::exact(5), "BRAC[5](T(z))"},
        {"bracelet", C::range(0, 2), "T(z) + T(z)^2/2 + T(z^2)/2"},
    };
    for (const auto &c : cases) {
        SpecNode node = Trees::one(c.kind, one.ref("T"), c.constraint);
        EXPECT_EQ(to_string(class_gf(node)), c.printed) << to_string(node);
    }
}

TEST_F(ClassGf, Failures) {
    // A cycle of exactly no component is no object.
    EXPECT_EQ(abort_text([&] { class_gf(Trees::cyc(one.ref("T"), C::exact(0))); }),
              "Cycle constructor does not support 0");
    EXPECT_EQ(abort_text([&] { class_gf(Trees::one("bracelet", one.ref("T"), C::exact(0))); }),
              "Bracelet constructor does not support 0");

    // A size with fewer entries than variables is an internal fault: the index abort.
    SpecNode short_atom(AtomNode{Atom{"s", {1}, two.variables}});
    EXPECT_EQ(abort_text([&] { class_gf(short_atom); }), index_abort_text(1, 1));
    // A failure inside a child reaches the caller unchanged.
    SpecNode nested = Trees::seq(Trees::cyc(one.ref("T"), C::exact(0)));
    EXPECT_EQ(abort_text([&] { class_gf(nested); }), "Cycle constructor does not support 0");
}

// The counting meaning, against brute force. The child is a weighted alphabet: letters with
// sizes in z (its generating function is given to T). Components of a cycle, multiset or
// sequence are letters; the objects of size n are enumerated directly and compared with the
// coefficient of z^n of the expression evaluated over truncated series.
class Alphabet {
public:
    explicit Alphabet(std::vector<int> sizes) : sizes_(std::move(sizes)) {}

    Series series(std::size_t length) const {
        Series s = Series::constant(length, Rational(0));
        for (int size : sizes_)
            if (static_cast<std::size_t>(size) < length) s.c[size] = s.c[size] + Rational(1);
        return s;
    }

    // Counts by total size of the k-tuples of letters, identified by canonical(tuple).
    template <class Canonical>
    std::vector<long> count(int k, std::size_t length, Canonical canonical) const {
        std::set<std::vector<int>> seen;
        std::vector<long> counts(length, 0);
        std::vector<int> tuple(k, 0);
        while (true) {
            int size = 0;
            for (int letter : tuple) size += sizes_[letter];
            if (static_cast<std::size_t>(size) < length && seen.insert(canonical(tuple)).second) ++counts[size];
            int i = 0;
            while (i < k && ++tuple[i] == static_cast<int>(sizes_.size())) tuple[i++] = 0;
            if (i == k) break;
        }
        return counts;
    }

private:
    std::vector<int> sizes_;
};

std::vector<int> least_rotation(std::vector<int> t) {
    std::vector<int> best = t;
    for (std::size_t r = 1; r < t.size(); ++r) {
        std::rotate(t.begin(), t.begin() + 1, t.end());
        best = std::min(best, t);
    }
    return best;
}

std::vector<int> sorted(std::vector<int> t) {
    std::sort(t.begin(), t.end());
    return t;
}

std::vector<int> as_is(std::vector<int> t) { return t; }

TEST_F(ClassGf, CountsAgreeWithBruteForce) {
    constexpr std::size_t length = 10;
    // Letters: two of size 1, one of size 2, one of size 3.
    Alphabet alphabet({1, 1, 2, 3});
    SeriesLeaves leaves{length, one.variables[0].symbol, {{T, alphabet.series(length)}}};

    auto coefficients = [&](const SpecNode &node) {
        Evaluator<Series, SeriesLeaves> evaluator(leaves);
        std::vector<Rational> c = evaluator.evaluate(class_gf(node)).c;
        return c;
    };
    auto sum_counts = [&](int low, int high, auto canonical) {
        std::vector<Rational> total(length, Rational(0));
        for (int k = low; k <= high; ++k) {
            std::vector<long> counts = alphabet.count(k, length, canonical);
            for (std::size_t n = 0; n < length; ++n) total[n] = total[n] + Rational(counts[n]);
        }
        return total;
    };
    struct Case {
        const char *kind;
        Constraint constraint;
        int low, high;  // component counts
        std::vector<int> (*canonical)(std::vector<int>);
    };
    Case cases[] = {
        {"cycle", C::exact(2), 2, 2, least_rotation},
        {"cycle", C::exact(3), 3, 3, least_rotation},
        {"cycle", C::exact(4), 4, 4, least_rotation},
        {"cycle", C::range(1, 4), 1, 4, least_rotation},
        {"multiset", C::exact(2), 2, 2, sorted},
        {"multiset", C::exact(3), 3, 3, sorted},
        {"multiset", C::exact(4), 4, 4, sorted},
        {"multiset", C::range(1, 3), 1, 3, sorted},
        {"sequence", C::exact(3), 3, 3, as_is},
        {"sequence", C::range(2, 4), 2, 4, as_is},
        {"sequence", C::at_most(3), 0, 3, as_is},
        // Every sequence of size below 10 has fewer than 10 letters.
        {"sequence", C::none(), 0, 9, as_is},
        {"sequence", C::at_least(2), 2, 9, as_is},
        {"sequence", C::at_least(5), 5, 9, as_is},
    };
    for (const auto &c : cases) {
        SpecNode node = Trees::one(c.kind, one.ref("T"), c.constraint);
        EXPECT_EQ(coefficients(node), sum_counts(c.low, c.high, c.canonical)) << to_string(node);
    }

    // A diagonal of exactly k copies takes each letter at k times its size.
    SpecNode diagonal = Trees::diag(one.ref("T"), C::exact(2));
    std::vector<Rational> expected(length, Rational(0));
    for (int size : {2, 2, 4, 6}) expected[size] = expected[size] + Rational(1);
    EXPECT_EQ(coefficients(diagonal), expected);
}

}  // namespace
}  // namespace tarnix
