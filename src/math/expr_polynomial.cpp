/*
 * Builds an expression from an integer polynomial: each term becomes its coefficient times powers
 * of the variables matched by position, and the terms are summed.
 */
#include "math/expr_polynomial.h"

namespace tarnix {

Expr expr_from_polynomial(const IntegerPolynomial &polynomial) {
    std::vector<Expr> variables;
    variables.reserve(polynomial.variables.size());
    for (const auto &v : polynomial.variables) variables.push_back(variable(v));

    std::vector<Expr> terms;
    terms.reserve(polynomial.terms.size());
    for (const auto &term : polynomial.terms) {
        std::vector<Expr> factors{number(Rational(term.coefficient))};
        // Exponents beyond the variable list, or variables beyond the exponent list, are left out.
        for (std::size_t i = 0; i < term.exponents.size() && i < variables.size(); ++i)
            factors.push_back(pow(variables[i], term.exponents[i]));
        terms.push_back(product(factors));
    }
    return sum(terms);
}

}  // namespace tarnix
