// Inverses made unknowns: which equations are rewritten, the rewritten system, and the
// derivatives it is solved with.
#include <gtest/gtest.h>

#include "enumeration/inverse_unknowns.h"
#include "math/expr.h"
#include "symbol/symbol.h"

namespace tarnix {
namespace {

struct Fixture {
    Variable z = make_variable("z");
    Symbol t = make_class_symbol("T").symbol;
    Symbol s = make_class_symbol("S").symbol;
    Expr zv = variable(z);
    Expr T = call(t, {zv});
    Expr S = call(s, {zv});
    Expr one = number(1);
};

TEST(InverseUnknowns, DerivativesFollowTheSumProductAndPowerRules) {
    Fixture f;
    const std::unordered_set<Symbol> unknowns{f.t, f.s};
    const Expr T2 = call(f.t, {pow(f.zv, 2)});  // T(z^2): a constant for the derivative
    struct Case {
        Expr e;
        Expr by_t;
    };
    const Case cases[] = {
        {f.zv * f.T * f.T, number(2) * f.zv * f.T},
        {pow(f.one - f.T, -2), number(2) * pow(f.one - f.T, -3)},
        {f.T * f.S + f.zv, f.S},
        {f.T * T2, T2},
        {T2 + f.S, number(0)},
        {polya(PolyaForm{&multiset_operator(), 0, std::nullopt}, f.zv), number(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(to_string(c.e));
        auto d = derivative_by_call(c.e, f.t, unknowns);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(*d, c.by_t) << to_string(*d);
    }
    // A Polya node over an unknown has no derivative here.
    EXPECT_FALSE(derivative_by_call(polya(PolyaForm{&multiset_operator(), 0, std::nullopt}, f.T), f.t, unknowns));
}

TEST(InverseUnknowns, PlaneTreesBecomeAPolynomialSystem) {
    Fixture f;
    auto system = with_inverse_unknowns({f.zv * pow(f.one - f.T, -1)}, {f.t}, {f.zv}, {f.t});
    ASSERT_TRUE(system.has_value());
    ASSERT_EQ(system->inverse_symbols.size(), 1u);
    const Expr U = call(system->inverse_symbols[0], {f.zv});
    EXPECT_EQ(system->member_equations[0], f.zv * U);
    EXPECT_EQ(system->inverse_equations[0], f.one + f.T * U);
    // d(zU)/dT = 0, d(zU)/dU = z; d(1 + TU)/dT = U, d(1 + TU)/dU = T.
    EXPECT_EQ(system->jacobian, (ExprMatrix{{number(0), f.zv}, {U, f.T}}));
}

TEST(InverseUnknowns, OnlyInversesOfTheUnknownsAndNoPolyaOverThem) {
    Fixture f;
    const Expr mset_of_t = polya(PolyaForm{&multiset_operator(), 0, std::nullopt}, f.T);
    // A base without unknowns stays: nothing to rewrite.
    EXPECT_FALSE(with_inverse_unknowns({f.zv * pow(f.one - f.zv, -1) * f.T}, {f.t}, {f.zv}, {f.t}).has_value());
    // Multisets of the unknowns keep the equations as they are.
    EXPECT_FALSE(with_inverse_unknowns({f.zv * mset_of_t * pow(f.one - f.T, -1)}, {f.t}, {f.zv}, {f.t}).has_value());
    // One unknown per base, shared by its powers; a new symbol avoids the taken ones.
    auto system = with_inverse_unknowns({f.zv * pow(f.one - f.T, -2) + f.zv * pow(f.one - f.T, -1)}, {f.t}, {f.zv},
                                        {f.t});
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(system->inverse_symbols.size(), 1u);
    EXPECT_NE(system->inverse_symbols[0], f.t);
}

}  // namespace
}  // namespace tarnix
