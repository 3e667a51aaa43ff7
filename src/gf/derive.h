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
//   "Cycle constructor does not support 0"                  (a cycle of exactly 0 components has
//                                                            no expression to derive)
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
// none: SEQ·dA·SEQ. Exact(0): Empty; Exact(1): dA; Exact(k): Union over i of
// SEQ[Exact(i)]·dA·SEQ[Exact(k-1-i)]. Upper(k) and Range(l, k): Union over j = l..k of a tree for
// d(A^j) (Empty, dA, then j·A^(j-1)·dA). Lower(k): the derivative of A^k·SEQ, that is
// Union(d(A^k)·SEQ, A^k·SEQ·dA·SEQ), whose expression is d/dA of A^k/(1 - A) times dA.
Result<SpecNode> sequence_derive(const Constructor &constructor, const ClassSymbol &by);
// Only A[1] = A depends on X(v) itself: Diagonal(dA) with Exact(1) when the counts hold 1, Empty
// otherwise.
Result<SpecNode> diagonal_derive(const Constructor &constructor, const ClassSymbol &by);
// Over the counts low..high (from 1): SEQ[(low-1)..(high-1)]·dA (d CYC_k = A^(k-1)·dA; of all
// cycles SEQ·dA); Empty when high is 0.
Result<SpecNode> cycle_derive(const Constructor &constructor, const ClassSymbol &by);
// Over the counts low..high: MSET[(max(low,1)-1)..(high-1)]·dA (d MSET_k = MSET_(k-1)·dA); the
// same for power sets.
Result<SpecNode> multiset_derive(const Constructor &constructor, const ClassSymbol &by);
Result<SpecNode> powerset_derive(const Constructor &constructor, const ClassSymbol &by);

}  // namespace tarnix
