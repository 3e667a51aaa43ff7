// The dominant singularity of the primary class along a direction.
//
// Along a direction d (one non-negative weight per variable, in the context's order, not all 0)
// the parameters t·d lie inside the domain of convergence for t below the singularity rho and
// outside above it. rho is proven to lie in an interval [low, high]:
//
// - low by the oracle's proof that the values exist at low·d;
// - high by a proof that no values exist at high·d. If they did, they would lie above lower
//   bounds L: the values at low·d to begin with, then L + δ with (I - J(L))·δ <= G(L) - L, which
//   stays below the values wherever J(L) has spectral radius below 1 (convexity of G: Newton's
//   steps from below stay below). These steps climb until either a sequence's divisor 1 - A(L)
//   is <= 0 (a pole: the sequence diverges), or J(L) has spectral radius >= 1 (a vector v >= 0
//   with J(L)·v >= v), which no point inside the domain allows. Classes that vanish along the
//   direction, or enter the primary class only multiplied by 0, take no part in the argument.
//
// rho itself is approached from inside: with E and V the mean and variance of the size along d
// at t·d, and E growing like (rho - t)^-g (g = 1/2 at a square root, 1 at a pole, told apart
// from two points), rho ≈ t + g t E / V.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oracle/error_float.h"
#include "spec/spec_context.h"
#include "support/hooks.h"

namespace tarnix {

struct Singularity {
    // false: no singularity in this direction: the class has finitely many objects in it, or an
    // entire generating function (labelled sets of sets).
    bool finite = true;
    // A ball holding rho: the proven interval.
    ErrorFloat rho{2};
    // The number of decimal digits the interval fixes (-log10 of its relative width, rounded down).
    long digits = 0;
    // Exactly the digits asked for, each proven (see decimal_digits.h); "inf" when not finite.
    std::string text = "inf";
};

// rho to the requested number of significant decimal digits, 1 to 1000. A direction of the wrong
// length aborts; negative or only zero weights, digits out of range, a class that diverges at
// every positive t or has values up to 2^64 along the direction, and a singularity whose digits
// the proofs cannot reach throw InvalidValues.
Singularity dominant_singularity(const SpecContext &context, const std::vector<double> &direction, unsigned digits,
                                 const ComputationHooks &hooks = {});

}  // namespace tarnix
