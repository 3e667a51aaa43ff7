// Jets (value, D, D^2 with D = x_v ∂/∂x_v) of the inputs of Polya nodes, for the values pointed
// once and twice (pointed_values.cpp).
//
// The input a_j = A(t^j) of an operand A has the jet (a_j, j (DA)(t^j), j^2 (D^2 A)(t^j)), where
// D^e A has the same monomials as A with the non-negative weights n_v^e. The powers given one by
// one take these from the pointed values at the points t^j; the tails beyond them are bounded
// from bounds of the first power beyond, j = J + 1:
//   a_j <= B0 rho^i, (DA)(t^j) <= B1 rho^i, (D^2 A)(t^j) <= B2 rho^i  for j = J + 1 + i,
// (rho < 1), summed term by term against the tails' formulas (polya_values.h).
#pragma once

#include <cstdint>

#include "oracle/error_float.h"
#include "oracle/jet_leaves.h"
#include "oracle/polya_values.h"

namespace tarnix {

using BallJet = Jet<ErrorFloat>;

// Fills the four tails of `inputs` (jets, J = inputs.last_power()) from the bounds above; false
// when B0 or rho is not below 1.
bool bound_tail_jets(PolyaInputs<BallJet> &inputs, const ErrorFloat &b0, const ErrorFloat &b1, const ErrorFloat &b2,
                     const ErrorFloat &rho, long precision);

// An upper bound of max over real s >= v of s^e tau^(q s) (tau in (0, 1), q >= 1, e = 1 or 2): what
// a monomial of total size s >= v, weighted by n_v^e <= s^e, keeps of its value at t when raised
// to t^(q + 1): n_v^e t^((q+1) n) <= s^e tau^(q s) t^n.
ErrorFloat max_weighted_power(const ErrorFloat &tau, std::uint64_t v, unsigned e, std::uint64_t q, long precision);

}  // namespace tarnix
