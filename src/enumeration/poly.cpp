/*
 * Reads an IntegerPolynomial without changing it and turns it into plain values: a univariate
 * order, dense or sparse coefficient texts, and variable names. The univariate views test the
 * variable list first; largest_exponent then checks each term's exponent count before any exponent
 * is indexed, and coefficients always leave as decimal texts.
 */
#include "enumeration/poly.h"

#include <algorithm>

namespace tarnix {

namespace {

// Every term must carry one exponent per variable; a term that does not is a broken invariant
// of whoever built the polynomial.
void require_exponent_count(const PolynomialTerm &term, std::size_t variable_count) {
    if (term.exponents.size() != variable_count)
        abort_with("polynomial term has " + std::to_string(term.exponents.size()) + " exponents for " +
                   std::to_string(variable_count) + " variables");
}

// Also serves as the indexing guard: it requires exactly one exponent per term, so callers may
// read exponents[0] afterwards. For terms at exponents 0, 3 and 1 it returns 3.
std::uint16_t largest_exponent(const IntegerPolynomial &polynomial) {
    // The zero polynomial has no terms and so no largest exponent; callers that accept it must
    // test for emptiness before calling.
    if (polynomial.terms.empty()) abort_missing_value();
    std::uint16_t largest = 0;
    for (const auto &term : polynomial.terms) {
        require_exponent_count(term, 1);
        largest = std::max(largest, term.exponents[0]);
    }
    return largest;
}

}  // namespace

bool poly_is_univariate(const IntegerPolynomial &polynomial) { return polynomial.variables.size() == 1; }

Result<std::uint16_t> poly_univariate_order(const IntegerPolynomial &polynomial) {
    if (!poly_is_univariate(polynomial)) return Error{kUnivariateOrderOfMultivariateText};
    return largest_exponent(polynomial);
}

Result<std::vector<std::string>> poly_univariate_coefficients(const IntegerPolynomial &polynomial,
                                                              std::uint16_t computed_up_to) {
    if (!poly_is_univariate(polynomial)) return Error{kUnivariateCoefficientsOfMultivariateText};
    // Tested before largest_exponent, which would abort on no terms: with computed_up_to 4 this
    // gives five "0" texts.
    if (polynomial.terms.empty()) return std::vector<std::string>(std::size_t{computed_up_to} + 1, "0");
    // Size d + 1 so that index d exists: terms 5·z^0 and -1·z^2 give "5", "0", "-1". A later term
    // at an exponent already seen overwrites the earlier text.
    std::vector<std::string> coefficients(std::size_t{largest_exponent(polynomial)} + 1, "0");
    for (const auto &term : polynomial.terms) coefficients[term.exponents[0]] = term.coefficient.to_decimal();
    return coefficients;
}

std::vector<std::pair<Exponents, std::string>> poly_sparse_terms(const IntegerPolynomial &polynomial) {
    // An empty variable list aborts even when there are no terms.
    if (polynomial.variables.empty()) abort_with(kNoVariablesChunkText);
    std::vector<std::pair<Exponents, std::string>> terms;
    terms.reserve(polynomial.terms.size());
    for (const auto &term : polynomial.terms) {
        require_exponent_count(term, polynomial.variables.size());
        terms.emplace_back(term.exponents, term.coefficient.to_decimal());
    }
    return terms;
}

std::vector<std::string> poly_variable_names(const IntegerPolynomial &polynomial) {
    std::vector<std::string> names;
    names.reserve(polynomial.variables.size());
    for (const auto &variable : polynomial.variables) names.push_back(variable.display());
    return names;
}

}  // namespace tarnix
