// Printing of expressions in the usual mathematical form.
#include <gtest/gtest.h>

#include <sstream>

#include "math/expr.h"

namespace tarnix {
namespace {

// Each case builds an expression with the library's operators and compares its printed text. The
// expected strings show the rules: a sum is printed in a fixed order with constants first, not in
// input order, so y - x prints as "-x + y". A negative leading coefficient becomes a leading
// minus, negative powers move into a denominator, and only sums used as factors, bases or
// denominators get parentheses.
TEST(ExprPrint, UsualMathematicalForm) {
    Expr z = variable(intern_symbol("tarnix_rust::z"));
    Expr u = variable(intern_symbol("tarnix_rust::u"));
    Expr x = variable(intern_symbol("tarnix_rust::x"));
    Expr y = variable(intern_symbol("tarnix_rust::y"));
    // T is a function symbol rather than a variable, so call(t, ...) builds T(z) and T(z^2), and
    // the cases reuse those nodes.
    Symbol t = intern_symbol("tarnix_rust::T");
    Expr tz = call(t, {z});
    Expr tz2 = call(t, {pow(z, 2)});
    struct Case {
        Expr expr;
        const char *text;
    };
    Case cases[] = {
        // The two-cycle index of T over z, and the plane-tree equation.
        {pow(tz, 2) / number(2) + tz2 / number(2), "T(z)^2/2 + T(z^2)/2"},
        {z / (number(1) - tz), "z/(1 - T(z))"},
        {number(1) / (number(1) - tz), "1/(1 - T(z))"},
        {pow(tz, 3) / number(3) + call(t, {pow(z, 3)}) * number(2) / number(3), "T(z)^3/3 + 2*T(z^3)/3"},
        {call(t, {z, u}), "T(z, u)"},
        {call(t, {pow(z, 2), pow(u, 2)}) * pow(z, 2), "z^2*T(z^2, u^2)"},
        {call(t, {}), "T()"},
        {number(0), "0"},
        {number(-3), "-3"},
        {number(Rational(-1, 2)), "-1/2"},
        {-x, "-x"},
        {-x * y / number(2), "-x*y/2"},
        {x - y, "x - y"},
        {y - x, "-x + y"},
        {number(1) + z + pow(z, 2), "1 + z + z^2"},
        {number(2) - z, "2 - z"},
        {pow(x, -1), "1/x"},
        {number(3) / pow(x, 2), "3/x^2"},
        {-number(1) / x, "-1/x"},
        {x / (y * z), "x/(y*z)"},
        {x / (number(2) * y), "x/(2*y)"},
        {number(2) * (number(1) + x), "2*(1 + x)"},
        {(number(1) + x) / number(2), "(1 + x)/2"},
        {pow(number(1) + x, 2), "(1 + x)^2"},
        {pow(number(1) + x, -2) * y, "y/(1 + x)^2"},
        {number(1) - x / (number(1) - x), "1 - x/(1 - x)"},
        {call(t, {z + number(1)}), "T(1 + z)"},
    };
    // EXPECT_EQ does not stop the loop, so every mismatching case is reported in one run.
    for (const auto &c : cases) EXPECT_EQ(to_string(c.expr), c.text);
}

TEST(ExprPrint, NamesAndStreams) {
    // Symbols outside the module's namespace keep their full name; module symbols print bare.
    Expr outside = variable(intern_symbol("other::w"));
    Expr builtin = call(intern_symbol("exp"), {outside});
    EXPECT_EQ(to_string(builtin), "exp(other::w)");
    std::ostringstream stream;
    // Streaming an Expr gives the same normalised text as to_string, with the constant 1 placed
    // before the call.
    stream << builtin + number(1);
    EXPECT_EQ(stream.str(), "1 + exp(other::w)");
}

}  // namespace
}  // namespace tarnix
