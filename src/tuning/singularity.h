// The dominant singularity of the primary class along a direction.
//
// Along a direction d (one non-negative weight per variable, in the context's order, not all 0)
// the parameters t·d lie inside the domain of convergence for t below the singularity rho and
// outside above it. rho is proven to lie in a ball: its lower end by the oracle's proof that the
// values exist there, its upper end by a proof that the point is outside: with the values at the
// lower end as lower bounds of those above (they increase with t), either a sequence's divisor
// 1 - A is already <= 0 there, or the jacobian has spectral radius >= 1 (a vector v >= 0 with
// J·v >= v), which no point inside the domain allows.
#pragma once

#include <cstdint>
#include <vector>

#include "oracle/error_float.h"
#include "spec/spec_context.h"
#include "support/hooks.h"

namespace tarnix {

struct Singularity {
    // false: the class has finitely many objects in this direction, and no singularity.
    bool finite = true;
    // A ball holding rho.
    ErrorFloat rho{2};
    // The number of correct decimal digits of the ball's midpoint (-log10 of the relative width).
    long digits = 0;
};

// rho to (at least) the requested number of correct decimal digits, 1 to 1000 (fewer when the
// proof of the upper end needs a wider gap; `digits` says how many). A direction of the wrong
// length aborts; negative or only zero weights, digits out of range, a class that diverges at
// every positive t or has values up to 2^64 along the direction throw InvalidValues.
Singularity dominant_singularity(const SpecContext &context, const std::vector<double> &direction, unsigned digits,
                                 const ComputationHooks &hooks = {});

}  // namespace tarnix
