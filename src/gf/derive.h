// Derivatives of definition trees with respect to a class.
//
// derive(node, X) builds a new tree whose class_gf is the partial derivative of node's
// expression with respect to the class GF call X(v1, ..., vn), every other call being treated
// as a constant: calls of other classes, and calls of X itself at powers of the variables
// (X(z^2) in a cycle index or a diagonal), whose series only depend on lower coefficients. A
// reference to X becomes a Star node (expression 1), any other reference or atom Empty
// (expression 0); constructors are rewritten with the sum and product rules into Union, Product,
// Difference and constrained copies of themselves. The input tree is not changed; children that
// are not derived are deep copies.
//
// Rules that have no derivative return an error value (never an abort):
//   "Cannot derive star operator"                           (so a derived tree cannot be derived)
//   "Cannot derive a formula"                               (likewise)
//   "Cycle constructor does not support 0"                  (an operator with an exact count below
//                                                            its least one has no expression)
#pragma once

#include "spec/spec_context.h"
#include "spec/spec_node.h"
#include "support/failure.h"

namespace tarnix {

// X is identified by its key. Follows Indirect links.
Result<SpecNode> derive(const SpecNode &node, const ClassSymbol &by);
Result<SpecNode> derive(const SpecNode &node, const Class &by);

// Per-constructor rules, with A the child and dA its derivative:
Result<SpecNode> constructor_derive(const Constructor &constructor, const ClassSymbol &by);
// Union(dc1, ..., dcm).
Result<SpecNode> union_derive(const Constructor &constructor, const ClassSymbol &by);
// Union over i of Product(c1, ..., dci, ..., cm).
Result<SpecNode> product_derive(const Constructor &constructor, const ClassSymbol &by);
// Difference(da, db).
Result<SpecNode> difference_derive(const Constructor &constructor, const ClassSymbol &by);
// An operator, by its description's rule (DerivativeRule):
//   ShiftedSelf      OP[(max(low,1)-1)..(high-1)]·dA (d MSET_k = MSET_(k-1)·dA; power sets alike);
//   ShiftedSequence  SEQ[(low-1)..(high-1)]·dA (d CYC_k = A^(k-1)·dA; of all cycles SEQ·dA);
//   FirstPower       OP of exactly 1 over dA when the counts hold 1 (diagonals), Empty otherwise;
//   ProductRule      sequence_derive below;
//   Formula          the written derivative by A (a FormulaNode) times dA.
// Empty when the counts end at 0 (or below the least count).
Result<SpecNode> operator_derive(const Constructor &constructor, const ClassSymbol &by);
// none: SEQ·dA·SEQ. Exact(0): Empty; Exact(1): dA; Exact(k): Union over i of
// SEQ[Exact(i)]·dA·SEQ[Exact(k-1-i)]. Upper(k) and Range(l, k): Union over j = l..k of a tree for
// d(A^j) (Empty, dA, then j·A^(j-1)·dA). Lower(k): the derivative of A^k·SEQ, that is
// Union(d(A^k)·SEQ, A^k·SEQ·dA·SEQ), whose expression is d/dA of A^k/(1 - A) times dA.
Result<SpecNode> sequence_derive(const Constructor &constructor, const ClassSymbol &by);

}  // namespace tarnix
