// Normalisation on construction, canonical order, structural equality and hashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "gf_test_support.h"
#include "math/expr.h"
#include "math/expr_evaluate.h"

namespace tarnix {
namespace {

using gf_testing::abort_text;

// Interned symbols, their variable expressions and the call F(x), shared by the tests.
struct Names {
    Symbol x = intern_symbol("tarnix_rust::x");
    Symbol y = intern_symbol("tarnix_rust::y");
    Symbol z = intern_symbol("tarnix_rust::z");
    Symbol f = intern_symbol("tarnix_rust::F");
    Expr X = variable(x), Y = variable(y), Z = variable(z);
    Expr fx() const { return call(f, {X}); }
};

// Checks the documented invariants of every node below e.
void expect_normal(const Expr &e) {
    SCOPED_TRACE(to_string(e));
    switch (e.kind()) {
    case ExprKind::Sum: {
        const auto &terms = e.operands();
        // A sum of one term would already have collapsed to that term.
        ASSERT_GE(terms.size(), 2u);
        for (std::size_t i = 0; i < terms.size(); ++i) {
            EXPECT_NE(terms[i].kind(), ExprKind::Sum);
            if (i > 0) {
                EXPECT_FALSE(terms[i].is_number()) << "the constant stands first";
                // Strict order means equal terms can never sit side by side, because they must
                // have been merged into one term with a coefficient.
                EXPECT_LT(compare(terms[i - 1], terms[i]), 0) << "terms sorted and distinct";
            }
            expect_normal(terms[i]);
        }
        break;
    }
    case ExprKind::Product: {
        const auto &factors = e.operands();
        // number() is the product's coefficient. A zero coefficient would have made the whole
        // product the number 0.
        EXPECT_FALSE(e.number().is_zero());
        // 1·x must collapse to x, but 2·x stays a product with a single factor.
        EXPECT_TRUE(factors.size() >= 2 || (!e.number().is_one() && factors.size() == 1));
        for (std::size_t i = 0; i < factors.size(); ++i) {
            EXPECT_NE(factors[i].kind(), ExprKind::Number);
            // Numbers fold into the coefficient, and nested products are flattened.
            EXPECT_NE(factors[i].kind(), ExprKind::Product);
            if (i > 0) {
                // The comparison is by base, so x and x^2 cannot both be factors. They must merge
                // into one power.
                EXPECT_LT(compare(factors[i - 1].base(), factors[i].base()), 0) << "bases distinct";
            }
            expect_normal(factors[i]);
        }
        break;
    }
    case ExprKind::Power:
        EXPECT_NE(e.exponent(), 0);
        EXPECT_NE(e.exponent(), 1);
        // A power of a number folds, a power of a power multiplies the exponents, and a power of a
        // product distributes, so only these bases remain.
        EXPECT_TRUE(e.base().kind() == ExprKind::Variable || e.base().kind() == ExprKind::Call ||
                    e.base().kind() == ExprKind::Sum);
        expect_normal(e.base());
        break;
    case ExprKind::Call:
        for (const auto &a : e.operands()) expect_normal(a);
        break;
    // Numbers and variables carry no invariant checked here.
    default: break;
    }
}

TEST(ExprNormalise, RulesOfConstruction) {
    Names n;
    const Expr &x = n.X, &y = n.Y, &z = n.Z;
    struct Case {
        const char *rule;
        Expr built;
        const char *expected;
    };
    // Note some cases here: sum({}) is 0 and product({}) is 1, so their sum prints "1". (x + 1)/(1
    // + x) cancels because the two sums are equal once sorted. "1^huge" folds without repeated
    // multiplication.
    Case cases[] = {
        {"0 + x = x", number(0) + x, "x"},
        {"0 * x = 0", number(0) * x, "0"},
        {"1 * x = x", number(1) * x, "x"},
        {"x^0 = 1", pow(x, 0), "1"},
        {"x^1 = x", pow(x, 1), "x"},
        {"numbers fold", number(2) + number(3) * number(4), "14"},
        {"rationals fold", number(1) / number(3) + number(1) / number(6), "1/2"},
        {"x + x = 2x", x + x, "2*x"},
        {"x - x = 0", x - x, "0"},
        {"x + 2x - 3x = 0", x + number(2) * x - number(3) * x, "0"},
        {"x * x = x^2", x * x, "x^2"},
        {"x / x = 1", x / x, "1"},
        {"x*y / x = y", x * y / x, "y"},
        {"nested sums flatten and merge", (x + y) + (x + z), "2*x + y + z"},
        {"nested products flatten and merge", (x * y) * (x * z), "x^2*y*z"},
        {"power of a power", pow(pow(x, 2), 3), "x^6"},
        {"power of a product distributes", pow(number(2) * x * y, 2), "4*x^2*y^2"},
        {"a sum is never expanded", number(2) * (x + y), "2*(x + y)"},
        {"a power of a sum is never expanded", pow(x + number(1), 2), "(1 + x)^2"},
        {"double negation", -(-x), "x"},
        {"coefficients of equal products merge", x * y + y * x * number(2), "3*x*y"},
        {"a rational power folds", pow(number(2) / number(3), -2), "9/4"},
        {"(-1)^odd", pow(number(-1), 7), "-1"},
        {"1^huge stays cheap", pow(number(1), 1L << 40), "1"},
        {"equal calls merge", n.fx() + n.fx(), "2*F(x)"},
        {"calls of different arguments do not", n.fx() + call(n.f, {pow(x, 2)}), "F(x) + F(x^2)"},
        {"quotient of sums cancels", (x + number(1)) / (number(1) + x), "1"},
        {"the empty sum and product", sum({}) + product({}), "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(to_string(c.built), c.expected);
        expect_normal(c.built);
    }
}

// A default Expr is the number 0.
TEST(ExprNormalise, KindsAfterNormalisation) {
    Names n;
    EXPECT_EQ((n.X - n.X).kind(), ExprKind::Number);
    EXPECT_EQ((n.X * n.X).kind(), ExprKind::Power);
    EXPECT_EQ((n.X * n.X).exponent(), 2);
    EXPECT_EQ((n.X / number(2)).kind(), ExprKind::Product);
    EXPECT_EQ((n.X / number(2)).number(), Rational(1, 2));
    EXPECT_EQ((n.X + n.Y).kind(), ExprKind::Sum);
    EXPECT_EQ(Expr().kind(), ExprKind::Number);
    EXPECT_TRUE(Expr().is_zero());
    EXPECT_TRUE(number(1).is_one());
}

TEST(ExprNormalise, OrderOfTermsAndFactorsDoesNotMatter) {
    Names n;
    // Numbers, powers with negative exponents, sums, calls and products are mixed so that both
    // merging and cancellation happen under every shuffle.
    std::vector<Expr> parts = {n.X,           pow(n.Y, 2),           n.fx(),       number(3),
                               n.Z + n.X,     call(n.f, {pow(n.X, 2)}), n.X * n.Y,   pow(n.X, -1),
                               number(-1), n.Y / number(5)};
    Expr reference_sum = sum(parts);
    Expr reference_product = product(parts);
    std::mt19937 random(12345);
    for (int round = 0; round < 50; ++round) {
        std::shuffle(parts.begin(), parts.end(), random);
        Expr s = sum(parts);
        Expr p = product(parts);
        EXPECT_EQ(s, reference_sum);
        // Equal expressions must hash equally, whatever order they were built in.
        EXPECT_EQ(s.hash(), reference_sum.hash());
        EXPECT_EQ(p, reference_product);
        EXPECT_EQ(p.hash(), reference_product.hash());
        // Built one binary operation at a time, the result is the same too.
        Expr folded = number(0);
        for (const auto &part : parts) folded = folded + part;
        EXPECT_EQ(folded, reference_sum);
        EXPECT_EQ(to_string(folded), to_string(reference_sum));
    }
}

TEST(ExprNormalise, StructuralEqualityAndCanonicalOrder) {
    Names n;
    Expr a = n.X * n.fx() + number(1);
    Expr b = number(1) + n.fx() * n.X;  // built separately
    // The two are separate nodes, so identity() differs, yet structural equality holds.
    EXPECT_NE(a.identity(), b.identity());
    EXPECT_EQ(a, b);
    EXPECT_EQ(compare(a, b), 0);
    EXPECT_NE(a, a + n.Y);
    EXPECT_NE(n.X, n.Y);
    EXPECT_NE(number(1) / number(2), number(1) / number(3));

    // A strict order: numbers first, then factor by factor, each by base and then exponent.
    std::vector<Expr> ascending = {number(-2), number(Rational(1, 2)), number(3), n.X, n.X * n.Y,
                                   pow(n.X, 2), n.Y, n.fx(), call(n.f, {pow(n.X, 2)}), n.X + number(1)};
    // Every ordered pair is compared, including each element with itself, so this checks a strict
    // total order that agrees with the list.
    for (std::size_t i = 0; i < ascending.size(); ++i)
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            int expected = (i < j) ? -1 : (i > j) ? 1 : 0;
            EXPECT_EQ(compare(ascending[i], ascending[j]), expected)
                << to_string(ascending[i]) << " vs " << to_string(ascending[j]);
        }
}

TEST(ExprNormalise, SymbolsOrderByNameNotByCreation) {
    // Made in reverse alphabetical order, printed in alphabetical order.
    Expr late = variable(intern_symbol("tarnix_rust::order_b"));
    Expr early = variable(intern_symbol("tarnix_rust::order_a"));
    EXPECT_EQ(to_string(late + early), "order_a + order_b");
    EXPECT_EQ(to_string(late * early), "order_a*order_b");
}

TEST(ExprNormalise, Failures) {
    Names n;
    struct Case {
        const char *what;
        std::function<void()> build;
        const char *text;
    };
    Case cases[] = {
        {"1/0", [] { number(1) / number(0); }, "Division by zero"},
        {"0^-1", [] { pow(number(0), -1); }, "Division by zero"},
        {"1/(x - x)", [&] { number(1) / (n.X - n.X); }, "Division by zero"},
        {"exponent overflow", [&] { pow(pow(n.X, 1L << 40), 1L << 40); }, "Exponent overflow"},
        {"exponent overflow in a product", [&] { pow(n.X, 1L << 62) * pow(n.X, 1L << 62); }, "Exponent overflow"},
        {"a power of a number that cannot be held", [] { pow(number(2), 1L << 40); }, "Number too large"},
    };
    for (const auto &c : cases) EXPECT_EQ(abort_text(c.build), c.text) << c.what;
    // Folding stays exact for big but reasonable numbers.
    EXPECT_EQ(to_string(pow(number(2), 100)), "1267650600228229401496703205376");
}

// Random expressions built by the normalising operations, each paired with its value computed
// directly on rationals at the same point: normalisation must preserve the value, and every
// result must satisfy the node invariants.
struct Built {
    // The normalised expression together with its value, computed separately on rationals.
    Expr expr;
    Rational value;
};

class RandomExpressions {
public:
    // These fixed values for x, y and z are shared by make and evaluate.
    explicit RandomExpressions(unsigned seed) : random_(seed) {
        values_[names_.x] = Rational(2, 3);
        values_[names_.y] = Rational(-5, 2);
        values_[names_.z] = Rational(7);
    }

