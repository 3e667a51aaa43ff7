// Generic evaluation: values against hand computations, memoisation of shared nodes and calls,
// and the default composition of the optional hooks.
#include <gtest/gtest.h>

#include "gf_test_support.h"
#include "math/expr.h"
#include "math/expr_evaluate.h"

namespace tarnix {
namespace {

using gf_testing::Q;
using gf_testing::TableLeaves;

struct Fixture {
    Symbol x = intern_symbol("tarnix_rust::x");
    Symbol y = intern_symbol("tarnix_rust::y");
    Symbol f = intern_symbol("tarnix_rust::F");
    Expr X = variable(x), Y = variable(y);
    TableLeaves<Q> leaves;

    Fixture() {
        leaves.variables = {{x, Q(1, 2)}, {y, Q(-3)}};
        // F(x^k) = 1/(k + 2)
        leaves.calls = [](const Invocation &i) { return Q(1, i.exponent + 2); };
    }
};

TEST(ExprEvaluate, ValuesAtAPoint) {
    Fixture fx;
    Expr fx1 = call(fx.f, {fx.X});
    Expr fx2 = call(fx.f, {pow(fx.X, 2)});
    struct Case {
        Expr expr;
        Q value;
    };
    // x = 1/2, y = -3, F(x) = 1/3, F(x^2) = 1/4.
    Case cases[] = {
        {number(Rational(7, 3)), Q(7, 3)},
        {fx.X + fx.Y, Q(-5, 2)},
        {fx.X - fx.Y, Q(7, 2)},
        {fx.X * fx.Y / number(4), Q(-3, 8)},
        {fx.X / (number(1) - fx1), Q(3, 4)},
        {pow(fx1, 2) / number(2) + fx2 / number(2), Q(1, 18) + Q(1, 8)},
        {pow(fx.Y, -3), Q(-1, 27)},
        {pow(fx.X + fx.Y, 5), Q(-3125, 32)},
        {fx.X * fx.Y / (fx1 * fx2), Q(-18)},
        {number(1) / (fx.X * fx.Y), Q(-2, 3)},
        {number(3) - fx.X - fx1, Q(13, 6)},
    };
    for (const auto &c : cases) {
        Evaluator<Q, TableLeaves<Q>> evaluator(fx.leaves);
        EXPECT_EQ(evaluator.evaluate(c.expr), c.value) << to_string(c.expr);
    }
}

TEST(ExprEvaluate, SharedSubexpressionsAreEvaluatedOnce) {
    Fixture fx;
    // B = 1 - F(x) is shared by the two powers of S^2 + S with S = 1/B.
    Expr s = number(1) / (number(1) - call(fx.f, {fx.X}));
    Expr e = pow(s, 2) + s;
    Evaluator<Q, TableLeaves<Q>> evaluator(fx.leaves);
    EXPECT_EQ(evaluator.evaluate(e), Q(9, 4) + Q(3, 2));
    EXPECT_EQ(fx.leaves.call_count, 1);
    // One subtraction for B, one addition for the sum: B is not evaluated twice.
    EXPECT_EQ(fx.leaves.additive_count, 2);

    // A second expression in the same pass reuses the call and B; an equal call built
    // separately is recognised too.
    Expr other = number(2) / (number(1) - call(fx.f, {variable(fx.x)}));
    EXPECT_EQ(evaluator.evaluate(other), Q(3));
    EXPECT_EQ(fx.leaves.call_count, 1);
    // Asking again for a root costs nothing.
    int before = fx.leaves.multiplicative_count;
    evaluator.evaluate(e);
    EXPECT_EQ(fx.leaves.multiplicative_count, before);

    // A new pass asks the leaves again.
    evaluator.clear();
    fx.leaves.calls = [](const Invocation &) { return Q(1, 2); };
    EXPECT_EQ(evaluator.evaluate(e), Q(4) + Q(2));
    EXPECT_EQ(fx.leaves.call_count, 2);
}

TEST(ExprEvaluate, ProductsDivideOnce) {
    Fixture fx;
    Expr a = call(fx.f, {fx.X});
    Expr b = call(fx.f, {pow(fx.X, 2)});
    Expr e = fx.X * fx.Y / (a * b * pow(fx.X + fx.Y, 2));
    Evaluator<Q, TableLeaves<Q>> evaluator(fx.leaves);
    EXPECT_EQ(evaluator.evaluate(e), Q(1, 2) * Q(-3) / (Q(1, 3) * Q(1, 4) * Q(25, 4)));
    // Numerator: 1 product; denominator: a square and 2 products; then one division.
    EXPECT_EQ(fx.leaves.multiplicative_count, 5);
}

// Only the required hooks, each counted.
struct MinimalLeaves {
    int multiplications = 0, divisions = 0, constants = 0;
    Q x_value;
    Q constant(const Rational &c) { return ++constants, Q(c); }
    Q variable(Symbol) { return x_value; }
    Q call(Symbol, const std::vector<Expr> &) { return Q(1); }
    Q add(Q a, const Q &b) { return a + b; }
    Q multiply(Q a, const Q &b) { return ++multiplications, a * b; }
    Q divide(Q a, const Q &b) { return ++divisions, a / b; }
};

TEST(ExprEvaluate, OptionalHooksAreComposed) {
    Expr x = variable(intern_symbol("tarnix_rust::x"));
    struct Case {
        Expr expr;
        Q value;
        int multiplications, divisions;
    };
    // x = 3. Powers by square and multiply; a scale multiplies by a constant; an inverse
    // divides 1; a difference scales by -1 and adds.
    Case cases[] = {
        {pow(x, 5), Q(243), 3, 0},
        {pow(x, 8), Q(6561), 3, 0},
        {pow(x, 2) / number(7), Q(9, 7), 2, 0},
        {pow(x, -2), Q(1, 9), 1, 1},
        {number(1) - x, Q(-2), 1, 0},
    };
    for (const auto &c : cases) {
        MinimalLeaves leaves;
        leaves.x_value = Q(3);
        Evaluator<Q, MinimalLeaves> evaluator(leaves);
        EXPECT_EQ(evaluator.evaluate(c.expr), c.value) << to_string(c.expr);
        EXPECT_EQ(leaves.multiplications, c.multiplications) << to_string(c.expr);
        EXPECT_EQ(leaves.divisions, c.divisions) << to_string(c.expr);
    }
}

}  // namespace
}  // namespace tarnix
