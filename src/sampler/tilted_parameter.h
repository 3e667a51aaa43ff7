// Drawing at a parameter nearer the window, with an exact correction.
//
// With one variable, objects drawn at x' > x and each kept with probability (x/x')^(size - low)
// come with the law at x: an object of size n weighs x'^n (x/x')^(n - low) = x^n (x'/x)^low, x^n
// times a constant. Windows [low, high] above the mean size at x are met more often at x', and
// when the mean size grows like (rho - x)^(-1/2) towards the dominant singularity rho (trees and
// most recursive classes: the sizes' law is close to c n^(-3/2) (x/rho)^n), drawing at
// x' = rho (1 - 1/(3 low)) costs about the fewest choices per object kept, whatever the window's
// width (a model of that law: 1.25 times fewer choices for [0.9n, 1.1n] at x = rho (1 - 1/n),
// 4.6 times at rho (1 - 3/n), over a thousand times at rho (1 - 10/n)). Near other singularities
// (poles, where the mean grows like (rho - x)^(-1)) that point lies too far: no tilt there.
#pragma once

#include <cstdint>
#include <optional>

#include "math/float.h"
#include "sampler/random_bits.h"
#include "spec/spec_context.h"
#include "support/hooks.h"

namespace tarnix {

// The parameter x' at which objects of one variable with sizes from `low` on are drawn, or
// nothing when x itself serves as well: more than one variable, a low end at or below the mean
// size at x, a singularity that is not of square-root type or not proven (nothing is then lost
// but the speed), x at or beyond x'.
std::optional<Float> tilted_parameter(const SpecContext &context, const Float &x, std::uint64_t low,
                                      const ComputationHooks &hooks = {});

// Whether an object drawn at `tilted` with `excess` = size - low is kept: true with probability
// (x/tilted)^excess exactly (a uniform number from the random words against proven bounds of the
// power, more words and bits until they decide).
bool kept_after_tilt(const Float &x, const Float &tilted, std::uint64_t excess, RandomBits &bits);

}  // namespace tarnix
