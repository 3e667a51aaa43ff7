// Walks and rewrites: visiting every call, replacing calls and variables, power substitution,
// and the conversion of polynomials into expressions.
#include <gtest/gtest.h>

#include "gf_test_support.h"
#include "math/expr.h"
#include "math/expr_evaluate.h"
#include "math/expr_manipulation.h"
#include "math/expr_polynomial.h"
#include "math/expr_walk.h"

namespace tarnix {
namespace {


// The interned symbols x and y serve as variables and A and B as function symbols, with X and Y as
// the matching variable expressions. Each test builds its own instance.
struct Names {
    Symbol x = intern_symbol("tarnix_rust::x"), y = intern_symbol("tarnix_rust::y");
    Symbol a = intern_symbol("tarnix_rust::A"), b = intern_symbol("tarnix_rust::B");
    Expr X = variable(x), Y = variable(y);
};

TEST(ExprWalk, VisitsEveryCallInPrintingOrder) {
    Names n;
    Expr inner = call(n.a, {n.X});
    Expr shared = call(n.b, {n.X, n.Y});
    struct Case {
        Expr expr;
        std::vector<std::string> visits;
    };
    Case cases[] = {
        {n.X + n.Y, {}},
        {inner + shared, {"A(x)", "B(x, y)"}},
        // Every occurrence of a shared call, and calls inside arguments after their call.
        {shared * (number(1) + shared + inner), {"B(x, y)", "A(x)", "B(x, y)"}},
        {call(n.b, {inner, n.Y}), {"B(A(x), y)", "A(x)"}},
        {call(n.a, {}), {"A()"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> visits;
        // The callback is handed each call node. The expected lists show an outer call before the
        // calls inside its arguments, and a call that occurs twice is reported twice.
        for_each_call(c.expr, [&](const Expr &e) { visits.push_back(to_string(e)); });
        EXPECT_EQ(visits, c.visits) << to_string(c.expr);
    }
}

TEST(ExprWalk, ReplaceCallsRewritesEveryCallOnce) {
    Names n;
    Expr ax = call(n.a, {n.X});
    // The replacement contains the call again: it is not visited, so the rewrite terminates.
    Expr once = replace_calls(ax + number(1), [&](const Expr &c) { return call(n.a, {c}); });
    EXPECT_EQ(to_string(once), "1 + A(A(x))");

    // Arguments of a replaced call are not visited either.
    int visits = 0;
    Expr nested = call(n.b, {ax});
    // The callback runs twice, once for B(A(x)) and once for the outer A(x). The A(x) inside B is
    // never reached because B is replaced whole. Both calls become y, and the product y*y
    // normalises to y^2.
    Expr replaced = replace_calls(nested * ax, [&](const Expr &) { ++visits; return n.Y; });
    EXPECT_EQ(visits, 2);
    EXPECT_EQ(to_string(replaced), "y^2");

    // Unchanged expressions keep their nodes; results are normalised.
    Expr plain = n.X + n.Y;
    // identity() compares nodes, not values, so an identity rewrite must hand back the very same
    // node rather than a rebuilt equal copy.
    EXPECT_EQ(replace_calls(plain, [](const Expr &c) { return c; }).identity(), plain.identity());
    // A(x) - B(x) with both calls replaced by x gives x - x, which normalisation reduces to 0.
    EXPECT_EQ(to_string(replace_calls(ax - call(n.b, {n.X}), [&](const Expr &) { return n.X; })), "0");
}

TEST(ExprWalk, SharedNodesAreRewrittenOnce) {
    Names n;
    Expr shared = call(n.a, {n.X}) + number(1);
    Expr e = pow(shared, 2) * n.Y + shared;
    int visits = 0;
    // The sum `shared` is one node used twice in e. A single callback call shows that the node's
    // rewrite is reused for its second occurrence.
    Expr r = replace_calls(e, [&](const Expr &) { ++visits; return n.X; });
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(to_string(r), "1 + x + y*(1 + x)^2");
}

TEST(ExprWalk, SubstitutePowers) {
    Names n;
    Expr bxy = call(n.b, {n.X, n.Y});
    struct Case {
        Expr expr;
        std::uint16_t k;
        const char *text;
    };
    Case cases[] = {
        {bxy, 2, "B(x^2, y^2)"},
        {pow(n.X, 2), 3, "x^6"},
        {call(n.b, {n.X}) * n.X, 3, "x^3*B(x^3)"},
        {bxy * n.X, 2, "x^2*B(x^2, y^2)"},
        {bxy + n.X, 1, "x + B(x, y)"},
        {call(n.b, {n.X}) + n.X + number(2), 0, "3 + B(1)"},
        {call(n.b, {pow(n.X, 2)}), 3, "B(x^6)"},
        {number(1) / (number(1) - n.X), 4, "1/(1 - x^4)"},
    };
    // substitute_powers(e, k) replaces every variable v by v^k, including inside call arguments
    // and existing powers, so x^2 with k = 3 gives x^6. With k = 0 each variable becomes 1, so
    // B(x) + x + 2 gives B(1) + 3. With k = 1 the expression is unchanged.
    for (const auto &c : cases) EXPECT_EQ(to_string(substitute_powers(c.expr, c.k)), c.text);
}

TEST(ExprWalk, PolynomialsBecomeExpressions) {
    Names n;
    IntegerPolynomial p;
    p.variables = {make_variable("x"), make_variable("y")};
    // term(ex, ey, c) stands for c*x^ex*y^ey, with the exponents in the order of p.variables.
    auto term = [](std::uint16_t ex, std::uint16_t ey, long c) { return PolynomialTerm{{ex, ey}, Integer(c)}; };
    p.terms.push_back(term(0, 0, -1));
    p.terms.push_back(term(0, 1, 1));
    p.terms.push_back(term(2, 1, 3));
    Expr e = expr_from_polynomial(p);
    EXPECT_EQ(to_string(e), "-1 + 3*x^2*y + y");

    // The same value as the polynomial at a point.
    gf_testing::TableLeaves<Rational> leaves;
    leaves.variables = {{n.x, Rational(2, 3)}, {n.y, Rational(-5)}};
    Evaluator<Rational, gf_testing::TableLeaves<Rational>> evaluator(leaves);
    // The leaves table is keyed by the Names symbols, so the variables made by
    // expr_from_polynomial must carry those symbols. At x = 2/3, y = -5 the value is -1 - 5 +
    // 3*(4/9)*(-5) = -6 - 20/3 = -38/3.
    EXPECT_EQ(evaluator.evaluate(e), Rational(-1) + Rational(-5) + Rational(3) * Rational(4, 9) * Rational(-5));

    IntegerPolynomial zero;
    zero.variables = p.variables;
    // A polynomial with no terms becomes the zero expression.
    EXPECT_TRUE(expr_from_polynomial(zero).is_zero());
    Integer big;
    ASSERT_TRUE(big.set_decimal("-123456789012345678901234567890"));
    IntegerPolynomial constant;
    constant.variables = p.variables;
    constant.terms.push_back(PolynomialTerm{{0, 0}, big});
    // A coefficient far beyond 64 bits survives the conversion digit for digit.
    EXPECT_EQ(to_string(expr_from_polynomial(constant)), "-123456789012345678901234567890");
}

}  // namespace
}  // namespace tarnix
