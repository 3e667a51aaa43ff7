// Invocations of classes in expressions and definitions, and the substitutions of class GF calls.
#include <gtest/gtest.h>

#include <algorithm>

#include "gf/class_gf.h"
#include "gf/invocation.h"
#include "gf_test_support.h"
#include "math/expr_manipulation.h"
#include "spec/spec_context.h"

namespace tarnix {
namespace {

using gf_testing::abort_text;
using gf_testing::Trees;
using gf_testing::variables_of;
using C = Constraint;

// Sorted texts of a set, for comparison.
std::vector<std::string> texts(const InvocationSet &set) {
    // Sorting removes any dependence on the set's iteration order, so results compare as plain
    // lists.
    std::vector<std::string> list;
    for (const auto &i : set) list.push_back(to_string(i));
    std::sort(list.begin(), list.end());
    return list;
}

struct Names {
    Symbol x = intern_symbol("tarnix_rust::x"), y = intern_symbol("tarnix_rust::y");
    Symbol b = intern_symbol("tarnix_rust::B");
    Expr X = variable(x), Y = variable(y);
    // B(args) is shorthand for a call of the symbol B on the given arguments.
    Expr B(std::vector<Expr> args) const { return call(b, std::move(args)); }
};

TEST(Invocation, EqualityAndHash) {
    ClassSymbol a = make_class_symbol("A");
    // make_class_symbol("A") called twice yields equal class symbols, so of the three elements
    // only two are distinct.
    InvocationSet set{{a, 1}, {a, 2}, {make_class_symbol("A"), 1}};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ((Invocation{a, 2}), (Invocation{make_class_symbol("A"), 2}));
    EXPECT_NE((Invocation{a, 2}), (Invocation{a, 3}));
    // Key and symbol both count: a class symbol with another key but the same symbol differs.
    EXPECT_NE((Invocation{ClassSymbol{"other", a.symbol}, 1}), (Invocation{a, 1}));
    // An invocation prints as its class key, followed by ^ and the exponent.
    EXPECT_EQ(to_string(Invocation{a, 3}), "A^3");
}

TEST(Invocation, VariableExponent) {
    Names n;
    struct Good {
        Expr argument;
        Symbol symbol;
        std::uint16_t exponent;
    };
    Good good[] = {
        {n.X, n.x, 1},
        {pow(n.X, 3), n.x, 3},
        {pow(n.Y, 65535), n.y, 65535},
        {pow(n.B({n.X}), 2), n.b, 2},  // a call's base carries its function's symbol
    };
    for (const auto &g : good) {
        // variable_exponent accepts an argument of the form v or v^k and returns the symbol of v
        // together with k. For a call base, the symbol is the function's.
        VariableExponent ve = variable_exponent(g.argument);
        EXPECT_EQ(ve.symbol, g.symbol) << to_string(g.argument);
        EXPECT_EQ(ve.exponent, g.exponent) << to_string(g.argument);
    }
    // Exponents must fit an unsigned 16-bit value (0 to 65535), so 65536 and -1 both fail with
    // this error-value text.
    std::string out_of_range = error_value_abort_text("integer out of range for an unsigned 16-bit exponent");
    struct Bad {
        Expr argument;
        std::string text;
    };
    Bad bad[] = {
        {number(3), "Unexpected atom type in arguments."},
        {n.X + n.Y, "Unexpected atom type in arguments."},
        {n.B({n.X}), "Unexpected atom type in arguments."},
        {pow(n.X + n.Y, 2), ""},
        {pow(n.X, 65536), out_of_range},
        {pow(n.X, -1), out_of_range},
    };
    // abort_text runs the lambda and returns the message of the abort it raises, so each bad
    // argument is checked against its exact text.
    for (const auto &b : bad) EXPECT_EQ(abort_text([&] { variable_exponent(b.argument); }), b.text) << to_string(b.argument);
}

TEST(Invocation, ExponentMap) {
    Names n;
    // The exponents need not agree across variables; each variable keeps its own.
    ExponentMap mismatched = exponent_map({pow(n.X, 2), pow(n.Y, 3)});
    EXPECT_EQ(mismatched, (ExponentMap{{n.x, 2}, {n.y, 3}}));
    // A variable met twice keeps the later exponent.
    EXPECT_EQ(exponent_map({n.X, pow(n.X, 4)}), (ExponentMap{{n.x, 4}}));
    EXPECT_EQ(exponent_map({n.Y}), (ExponentMap{{n.y, 1}}));
    EXPECT_TRUE(exponent_map({}).empty());
    // One constant argument aborts the whole map, even after a valid variable.
    EXPECT_EQ(abort_text([&] { exponent_map({n.X, number(1)}); }), "Unexpected atom type in arguments.");
}

TEST(Invocation, CollectInvocations) {
    Names n;
    struct Case {
        Expr expr;
        std::vector<std::string> invocations;
    };
    Case cases[] = {
        {n.X + number(1), {}},
        {n.B({n.X, n.Y}), {"B"}},
        {n.B({pow(n.X, 2), pow(n.Y, 2)}), {"B^2"}},
        {n.B({n.X}), {"B"}},
        {n.B({pow(n.X, 3)}), {"B^3"}},
        {n.B({n.X}) + n.B({pow(n.X, 2)}), {"B", "B^2"}},
        {n.B({n.X}) * n.Y + n.B({n.X}) / (number(1) - n.B({n.X})), {"B"}},
        {n.B({}), {"B"}},  // no variables: the plain class
        {pow(n.B({pow(n.X, 2)}), 2) / number(2) + call(intern_symbol("tarnix_rust::A"), {n.X}), {"A", "B^2"}},
    };
    // collect_invocations records each distinct (class, exponent) pair, taking the exponent shared
    // by the call's arguments. B(x) used three times counts once, and a call with no arguments is
    // the plain class with exponent 1.
    for (const auto &c : cases) EXPECT_EQ(texts(collect_invocations(c.expr)), c.invocations) << to_string(c.expr);

    // The class of a call: its printed name is the key, the symbol itself the algebra symbol.
    Invocation i = invocation_of_call(n.B({pow(n.X, 5), pow(n.Y, 5)}));
    EXPECT_EQ(i.class_symbol, make_class_symbol("B"));
    EXPECT_EQ(i.exponent, 5);

    struct Bad {
        Expr expr;
        std::string text;
    };
    Bad bad[] = {
        {n.B({pow(n.X, 2), pow(n.Y, 3)}),
         "not yet implemented: Did not expect mismatched exponents in class GF call."},
        {n.B({n.X, pow(n.Y, 2)}), "not yet implemented: Did not expect mismatched exponents in class GF call."},
        {n.B({number(1)}), "Unexpected match_args type: 1"},
        {n.B({n.X + number(1)}), "Unexpected match_args type: 1 + x"},
        {n.B({number(1), number(1)}), "Unexpected atom type in arguments."},
        {n.B({pow(n.X, 70000)}), error_value_abort_text("integer out of range for an unsigned 16-bit exponent")},
    };
    // Unequal exponents across arguments abort, unlike in exponent_map. A single argument that is
    // a constant or a sum aborts with its own text after "Unexpected match_args type:", while two
    // constants fail the atom check instead.
    for (const auto &b : bad) EXPECT_EQ(abort_text([&] { collect_invocations(b.expr); }), b.text) << to_string(b.expr);
}

TEST(Invocation, ClassAndContextInvocations) {
    Trees t{variables_of({"z"})};
    struct Case {
        SpecNode node;
        std::vector<std::string> invocations;
    };
    Case cases[] = {
        {t.ref("A"), {"A"}},
        {Trees::sum_of(t.ref("A"), t.ref("A")), {"A"}},
        {t.var_atom(0), {}},
        {SpecNode(EmptyNode{}), {}},
        {SpecNode(StarNode{make_class_symbol("A")}), {}},
        {SpecNode(IndirectNode{t.ref("B")}), {"B"}},
        {Trees::mset(t.ref("A"), C::exact(2)), {"A", "A^2"}},
        {Trees::cyc(t.ref("A"), C::range(1, 4)), {"A", "A^2", "A^3", "A^4"}},
        {Trees::prod(t.ref("A"), Trees::diag(t.ref("B"), C::exact(3))), {"A", "B^3"}},
        {Trees::minus(t.ref("A"), Trees::seq(t.ref("B"), C::at_least(2))), {"A", "B"}},
        // An atom-only child has no invocation even inside a multiset.
        {Trees::mset(t.var_atom(0), C::exact(3)), {}},
    };
    // The constraint decides the powers: a multiset of exactly 2 needs A and A^2, a cycle of 1 to
    // 4 needs A up to A^4, and an exact diagonal of 3 needs only B^3. A sequence of at least 2
    // needs only B, a star needs nothing, and a sum of two equal references yields A once.
    for (const auto &c : cases) EXPECT_EQ(texts(class_invocations(c.node)), c.invocations) << to_string(c.node);

    // A Polya node needs its operand's calls at the variables themselves (its powers are its own).
    EXPECT_EQ(texts(class_invocations(Trees::cyc(t.ref("A"), C::none()))), std::vector<std::string>{"A"});
    // Forms without expression fail here with class_gf's message.
    SpecNode empty_cycle = Trees::cyc(t.ref("A"), C::exact(0));
    // A cycle of exactly 0 components has no expression and aborts.
    EXPECT_EQ(abort_text([&] { class_invocations(empty_cycle); }), "Cycle constructor does not support 0");
    SpecNode zero = Trees::diag(t.ref("A"), C::exact(0));
    // A diagonal of exactly 0 aborts on its argument, which is the constant 1.
    EXPECT_EQ(abort_text([&] { class_invocations(zero); }), "Unexpected match_args type: 1");

    SpecContext context;
    context.add_variable(t.variables[0]);
    for (auto key : {"A", "B", "C"}) context.add_class_symbol(make_class_symbol(key));
    context.add_class(make_class_symbol("A"), Trees::sum_of(t.var_atom(0), Trees::mset(t.ref("B"), C::exact(2))));
    context.add_class(make_class_symbol("B"), Trees::prod(t.ref("A"), Trees::diag(t.ref("A"), C::exact(3))));
    context.add_class(make_class_symbol("C"), t.atom("c", {2}));
    // The result is the union over all defined classes. A's multiset of B gives B and B^2, B's
    // product gives A and A^3 from the diagonal, and C's atom adds nothing.
    EXPECT_EQ(texts(context_invocations(context)), (std::vector<std::string>{"A", "A^3", "B", "B^2"}));
    EXPECT_TRUE(context_invocations(SpecContext()).empty());
}

TEST(Invocation, SubstituteInvocations) {
    Names n;
    Expr one_x_x2 = number(1) + n.X + pow(n.X, 2);
    std::unordered_map<Symbol, Expr> classes = {{n.b, one_x_x2}};
    struct Case {
        Expr expr;
        const char *text;
    };
    Case cases[] = {
        {n.B({pow(n.X, 2)}), "1 + x^2 + x^4"},
        {n.B({n.X}) * n.Y, "y*(1 + x + x^2)"},
        {n.X + n.Y, "x + y"},
        {n.B({n.X}) - n.B({pow(n.X, 3)}), "1 + x + x^2 - (1 + x^3 + x^6)"},
        {pow(n.B({pow(n.X, 2)}), 2) / number(2), "(1 + x^2 + x^4)^2/2"},
    };
    // A call B(x^k) is replaced by B's expression with x mapped to x^k, so B(x^2) gives 1 + x^2 +
    // x^4. Calls inside sums, products and powers are replaced the same way.
    for (const auto &c : cases) EXPECT_EQ(to_string(substitute_invocations(c.expr, classes)), c.text);

    // With all exponents 1 the class expression is inserted as it is, even with variables that
    // the call does not have.
    std::unordered_map<Symbol, Expr> in_y = {{n.b, n.Y + number(1)}};
    // identity() equality shows the stored node itself is returned, with no copy and no
    // substitution.
    EXPECT_EQ(substitute_invocations(n.B({n.X}), in_y).identity(), in_y.at(n.b).identity());
    // Here the exponent 2 forces a substitution, but y, which occurs in B's expression, has no
    // exponent from the call, so it aborts. A class missing from the map aborts with the same
    // text.
    EXPECT_EQ(abort_text([&] { substitute_invocations(n.B({pow(n.X, 2)}), in_y); }), kMissingValueAbortText);
    EXPECT_EQ(abort_text([&] { substitute_invocations(n.B({n.X}), {}); }), kMissingValueAbortText);

    // Only the variables matter, not their positions.
    std::unordered_map<Symbol, Expr> two = {{n.b, n.X + number(2) * n.Y}};
    // Exponents are found by variable symbol, not by argument position. Unequal exponents such as
    // 2 for y and 3 for x are accepted here.
    EXPECT_EQ(to_string(substitute_invocations(n.B({pow(n.Y, 2), pow(n.X, 2)}), two)), "x^2 + 2*y^2");
    EXPECT_EQ(to_string(substitute_invocations(n.B({pow(n.Y, 2), pow(n.X, 3)}), two)), "x^3 + 2*y^2");

    // One pass: a class expression that itself calls the class is not rewritten again.
    std::unordered_map<Symbol, Expr> recursive = {{n.b, n.B({n.X}) + number(1)}};
    // B(x^2) becomes B(x) + 1 with x mapped to x^2, and the new B(x^2) is left as it is.
    EXPECT_EQ(to_string(substitute_invocations(n.B({pow(n.X, 2)}), recursive)), "1 + B(x^2)");
    EXPECT_EQ(abort_text([&] { substitute_invocations(n.B({number(1)}), classes); }),
              "Unexpected atom type in arguments.");
}

TEST(Invocation, SubstituteRationalInvocations) {
    Names n;
    Variable vx = make_variable("x");
    auto polynomial = [&](std::vector<std::pair<std::uint16_t, long>> terms) {
        IntegerPolynomial p;
        p.variables = {vx};
        for (auto [e, c] : terms) p.terms.push_back(PolynomialTerm{{e}, Integer(c)});
        return p;
    };
    // B = 1/(1 - x).
    std::unordered_map<Symbol, RationalPolynomial> classes = {
        {n.b, RationalPolynomial{polynomial({{0, 1}}), polynomial({{0, 1}, {1, -1}})}}};
    // The rational form substitutes x^k into both numerator and denominator, so 1/(1 - x) at
    // exponent 2 gives 1/(1 - x^2).
    EXPECT_EQ(to_string(substitute_invocations_rational(n.B({pow(n.X, 2)}), classes)), "1/(1 - x^2)");
    EXPECT_EQ(to_string(substitute_invocations_rational(n.X * n.B({n.X}), classes)), "x/(1 - x)");
    EXPECT_EQ(abort_text([&] { substitute_invocations_rational(n.B({n.X}), {}); }), kMissingValueAbortText);
    std::unordered_map<Symbol, RationalPolynomial> by_zero = {
        {n.b, RationalPolynomial{polynomial({{0, 1}}), polynomial({})}}};
    // A denominator polynomial with no terms is zero, so the substitution aborts with the
    // division-by-zero message.
    EXPECT_EQ(abort_text([&] { substitute_invocations_rational(n.B({n.X}), by_zero); }), "Division by zero");
}

}  // namespace
}  // namespace tarnix