    Built make(int depth) {
        // At depth 0 or below only the leaves (choices 0 to 2) are drawn, which ends the
        // recursion. Otherwise each of the nine choices is equally likely, and choice 8 is
        // division or power.
        int choice = pick(depth <= 0 ? 3 : 9);
        switch (choice) {
        case 0: {
            // The numbers range over -3..3, zero included.
            long v = pick(7) - 3;
            return {number(v), Rational(v)};
        }
        case 1: {
            // x comes with probability 1/3, then y or z with 1/3 each.
            Symbol s = pick(3) == 0 ? names_.x : pick(2) ? names_.y : names_.z;
            return {variable(s), values_[s]};
        }
        case 2: {
            int k = 1 + pick(2);
            // k is 1 or 2, and the value of F(x^k) is 3 + k/5. evaluate uses the same formula
            // through the invocation's exponent.
            return {call(names_.f, {pow(names_.X, k)}), call_value(k)};
        }
        case 3: case 4: {
            Built a = make(depth - 1), b = make(depth - 1);
            return {a.expr + b.expr, a.value + b.value};
        }
        case 5: {
            Built a = make(depth - 1), b = make(depth - 1);
            return {a.expr - b.expr, a.value - b.value};
        }
        case 6: case 7: {
            Built a = make(depth - 1), b = make(depth - 1);
            return {a.expr * b.expr, a.value * b.value};
        }
        default: {
            Built a = make(depth - 1), b = make(depth - 1);
            if (pick(2)) {
                // A divisor of zero value would abort with "Division by zero", so the left operand
                // is returned instead.
                if (b.value.is_zero()) return a;
                return {a.expr / b.expr, a.value / b.value};
            }
            long e = pick(6) - 2;
            if (a.value.is_zero() && e < 0) return a;
            return {pow(a.expr, e), gf_testing::power(a.value, e)};
        }
        }
    }

    Rational evaluate(const Expr &e) {
        gf_testing::TableLeaves<Rational> leaves;
        leaves.variables = values_;
        leaves.calls = [&](const Invocation &i) { return call_value(i.exponent); };
        Evaluator<Rational, gf_testing::TableLeaves<Rational>> evaluator(leaves);
        return evaluator.evaluate(e);
    }

private:
    // A fresh distribution is made on each call, but it draws from the one seeded engine, so the
    // sequence of expressions is fixed by the seed.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    Rational call_value(int k) { return Rational(3) + Rational(k, 5); }

    Names names_;
    std::mt19937 random_;
    std::unordered_map<Symbol, Rational> values_;
};

TEST(ExprNormalise, RandomExpressionsKeepTheirValue) {
    RandomExpressions generator(2024);
    for (int round = 0; round < 400; ++round) {
        Built b = generator.make(5);
        SCOPED_TRACE(to_string(b.expr));
        expect_normal(b.expr);
        // The value computed directly during building must equal the evaluator's value of the
        // normalised form.
        EXPECT_EQ(generator.evaluate(b.expr), b.value);
    }
}

}  // namespace
}  // namespace tarnix
