// Tuning at the singularity: the parameters on the singular surface at which the mean sizes of
// the other variables keep given proportions to the size in one variable.
//
// Along a direction d (d = 1 for the singular variable, d_v = e^ψ_v for the others) the primary
// class reaches its dominant singularity at rho(ψ) d. Next to it every mean size grows without
// bound, and the proportions E_v / E_s tend to limits, smooth functions of ψ: they are read at two
// points just below rho(ψ), 10^-24 and 10^-28 from it, and carried to the singularity along
// s = 1/E_s (linear in s to first order). Newton's method on ψ, with the jacobian of the
// logarithms of the limits by differences, sets them to the proportions asked for.
#pragma once

#include <optional>
#include <vector>

#include "spec/spec_context.h"
#include "support/hooks.h"

namespace tarnix {

// One entry per variable of the context, in its order: the proportion of the variable's mean size
// to that of the singular variable (positive), none for the singular variable itself (exactly
// one). Returns the parameters, each rounded down to a double so that the point lies just inside
// the domain. Proportions that no point of the singular surface has, or a class without a
// singularity in these variables, throw InvalidValues; a malformed request aborts.
std::vector<double> tune_singular(const SpecContext &context, const std::vector<std::optional<double>> &proportions,
                                  const ComputationHooks &hooks = {});

}  // namespace tarnix
