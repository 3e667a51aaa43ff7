// The warning of a window practically out of reach: after many attempts in a row outside the
// window, when the sizes' distribution at the parameters lies far from it.
#pragma once

#include <cstdint>

#include "sampler/sampler_state.h"
#include "sampler/window_feasibility.h"
#include "support/hooks.h"

namespace tarnix::detail {

// After this many attempts in a row outside the window, a window that the mean size at the
// parameters misses is worth a warning (once per call).
constexpr std::uint64_t kUnlikelyAttempts = 10000;

// Warns through the hooks that the window is practically out of reach at the state's parameters,
// when for some variable the window lies more than three standard deviations of the size from its
// mean: names the mean sizes, and the parameters whose mean sizes lie in the window as the state's
// options suggest them (or that none do). Nothing is said of a window that is narrow, not out of
// reach, nor when the means cannot be proven. Sampling goes on (unless the warning throws).
void warn_of_an_unlikely_window(Sampler::State &state, const Window &lower, const Window &upper, std::uint64_t attempts,
                                const ComputationHooks &hooks);

}  // namespace tarnix::detail
