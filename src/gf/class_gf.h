// Class generating functions: the ordinary generating function of a definition tree.
//
// The expression is written in the context's variables; every class occurs in it as a call of
// its symbol on the variables, C(z, u), or on powers of them, C(z^2, u^2), as the cycle index
// of a cycle or multiset needs. The operation is pure: it reads the tree and returns a new
// expression. Unsupported constructor and constraint combinations abort with their messages.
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
// With A the child's expression:
//   none 1/(1 - A); Lower(n) 1/(1 - A) - (A^0 + ... + A^(n-1)); Upper(n) A^0 + ... + A^n;
//   Range(l, u) A^l + ... + A^u (0 if u < l); Exact(n) A^n.
Expr sequence_gf(const Constructor &constructor);
// Multisets, power sets, cycles and diagonals (polya_constructor.h): over the constructor's counts,
// the cycle-index terms of the child's expression A written out for counts up to 4 (multisets,
// cycles) or any bounded diagonal, one Polya node otherwise (always for a power set). A cycle of
// exactly 0 components aborts with "Cycle constructor does not support 0"; the multiset and power
// set of 0 components is the empty one (1).
Expr diagonal_gf(const Constructor &constructor);
Expr cycle_gf(const Constructor &constructor);
Expr multiset_gf(const Constructor &constructor);
Expr powerset_gf(const Constructor &constructor);

// The cycle-index terms of exactly k components of an expression a, written out (cycle_index.h):
//   CYC(1) = a, CYC(2) = a^2/2 + a[2]/2, CYC(3) = a^3/3 + 2a[3]/3,
//   CYC(4) = a^4/4 + a[2]^2/4 + a[4]/2;
//   MSET(1) = a, MSET(2) = a^2/2 + a[2]/2, MSET(3) = a^3/6 + a·a[2]/2 + a[3]/3,
//   MSET(4) = a^4/24 + a^2·a[2]/4 + a·a[3]/3 + a[2]^2/8 + a[4]/4.
// CYC(0) aborts with "Cycle constructor does not support 0"; MSET(0) is 1.
Expr cycle_of_exactly(const Expr &a, std::uint16_t k);
Expr multiset_of_exactly(const Expr &a, std::uint16_t k);

}  // namespace tarnix
