#include "math/expr_polynomial.h"

#include <flint/fmpq.h>

namespace tarnix {

Expr expr_from_polynomial(const IntegerPolynomial &polynomial) {
    std::vector<Expr> variables;
    variables.reserve(polynomial.variables.size());
    for (const auto &v : polynomial.variables) variables.push_back(variable(v));

    std::vector<Expr> terms;
    terms.reserve(polynomial.terms.size());
    for (const auto &term : polynomial.terms) {
        Rational coefficient;
        fmpq_set_fmpz_frac(coefficient.raw(), term.coefficient.raw(), Integer(1).raw());
        std::vector<Expr> factors{number(coefficient)};
        for (std::size_t i = 0; i < term.exponents.size() && i < variables.size(); ++i)
            factors.push_back(pow(variables[i], term.exponents[i]));
        terms.push_back(product(factors));
    }
    return sum(terms);
}

}  // namespace tarnix
