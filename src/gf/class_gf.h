// Class generating functions: the ordinary generating function of a definition tree.
//
// The expression is written in the context's variables; every class occurs in it as a call of
// its symbol on the variables, C(z, u), or on powers of them, C(z^2, u^2), as the cycle index
// of a cycle or multiset needs. The operation is pure: it reads the tree and returns a new
// expression. Unsupported constructor and constraint combinations abort with their messages.
// Derived trees' formulas (FormulaNode) are their expressions.
#pragma once

#include <cstdint>

#include "math/expr.h"
#include "spec/spec_node.h"

namespace tarnix {

// The expression of a tree, following Indirect links. Empty gives 0 and Star 1, so a derived
// tree turns into the expression of the derivative.
Expr class_gf(const SpecNode &node);

// Leaves. An atom is one object carrying all its weights: the product of v^s(v) over the
// variables (1 for an all-zero size); a size shorter than the variable list aborts with the
// index abort. A class reference is the call C(v1, ..., vn) on the variables in context order.
Expr atom_gf(const Atom &atom);
Expr class_ref_gf(const ClassRefNode &reference);

// Per-constructor builders, callable on a constructor directly.
Expr constructor_gf(const Constructor &constructor);  // dispatches on the kind
Expr union_gf(const Constructor &constructor);        // G(c1) + ... + G(cm); 0 without children
Expr product_gf(const Constructor &constructor);      // G(c1) · ... · G(cm)
Expr difference_gf(const Constructor &constructor);   // G(a) - G(b)
// Operators (gf/operator_gf.h), with A the child's expression: over the constructor's counts, the
// terms of the operator's cycle index written out for bounded counts up to its written_up_to
// (sequences: A^l + ... + A^u; multisets and cycles up to 4 components; diagonals: A[l] + ... +
// A[u]), its whole unbounded form when that is finite (sequences: 1/(1 - A) - (A^0 + ... +
// A^(l-1))), one Polya node otherwise (always for a power set). An exact count below the least one
// (a cycle of 0 components) aborts with "Cycle constructor does not support 0"; the multiset and
// power set of 0 components is the empty one (1).
Expr operator_gf(const Constructor &constructor);

}  // namespace tarnix
