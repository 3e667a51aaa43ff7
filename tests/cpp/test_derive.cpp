// Derivatives of definition trees and the jacobian.
//
// The proof of every rule is independent of the rules themselves: the definition's expression is
// evaluated over dual numbers, with the call X(z) worth x + eps and every other call (other
// classes, and X at powered or constant arguments) a plain constant, so the eps part is the
// partial derivative by X(z); it must equal the value of the derived tree's expression.
#include <gtest/gtest.h>

#include "gf/class_gf.h"
#include "gf/derive.h"
#include "gf/jacobian.h"
#include "gf_test_support.h"
#include "math/expr_evaluate.h"
#include "spec/constructor_table.h"
#include "spec/spec_context.h"

namespace tarnix {
namespace {

using gf_testing::abort_text;
using gf_testing::Dual;
using gf_testing::Trees;
using gf_testing::variables_of;
using C = Constraint;

// Values of the variables and calls at one point.
struct Point {
    std::vector<Rational> variables;  // by context position
    Rational x;                       // X at the plain variables
    Rational offset;                  // shifts the constants of the other calls
};

// Leaf callbacks for Evaluator over dual numbers. Numbers, variables and every call have eps part
// 0, except the call to the class `by` at exponent 1, which has eps part 1. The eps part of an
// evaluated expression is therefore its partial derivative by that call. `variables` is a
// reference, so the vector must outlive this struct.
struct DualLeaves {
    const std::vector<Variable> &variables;
    Symbol by;
    Point point;

    Dual constant(const Rational &c) { return Dual{c, Rational(0)}; }
    // Finds the symbol's position in the context's variables and takes the value at the same
    // position in the point. Each point holds two values, so it serves both the one- and the
    // two-variable trees. A symbol not in the list throws out_of_range.
    Dual variable(Symbol v) {
        for (std::size_t i = 0; i < variables.size(); ++i)
            if (variables[i].symbol == v) return Dual{point.variables[i], Rational(0)};
        throw std::out_of_range("unknown variable");
    }
    Dual call(Symbol f, const std::vector<Expr> &args) {
        // Constant arguments (a diagonal of zero copies) make a constant call.
        bool constant_arguments = !args.empty() && args.front().is_number();
        // Only exponent 1, the plain call X(z), gets the eps part. X(z^2) and a call with a
        // constant argument (exponent forced to 0) stay constants, as the rules require.
        long exponent = constant_arguments ? 0 : invocation_of_call(f, args).exponent;
        if (f == by && exponent == 1) return Dual{point.x, Rational(1)};
        // Distinct small constants per (class, exponent).
        long salt = static_cast<long>(f.printed_name().size()) + (f == by ? 0 : 5);
        return Dual{Rational(1, 3 + exponent + salt) + point.offset, Rational(0)};
    }
    Dual add(const Dual &a, const Dual &b) { return a + b; }
    Dual subtract(const Dual &a, const Dual &b) { return a - b; }
    Dual multiply(const Dual &a, const Dual &b) { return a * b; }
    Dual divide(const Dual &a, const Dual &b) { return a / b; }
};

// `one` holds the single variable z and `two` holds z and u; every derivative is taken by the
// class X.
class Derive : public ::testing::Test {
protected:
    Trees one{variables_of({"z"})};
    Trees two{variables_of({"z", "u"})};
    ClassSymbol X = make_class_symbol("X");

    SpecNode x(const Trees &t) const { return t.ref("X"); }
    SpecNode y(const Trees &t) const { return t.ref("Y"); }

