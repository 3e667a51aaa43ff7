// Inverses as unknowns of Newton's system.
//
// A class of a recursive system that holds a sequence, T = z/(1 - T) for plane trees, has an
// inverse of an expression of the unknowns in its equation. Newton's step then inverts that
// expression to the full order, and its jacobian holds the square of the inverse: about two full
// products per inverse and step beyond what the products of the equations cost. With the inverse
// as an unknown of its own, U = 1/(1 - T) solved from U = 1 + T U (any base b: U = 1 + (1 - b) U),
// the system is polynomial: T = z U, U = 1 + T U. Its step multiplies instead of inverting, and
// the linear solve, which divides once at half the order, finds the inverse's correction along
// with the others. The solution is the same (U = 1/b is the only series solving U b = 1 when b's
// constant term is not 0), and so is every coefficient returned.
//
// Bases that hold no unknown of the component (1/(1 - z)) stay as they are. A component whose
// equations hold Polya nodes over its unknowns (multisets, cycles, power sets, diagonals) keeps
// its equations: their derivatives are taken on the specification, not here.
#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

#include "gf/jacobian.h"
#include "math/expr.h"
#include "symbol/symbol.h"

namespace tarnix {

// The rewritten system of one component: the members' equations with every inverse of a base
// that holds an unknown replaced by a call of a new unknown, the new unknowns' equations, and the
// jacobian of the whole (members first, then the new unknowns, in both directions).
struct InverseUnknowns {
    std::vector<Expr> member_equations;
    std::vector<Symbol> inverse_symbols;   // called with the context's variables
    std::vector<Expr> inverse_equations;   // U = 1 + (1 - b) U for each base b
    ExprMatrix jacobian;
};

// `unknowns`: the symbols of the component's members; `arguments`: the context's variables as
// call arguments; `taken`: symbols in use (new ones avoid them). std::nullopt when no base holds
// an unknown, or when the equations hold Polya nodes over the unknowns.
std::optional<InverseUnknowns> with_inverse_unknowns(const std::vector<Expr> &equations,
                                                     const std::vector<Symbol> &unknowns,
                                                     const std::vector<Expr> &arguments,
                                                     const std::unordered_set<Symbol> &taken);

// The partial derivative of e by the unknown `by` called at the variables themselves (calls at
// powers of the variables, and calls of other symbols, are constants). std::nullopt where e holds
// a Polya node over an unknown of `unknowns`.
std::optional<Expr> derivative_by_call(const Expr &e, Symbol by, const std::unordered_set<Symbol> &unknowns);

}  // namespace tarnix
