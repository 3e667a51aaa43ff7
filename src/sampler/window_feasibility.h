// Whether a size window can be met by some object of the primary class, decided before sampling.
//
// Rejection sampling in a window that no object meets would never end. A window is refused only
// on a proof that no object meets it, by three tests:
//   - the size bounds of the class (the least and greatest size per variable);
//   - the exact counts up to a moderate total size (a window inside that range is met exactly
//     when some count in it is not zero: sizes 2, 4, 6, ... never meet [3, 3]);
//   - beyond that range, in one variable, the residues of the sizes modulo a period (the period
//     read off the counts is only a guess; the residues of size_residues.h prove it or not).
// Every other window is sampled, without a cap on attempts: a window that only a rare object
// meets is the caller's to ask for (the sampler warns when it stays unmet for long).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "math/polynomial.h"
#include "spec/spec_context.h"
#include "support/hooks.h"

namespace tarnix {

using Window = std::vector<std::optional<std::uint32_t>>;

class WindowFeasibility {
public:
    explicit WindowFeasibility(const SpecContext &context) : context_(context) {}

    // Throws InvalidValues "No object of class <C> has its size in the window z = 3..3" (one
    // "<variable> = <low>..<high>" per variable, high left out when unbounded) when the window
    // cannot be met. The windows have one entry per variable; a missing lower bound counts as 0.
    void check(const Window &lower, const Window &upper, const ComputationHooks &hooks);

private:
    // The counts of the primary class to the given total order (computed once, to the largest
    // order asked for); nothing when the enumerator finds none (Enumerator::counts).
    const IntegerPolynomial *counts(std::uint16_t order, const ComputationHooks &hooks);

    const SpecContext &context_;
    std::optional<IntegerPolynomial> counts_;
    std::uint16_t counted_to_ = 0;
    bool enumeration_failed_ = false;
};

}  // namespace tarnix