    // Checks d/dX(z) of node's expression against the derived tree's expression at a few points.
    void expect_derivative_proved(const SpecNode &node, const std::vector<Variable> &variables) {
        SCOPED_TRACE(to_string(node));
        // derive returns a result that carries either the derived tree or an error text; the
        // assert stops this helper on error.
        auto derived = derive(node, X);
        ASSERT_TRUE(derived.ok()) << derived.error();
        Expr expression = class_gf(node);
        Expr derivative = class_gf(derived.value());
        // Three points with different values, where the last two also shift the other calls'
        // constants. An agreement that held by coincidence at one point is unlikely at all three.
        std::vector<Point> points = {
            {{Rational(1, 3), Rational(2, 5)}, Rational(1, 5), Rational(0)},
            {{Rational(-1, 2), Rational(3, 7)}, Rational(2, 7), Rational(1, 9)},
            {{Rational(2, 9), Rational(-1, 4)}, Rational(-3, 11), Rational(-1, 13)},
        };
        for (const auto &point : points) {
            DualLeaves leaves{variables, X.symbol, point};
            Evaluator<Dual, DualLeaves> evaluator(leaves);
            // The eps part of the original expression is the true partial derivative. The derived
            // expression has no eps part in its leaves, so its real part alone is compared.
            Rational slope = evaluator.evaluate(expression).b;
            Rational value = evaluator.evaluate(derivative).a;
            EXPECT_EQ(value, slope) << "expression " << to_string(expression) << "\nderivative "
                                    << to_string(derivative) << "\nat x = " << point.x;
        }
    }
};

TEST_F(Derive, EveryRuleAgreesWithDualNumbers) {
    const Trees &t = one;
    // The lambdas build a fresh tree at each call. `mixed` makes the derivative depend on z.
    // `powered` holds X twice, so constructors over it raise X to powers. `cyclic` puts another
    // class next to X.
    auto mixed = [&] { return Trees::sum_of(Trees::prod(x(t), t.var_atom(0)), y(t)); };
    auto powered = [&] { return Trees::sum_of(Trees::prod(x(t), t.var_atom(0)), x(t)); };
    auto cyclic = [&] { return Trees::sum_of(x(t), Trees::prod(y(t), t.var_atom(0))); };

    std::vector<SpecNode> cases;
    cases.push_back(x(t));
    cases.push_back(y(t));
    cases.push_back(t.var_atom(0));
    // The empty node and an indirect node are the trivial leaves of the rules.
    cases.push_back(SpecNode(EmptyNode{}));
    cases.push_back(SpecNode(IndirectNode{x(t)}));
    cases.push_back(Trees::sum_of(x(t), y(t), x(t)));
    cases.push_back(Trees::prod(x(t), t.var_atom(0), x(t), y(t)));
    cases.push_back(Trees::minus(Trees::seq(x(t)), Trees::prod(x(t), y(t))));
    cases.push_back(Trees::seq(mixed()));
    // k starts at 0 so that exact(0) and at_most(0) cover sequences that collapse to the empty
    // product.
    for (std::uint16_t k = 0; k <= 5; ++k) {
        cases.push_back(Trees::seq(mixed(), C::exact(k)));
        cases.push_back(Trees::seq(mixed(), C::at_most(k)));
        cases.push_back(Trees::seq(mixed(), C::at_least(k)));
    }
    // exact(0) of a diagonal gives a call with constant arguments, which the leaves treat as a
    // constant.
    for (std::uint16_t k = 0; k <= 3; ++k) {
        cases.push_back(Trees::diag(powered(), C::exact(k)));
        cases.push_back(Trees::diag(powered(), C::at_most(k)));
    }
    // The ranges include the one-count ranges 0..0 and 1..1 as well as ranges that start above 0.
    for (auto [low, high] : {std::pair{0, 0}, {0, 2}, {1, 1}, {1, 3}, {2, 4}})
        cases.push_back(Trees::diag(powered(), C::range(low, high)));
    // Counts start at 1 because a cycle of exactly 0 is an error (see the Errors test). Bracelets
    // are built by type name through Trees::one.
    for (std::uint16_t k = 1; k <= 4; ++k) {
        cases.push_back(Trees::cyc(cyclic(), C::exact(k)));
        cases.push_back(Trees::mset(cyclic(), C::exact(k)));
        cases.push_back(Trees::one("bracelet", cyclic(), C::exact(k)));
        cases.push_back(Trees::one("bracelet", powered(), C::range(1, k)));
    }
    // Nested constructors.
    cases.push_back(Trees::seq(Trees::prod(t.var_atom(0), Trees::cyc(x(t), C::exact(3)))));
    cases.push_back(Trees::mset(Trees::seq(x(t), C::at_least(2)), C::exact(2)));
    cases.push_back(Trees::diag(Trees::seq(x(t)), C::exact(1)));
    cases.push_back(Trees::prod(Trees::diag(x(t), C::exact(2)), x(t)));
    cases.push_back(Trees::minus(Trees::mset(x(t), C::exact(3)), Trees::cyc(x(t), C::exact(3))));
    for (const auto &node : cases) expect_derivative_proved(node, one.variables);

    // Two variables.
    std::vector<SpecNode> bivariate;
    // In two variables, the point's second value gives u its own number, so terms in u are checked
    // too.
    bivariate.push_back(Trees::seq(Trees::prod(x(two), two.var_atom(1)), C::at_most(3)));
    bivariate.push_back(Trees::mset(Trees::prod(x(two), two.var_atom(0), two.var_atom(1)), C::exact(3)));
    bivariate.push_back(Trees::cyc(Trees::sum_of(x(two), y(two)), C::exact(4)));
    bivariate.push_back(Trees::diag(Trees::prod(x(two), two.atom("w", {1, 2})), C::range(1, 2)));
    for (const auto &node : bivariate) expect_derivative_proved(node, two.variables);
}

// Operators derived by a written formula (DerivativeRule::Formula): without an upper count, the
// parts' derivatives less the terms' below the range are the limit of the terms' derivatives over
// ever more counts (at X = 1/5, the powers X(z^j) at constants of about 1/4, the terms shrink
// geometrically).
TEST_F(Derive, WrittenFormulasOfAllCountsAreTheLimitOfTheTerms) {
    const Trees &t = one;
    const Point point{{Rational(1, 3), Rational(2, 5)}, Rational(1, 5), Rational(0)};
    // Returns the value of the derivative tree at the point. It uses EXPECT_TRUE rather than
    // ASSERT_TRUE, because gtest's fatal assertions need a function returning void.
    auto slope = [&](const SpecNode &node) {
        auto derived = derive(node, X);
        EXPECT_TRUE(derived.ok()) << derived.error();
        DualLeaves leaves{one.variables, X.symbol, point};
        Evaluator<Dual, DualLeaves> evaluator(leaves);
        return evaluator.evaluate(class_gf(derived.value())).a;
    };
    for (const auto &row : constructor_rows()) {
        // Only constructors whose table row has an operator with a written-formula derivative are
        // checked.
        if (!row.op || row.op().derivative != DerivativeRule::Formula) continue;
        for (std::uint16_t low : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(row.type) + " from " + std::to_string(low));
            const Rational all = slope(Trees::one(row.type, x(t), C::at_least(low)));
            Rational terms(0);
            // Terms start at the larger of the range's low end and the operator's least count. At
            // low = 0 with a least count of 1, for example, the sum starts at exact(1), since
            // counts below the least one are not built.
            const auto first = static_cast<std::uint16_t>(std::max<std::uint32_t>(low, row.op().least_count));
            // Summing up to 90 truncates the infinite series; the terms shrink geometrically, so
            // the tail stays far below the tolerance.
            for (std::uint16_t k = first; k <= 90; ++k) terms = terms + slope(Trees::one(row.type, x(t), C::exact(k)));
            const Rational gap = all - terms;
            // The absolute gap must stay below 10^-12; the value of the all-counts derivative is
            // printed on failure.
            EXPECT_LT(gap.is_negative() ? -gap : gap, Rational(1, 1000000000000L)) << all.to_string();
        }
    }
}

TEST_F(Derive, TreesOfTheEdgeCases) {
    const Trees &t = one;
    struct Case {
        const char *what;
        SpecNode node;
        const char *tree;
        const char *expression;
    };
    // Each case gives the expected derived tree and the printed expression of its generating
    // function; a null expression skips that comparison. Star(X) stands for the derived X and
    // counts 1, as in "union with an atom", where Union(Star(X), Empty) gives 1. Empty counts 0. A
    // diagonal of two copies is Empty, because X(z^2) is a constant by X(z). A sequence of exactly
    // two becomes two products with Star(X) in each slot, hence 2*X(z).
    Case cases[] = {
        {"a definition without classes", Trees::seq(t.var_atom(0)),
         "Product(Sequence(Atom(z)), Empty, Sequence(Atom(z)))", "0"},
        {"product of X with itself", Trees::prod(x(t), x(t)),
         "Union(Product(Star(X), ClassRef(X)), Product(ClassRef(X), Star(X)))", "2*X(z)"},
        {"union with an atom", Trees::sum_of(x(t), t.var_atom(0)), "Union(Star(X), Empty)", "1"},
        {"another class", y(t), "Empty", "0"},
        {"sequence of exactly two", Trees::seq(x(t), C::exact(2)),
         "Union(Product(Sequence(ClassRef(X); Exact(0)), Star(X), Sequence(ClassRef(X); Exact(1))), "
         "Product(Sequence(ClassRef(X); Exact(1)), Star(X), Sequence(ClassRef(X); Exact(0))))",
         "2*X(z)"},
        {"sequence of at most zero", Trees::seq(x(t), C::at_most(0)), "Union(Empty)", "0"},
        {"sequence of exactly zero", Trees::seq(x(t), C::exact(0)), "Empty", "0"},
        {"sequence of exactly one", Trees::seq(x(t), C::exact(1)), "Star(X)", "1"},
        {"sequence", Trees::seq(x(t)),
         "Product(Sequence(ClassRef(X)), Star(X), Sequence(ClassRef(X)))", "1/(1 - X(z))^2"},
        {"difference", Trees::minus(x(t), y(t)), "Difference(Star(X), Empty)", "1"},
        {"cycle", Trees::cyc(x(t), C::none()), "Product(Sequence(ClassRef(X)), Star(X))", "1/(1 - X(z))"},
        {"cycle of exactly three", Trees::cyc(x(t), C::exact(3)),
         "Product(Sequence(ClassRef(X); Exact(2)), Star(X))", "X(z)^2"},
        {"multiset", Trees::mset(x(t), C::none()), "Product(Multiset(ClassRef(X)), Star(X))", nullptr},
        {"multiset of at least zero", Trees::mset(x(t), C::at_least(0)),
         "Product(Multiset(ClassRef(X)), Star(X))", nullptr},
        {"multiset of at least three", Trees::mset(x(t), C::at_least(3)),
         "Product(Multiset(ClassRef(X); Lower(2)), Star(X))", nullptr},
        {"multiset of exactly one", Trees::mset(x(t), C::exact(1)),
         "Product(Multiset(ClassRef(X); Exact(0)), Star(X))", "1"},
        {"multiset of at most two", Trees::mset(x(t), C::at_most(2)),
         "Product(Multiset(ClassRef(X); Upper(1)), Star(X))", "1 + X(z)"},
        {"multiset of two to six", Trees::mset(x(t), C::range(2, 6)),
         "Product(Multiset(ClassRef(X); Range(1, 5)), Star(X))", "MSET[1..5](X(z))"},
        {"multiset of at most zero", Trees::mset(x(t), C::at_most(0)), "Empty", "0"},
        {"power set", Trees::one("powerset", x(t), C::none()),
         "Product(PowerSet(ClassRef(X)), Star(X))", "PSET(X(z))"},
        {"power set of exactly three", Trees::one("powerset", x(t), C::exact(3)),
         "Product(PowerSet(ClassRef(X); Exact(2)), Star(X))", "PSET[2](X(z))"},
        {"cycle of at least two", Trees::cyc(x(t), C::at_least(2)),
         "Product(Sequence(ClassRef(X); Lower(1)), Star(X))", nullptr},
        {"cycle of at most three", Trees::cyc(x(t), C::at_most(3)),
         "Product(Sequence(ClassRef(X); Upper(2)), Star(X))", "1 + X(z) + X(z)^2"},
        {"cycle of one to three", Trees::cyc(x(t), C::range(0, 3)),
         "Product(Sequence(ClassRef(X); Upper(2)), Star(X))", "1 + X(z) + X(z)^2"},
        {"sequence of one to two", Trees::seq(x(t), C::range(1, 2)),
         "Union(Star(X), Product(Union(Sequence(Union(Star(X), Star(X)); Exact(1))), Sequence(ClassRef(X); Exact(1)), "
         "Star(X)))",
         "1 + 2*X(z)"},
        {"multiset of exactly three", Trees::mset(x(t), C::exact(3)),
         "Product(Multiset(ClassRef(X); Exact(2)), Star(X))", "X(z)^2/2 + X(z^2)/2"},
        {"diagonal of exactly one", Trees::diag(x(t), C::exact(1)), "Diagonal(Star(X); Exact(1))", "1"},
        {"diagonal of exactly two", Trees::diag(x(t), C::exact(2)), "Empty", "0"},
        {"diagonal of at most two", Trees::diag(x(t), C::at_most(2)), "Diagonal(Star(X); Exact(1))", "1"},
        {"diagonal without a constraint", Trees::diag(x(t), C::none()), "Diagonal(Star(X); Exact(1))", "1"},
        {"diagonal of at least two", Trees::diag(x(t), C::at_least(2)), "Empty", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto derived = derive(c.node, X);
        ASSERT_TRUE(derived.ok()) << derived.error();
        EXPECT_EQ(to_string(derived.value()), c.tree);
        if (c.expression) {
            // Only trees with an expected expression are turned into generating functions and
            // compared.
            EXPECT_EQ(to_string(class_gf(derived.value())), c.expression);
        }
    }
}

TEST_F(Derive, Errors) {
    const Trees &t = one;
    // The cycle constructor's error for a count of 0; the cases use it both directly and nested
    // below other nodes.
    const std::string empty_cycle = "Cycle constructor does not support 0";
    struct Case {
        SpecNode node;
        std::string error;
    };
    Case cases[] = {
        {SpecNode(StarNode{X}), "Cannot derive star operator"},
        {Trees::cyc(x(t), C::exact(0)), empty_cycle},
        // Errors of children reach the caller at once.
        {Trees::sum_of(x(t), Trees::seq(Trees::cyc(x(t), C::exact(0)))), empty_cycle},
        {Trees::prod(x(t), Trees::mset(Trees::cyc(y(t), C::exact(0)), C::at_most(2))), empty_cycle},
        {Trees::diag(SpecNode(StarNode{X}), C::exact(2)), "Cannot derive star operator"},
        {SpecNode(IndirectNode{Trees::cyc(x(t), C::exact(0))}), empty_cycle},
    };
    for (const auto &c : cases) {
        auto derived = derive(c.node, X);
        // Every case must fail, and with exactly the expected text, nested or not.
        ASSERT_FALSE(derived.ok()) << to_string(c.node);
        EXPECT_EQ(derived.error(), c.error) << to_string(c.node);
    }
    // A derived tree cannot be derived again.
    auto once = derive(Trees::prod(x(t), x(t)), X);
    ASSERT_TRUE(once.ok());
    // The first derivative holds Star(X) nodes, so deriving it again meets the star operator and
    // fails.
    auto twice = derive(once.value(), X);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "Cannot derive star operator");
    // Every other class is a constant, whatever its symbol: only the key decides.
    EXPECT_EQ(to_string(derive(x(t), make_class_symbol("Y")).value()), "Empty");
}

// The sequence with an upper bound is derived with an integer factor per term instead of
// expanding each d(A^j) by the product rule; both give the same normalised expression, and the
// tree stays small for large bounds.
TEST_F(Derive, BoundedSequenceMatchesTheProductRuleAndStaysLinear) {
    const Trees &t = one;
    // For each bound k, the compact derivative must equal the union of the derivatives of
    // sequences of exactly 0..k, after normalisation through class_gf.
    for (std::uint16_t k = 0; k <= 7; ++k) {
        SpecNode child = Trees::sum_of(Trees::prod(x(t), t.var_atom(0)), y(t));
        auto compact = derive(Trees::seq(child, C::at_most(k)), X);
        ASSERT_TRUE(compact.ok());
        std::vector<SpecNode> expanded;
        // Each exact(j) derivative is built by the product rule, which gives a reference
        // independent of the compact rule.
        for (std::uint16_t j = 0; j <= k; ++j) expanded.push_back(derive(Trees::seq(child, C::exact(j)), X).value());
        Expr reference = class_gf(Trees::make("union", std::move(expanded)));
        EXPECT_EQ(class_gf(compact.value()), reference) << "k = " << k;
    }

    // With 3000 as the bound, a quadratic tree would be millions of nodes, so the node count tells
    // the two forms apart.
    std::uint16_t big = 3000;
    auto derived = derive(Trees::seq(x(t), C::at_most(big)), X);
    ASSERT_TRUE(derived.ok());
    std::size_t nodes = 0;
    walk_nodes(derived.value(), [&](const SpecNode &) { ++nodes; });
    // 64 nodes per count is a generous linear allowance.
    EXPECT_LT(nodes, 64u * big);  // the product-rule form would hold about 3·big^2 nodes
    // 1 + 2·X + 3·X^2 + ... + big·X^(big-1): one term per power.
    Expr derivative = class_gf(derived.value());
    EXPECT_EQ(derivative.kind(), ExprKind::Sum);
    // The derivative of the sum of X^j for j = 0..big is the sum of j·X^(j-1) for j = 1..big, so
    // it has exactly big operands.
    EXPECT_EQ(derivative.operands().size(), static_cast<std::size_t>(big));
}

TEST_F(Derive, Jacobian) {
    const Trees &t = one;
    // A = z + A·B, B = SEQ(A), C = z^2.
    SpecContext context;
    context.add_variable(t.variables[0]);
    // D and E are defined only to make the jacobian fail: D is a bare star and E is a cycle of
    // exactly 0.
    for (auto key : {"A", "B", "C", "D", "E"}) context.add_class_symbol(make_class_symbol(key));
    context.add_class(make_class_symbol("A"), Trees::sum_of(t.var_atom(0), Trees::prod(t.ref("A"), t.ref("B"))));
    context.add_class(make_class_symbol("B"), Trees::seq(t.ref("A")));
    context.add_class(make_class_symbol("C"), t.atom("c", {2}));
    context.add_class(make_class_symbol("D"), SpecNode(StarNode{make_class_symbol("A")}));
    context.add_class(make_class_symbol("E"), Trees::cyc(t.ref("A"), C::exact(0)));
    auto classes = [&](std::vector<const char *> keys) {
        std::vector<const Class *> list;
        for (auto key : keys) list.push_back(context.get_class(make_class_symbol(key)));
        return list;
    };

    // Entry [i][j] is the derivative of class i's definition by class j. From A = z + A·B, row A
    // gives B and A. From B = SEQ(A), row B gives 1/(1 - A)^2. C refers to no class, so its row is
    // all zeros.
    auto matrix = jacobian(classes({"A", "B", "C"}));
    ASSERT_TRUE(matrix.ok()) << matrix.error();
    std::vector<std::vector<std::string>> texts;
    for (const auto &row : matrix.value()) {
        texts.emplace_back();
        for (const auto &entry : row) texts.back().push_back(to_string(entry));
    }
    std::vector<std::vector<std::string>> expected = {
        {"B(z)", "A(z)", "0"},
        {"1/(1 - A(z))^2", "0", "0"},
        {"0", "0", "0"},
    };
    EXPECT_EQ(texts, expected);

    // The order of the class list orders rows and columns.
    auto swapped = jacobian(classes({"B", "A"}));
    ASSERT_TRUE(swapped.ok());
    EXPECT_EQ(to_string(swapped.value()[0][1]), "1/(1 - A(z))^2");
    EXPECT_EQ(to_string(swapped.value()[1][0]), "A(z)");

    // The first error, row by row, replaces the whole matrix.
    auto failed = jacobian(classes({"A", "D", "E"}));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Cannot derive star operator");
    auto failed_later = jacobian(classes({"A", "E", "D"}));
    ASSERT_FALSE(failed_later.ok());
    EXPECT_EQ(failed_later.error(), "Cycle constructor does not support 0");

    // The same from copies of the classes.
    std::vector<Class> copies;
    // The overload taking Class values must agree with the one taking pointers.
    for (const Class *c : classes({"A", "B"})) copies.push_back(*c);
    auto from_copies = jacobian(copies);
    ASSERT_TRUE(from_copies.ok());
    EXPECT_EQ(to_string(from_copies.value()[0][0]), "B(z)");
    // An empty class list gives an empty matrix rather than an error.
    EXPECT_TRUE(jacobian(std::vector<Class>{}).value().empty());
}

TEST_F(Derive, PoweredCallsAreConstantsOfTheJacobian) {
    // X = z + X(z^2): X(z^2) depends only on lower coefficients, so the jacobian entry is 0 and
    // I - J stays invertible (the diagonal's derivative by X(z) is not 1).
    const Trees &t = one;
    SpecContext context;
    context.add_variable(t.variables[0]);
    context.add_class_symbol(X);
    // The diagonal of exactly two copies turns X into X(z^2), which the jacobian treats as a
    // constant, so the single entry must be zero.
    context.add_class(X, Trees::sum_of(t.var_atom(0), Trees::diag(x(t), C::exact(2))));
    auto matrix = jacobian({context.get_class(X)});
    ASSERT_TRUE(matrix.ok());
    EXPECT_TRUE(matrix.value()[0][0].is_zero());
}

}  // namespace
}  // namespace tarnix
