/*
 * Rewrites expressions by substitution. Powers go through replace_variables. Both invocation
 * rewrites share substitute_calls, which asks a callback for each call's class expression, raises
 * its variables to the call's argument exponents, and caches the result per distinct call.
 */
#include "math/expr_manipulation.h"

#include <algorithm>
#include <functional>

#include "math/call_arguments.h"
#include "math/expr_polynomial.h"
#include "math/expr_walk.h"
#include "support/failure.h"

namespace tarnix {

Expr substitute_powers(const Expr &expr, std::uint16_t k) {
    return replace_variables(expr, [k](Symbol v) { return pow(variable(v), k); });
}

namespace {

// The shared part of both substitutions: class_expression(symbol) gives the class's expression
// (or aborts). Equal calls are rewritten once.
Expr substitute_calls(const Expr &expr, const std::function<Expr(Symbol)> &class_expression) {
    std::unordered_map<Expr, Expr> rewritten;
    return replace_calls(expr, [&](const Expr &call) {
        // The cache is keyed structurally and lasts the whole replace_calls pass, so two equal
        // calls get one rewrite.
        if (auto found = rewritten.find(call); found != rewritten.end()) return found->second;
        ExponentMap exponents = exponent_map(call.operands());
        Expr result = class_expression(call.symbol());
        // C(x, y) keeps the class expression unchanged; C(x^2, y) replaces x by x^2 and y by y^1.
        bool powered = std::any_of(exponents.begin(), exponents.end(), [](const auto &e) { return e.second > 1; });
        if (powered) {
            result = replace_variables(result, [&](Symbol v) {
                auto exponent = exponents.find(v);
                // A variable of the class expression that is missing from the call's arguments has
                // no exponent to use.
                if (exponent == exponents.end()) abort_missing_value();
                return pow(variable(v), exponent->second);
            });
        }
        rewritten.emplace(call, result);
        return result;
    });
}

}  // namespace

Expr substitute_invocations(const Expr &expr, const std::unordered_map<Symbol, Expr> &class_expressions) {
    return substitute_calls(expr, [&](Symbol f) {
        auto found = class_expressions.find(f);
        if (found == class_expressions.end()) abort_missing_value();
        return found->second;
    });
}

Expr substitute_invocations_rational(const Expr &expr,
                                     const std::unordered_map<Symbol, RationalPolynomial> &class_values) {
    std::unordered_map<Symbol, Expr> converted;
    return substitute_calls(expr, [&](Symbol f) {
        // Cached per symbol, so C(x) and C(x^2) share one conversion; the powering happens
        // afterwards in substitute_calls.
        if (auto done = converted.find(f); done != converted.end()) return done->second;
        auto found = class_values.find(f);
        if (found == class_values.end()) abort_missing_value();
        Expr value = expr_from_polynomial(found->second.numerator) / expr_from_polynomial(found->second.denominator);
        converted.emplace(f, value);
        return value;
    });
}

}  // namespace tarnix
