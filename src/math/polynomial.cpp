/*
 * Renders an integer polynomial as text. Terms keep their stored order and are joined by " + " or
 * " - ", with the sign taken from the coefficient's decimal form. Each monomial lists its
 * variables, adding ^e when e exceeds 1; an empty polynomial prints "0".
 */
#include "math/polynomial.h"

namespace tarnix {

std::string to_string(const IntegerPolynomial &polynomial) {
    if (polynomial.terms.empty()) return "0";
    std::string text;
    for (const auto &term : polynomial.terms) {
        std::string coefficient = term.coefficient.to_decimal();
        bool negative = coefficient[0] == '-';
        if (negative) coefficient.erase(0, 1);
        if (!text.empty()) text += negative ? " - " : " + ";
        else if (negative) text += "-";
        std::string monomial;
        for (std::size_t i = 0; i < term.exponents.size(); ++i) {
            if (term.exponents[i] == 0) continue;
            if (!monomial.empty()) monomial += "*";
            monomial += polynomial.variables[i].display();
            if (term.exponents[i] > 1) monomial += "^" + std::to_string(term.exponents[i]);
        }
        // A constant term keeps its coefficient, and a unit coefficient is dropped: -1·x^2 after
        // another term prints " - x^2".
        if (monomial.empty()) text += coefficient;
        else if (coefficient == "1") text += monomial;
        else text += coefficient + "*" + monomial;
    }
    return text;
}

}  // namespace tarnix
