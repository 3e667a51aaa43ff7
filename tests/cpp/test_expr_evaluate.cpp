// Generic evaluation: values against hand computations, memoisation of shared nodes and calls,
// and the default composition of the optional hooks.
#include <gtest/gtest.h>

#include "gf_test_support.h"
#include "math/expr.h"
#include "math/expr_evaluate.h"

namespace tarnix {
namespace {

using gf_testing::TableLeaves;

struct Fixture {
    Symbol x = intern_symbol("tarnix_rust::x");
    Symbol y = intern_symbol("tarnix_rust::y");
    Symbol f = intern_symbol("tarnix_rust::F");
    Expr X = variable(x), Y = variable(y);
    TableLeaves<Rational> leaves;

    Fixture() {
        leaves.variables = {{x, Rational(1, 2)}, {y, Rational(-3)}};
        // F(x^k) = 1/(k + 2)
        leaves.calls = [](const Invocation &i) { return Rational(1, i.exponent + 2); };
    }
};

TEST(ExprEvaluate, ValuesAtAPoint) {
    Fixture fx;
    Expr fx1 = call(fx.f, {fx.X});
    Expr fx2 = call(fx.f, {pow(fx.X, 2)});
    struct Case {
        Expr expr;
        Rational value;
    };
    // x = 1/2, y = -3, F(x) = 1/3, F(x^2) = 1/4.
    Case cases[] = {
        {number(Rational(7, 3)), Rational(7, 3)},
        {fx.X + fx.Y, Rational(-5, 2)},
        {fx.X - fx.Y, Rational(7, 2)},
        {fx.X * fx.Y / number(4), Rational(-3, 8)},
        {fx.X / (number(1) - fx1), Rational(3, 4)},
        {pow(fx1, 2) / number(2) + fx2 / number(2), Rational(1, 18) + Rational(1, 8)},
        {pow(fx.Y, -3), Rational(-1, 27)},
        {pow(fx.X + fx.Y, 5), Rational(-3125, 32)},
        {fx.X * fx.Y / (fx1 * fx2), Rational(-18)},
        {number(1) / (fx.X * fx.Y), Rational(-2, 3)},
        {number(3) - fx.X - fx1, Rational(13, 6)},
    };
    for (const auto &c : cases) {
        Evaluator<Rational, TableLeaves<Rational>> evaluator(fx.leaves);
        EXPECT_EQ(evaluator.evaluate(c.expr), c.value) << to_string(c.expr);
    }
}

TEST(ExprEvaluate, SharedSubexpressionsAreEvaluatedOnce) {
    Fixture fx;
    // B = 1 - F(x) is shared by the two powers of S^2 + S with S = 1/B.
    Expr s = number(1) / (number(1) - call(fx.f, {fx.X}));
    Expr e = pow(s, 2) + s;
    Evaluator<Rational, TableLeaves<Rational>> evaluator(fx.leaves);
    EXPECT_EQ(evaluator.evaluate(e), Rational(9, 4) + Rational(3, 2));
    EXPECT_EQ(fx.leaves.call_count, 1);
    // One subtraction for B, one addition for the sum: B is not evaluated twice.
    EXPECT_EQ(fx.leaves.additive_count, 2);

    // A second expression in the same pass reuses the call and B; an equal call built
    // separately is recognised too.
    Expr other = number(2) / (number(1) - call(fx.f, {variable(fx.x)}));
    EXPECT_EQ(evaluator.evaluate(other), Rational(3));
    EXPECT_EQ(fx.leaves.call_count, 1);
    // Asking again for a root costs nothing.
    int before = fx.leaves.multiplicative_count;
    evaluator.evaluate(e);
    EXPECT_EQ(fx.leaves.multiplicative_count, before);

    // A new pass asks the leaves again.
    evaluator.clear();
    fx.leaves.calls = [](const Invocation &) { return Rational(1, 2); };
    EXPECT_EQ(evaluator.evaluate(e), Rational(4) + Rational(2));
    EXPECT_EQ(fx.leaves.call_count, 2);
}

TEST(ExprEvaluate, ProductsDivideOnce) {
    Fixture fx;
    Expr a = call(fx.f, {fx.X});
    Expr b = call(fx.f, {pow(fx.X, 2)});
    Expr e = fx.X * fx.Y / (a * b * pow(fx.X + fx.Y, 2));
    Evaluator<Rational, TableLeaves<Rational>> evaluator(fx.leaves);
    EXPECT_EQ(evaluator.evaluate(e), Rational(1, 2) * Rational(-3) / (Rational(1, 3) * Rational(1, 4) * Rational(25, 4)));
    // Numerator: 1 product; denominator: a square and 2 products; then one division.
    EXPECT_EQ(fx.leaves.multiplicative_count, 5);
}

// Only the required hooks, each counted.
struct MinimalLeaves {
    int multiplications = 0, divisions = 0, constants = 0;
    Rational x_value;
    Rational constant(const Rational &c) { return ++constants, c; }
    Rational variable(Symbol) { return x_value; }
    Rational call(Symbol, const std::vector<Expr> &) { return Rational(1); }
    Rational add(Rational a, const Rational &b) { return a + b; }
    Rational multiply(Rational a, const Rational &b) { return ++multiplications, a * b; }
    Rational divide(Rational a, const Rational &b) { return ++divisions, a / b; }
};

TEST(ExprEvaluate, OptionalHooksAreComposed) {
    Expr x = variable(intern_symbol("tarnix_rust::x"));
    struct Case {
        Expr expr;
        Rational value;
        int multiplications, divisions;
    };
    // x = 3. Powers by square and multiply; a scale multiplies by a constant; an inverse
    // divides 1; a difference scales by -1 and adds.
    Case cases[] = {
        {pow(x, 5), Rational(243), 3, 0},
        {pow(x, 8), Rational(6561), 3, 0},
        {pow(x, 2) / number(7), Rational(9, 7), 2, 0},
        {pow(x, -2), Rational(1, 9), 1, 1},
        {number(1) - x, Rational(-2), 1, 0},
    };
    for (const auto &c : cases) {
        MinimalLeaves leaves;
        leaves.x_value = Rational(3);
        Evaluator<Rational, MinimalLeaves> evaluator(leaves);
        EXPECT_EQ(evaluator.evaluate(c.expr), c.value) << to_string(c.expr);
        EXPECT_EQ(leaves.multiplications, c.multiplications) << to_string(c.expr);
        EXPECT_EQ(leaves.divisions, c.divisions) << to_string(c.expr);
    }
}

// Leaves that hold the values of plain calls F(x): the evaluator refers to them instead of
// asking the call hook (which counts) and keeping a copy.
struct HoldingLeaves : TableLeaves<Rational> {
    std::unordered_map<Symbol, Rational> held;
    const Rational *held_call(Symbol f, const std::vector<Expr> &args) const {
        auto found = held.find(f);
        if (found == held.end() || invocation_of_call(f, args).exponent != 1) return nullptr;
        return &found->second;
    }
};

TEST(ExprEvaluate, HeldCallsAreReferredToAndHandedOverValuesAreNotKept) {
    Fixture fx;
    HoldingLeaves leaves;
    leaves.variables = fx.leaves.variables;
    leaves.calls = fx.leaves.calls;
    leaves.held.emplace(fx.f, Rational(5));
    Expr plain = call(fx.f, {fx.X}), powered = call(fx.f, {pow(fx.X, 2)});
    Evaluator<Rational, HoldingLeaves> evaluator(leaves);
    // The held value itself, for a call at the root and inside an expression.
    EXPECT_EQ(&evaluator.evaluate(plain), &leaves.held.at(fx.f));
    EXPECT_EQ(evaluator.evaluate(plain * fx.Y + powered), Rational(-15) + Rational(1, 4));
    EXPECT_EQ(leaves.call_count, 1);  // only F(x^2), which is not held

    // evaluated() computes a root without keeping it: asked twice, it is computed twice, while
    // its shared parts are kept as always.
    Expr shared = fx.X + fx.Y;
    Expr root = shared * shared + plain;
    leaves.additive_count = 0;
    EXPECT_EQ(evaluator.evaluated(root), Rational(25, 4) + Rational(5));
    EXPECT_EQ(evaluator.evaluated(root), Rational(25, 4) + Rational(5));
    EXPECT_EQ(leaves.additive_count, 3);  // the shared sum once, the root's sum twice
    // A root already kept is copied, not computed again.
    evaluator.evaluate(root);
    leaves.additive_count = 0;
    EXPECT_EQ(evaluator.evaluated(root), Rational(25, 4) + Rational(5));
    EXPECT_EQ(leaves.additive_count, 0);
}

}  // namespace
}  // namespace tarnix
