// The arguments of a call C(v1^e1, ..., vn^en): which variable each one raises, and to which power.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "math/expr.h"
#include "symbol/symbol_table.h"

namespace tarnix {

using ExponentMap = std::unordered_map<Symbol, std::uint16_t>;

struct VariableExponent {
    Symbol symbol;
    std::uint16_t exponent;
};

// One argument of a call: a variable v gives (v, 1); a power b^e gives (symbol of b, e), where b
// must be a variable or a call (its function's symbol), else the abort text is empty, and e must
// lie in 0..65535, else the error-value abort with the conversion error. Anything else aborts with
// "Unexpected atom type in arguments.".
VariableExponent variable_exponent(const Expr &argument);

// The exponents of a call's arguments by variable symbol, in argument order (a variable met
// twice keeps the later exponent). Unequal exponents are accepted here.
ExponentMap exponent_map(const std::vector<Expr> &arguments);

}  // namespace tarnix
