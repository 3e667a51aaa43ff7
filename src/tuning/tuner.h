// Tuning: the parameters at which Boltzmann objects of the primary class have given mean sizes.
//
// The mean number of v-atoms, E_v = x_v ∂C/∂x_v / C, increases with each x_v (its derivative in
// log x_v is a variance), and log C(e^θ) is convex in θ = log x with gradient E and the covariance
// matrix of the sizes as Hessian: the parameters for targets τ minimise log C(e^θ) - τ·θ.
// One target: Newton's method on 1/E^2 in θ (nearly linear next to a square-root singularity,
// where E grows like (1 - x/rho)^(-1/2)), steps that leave the domain halved, so that targets up
// to where doubles end next to rho are reached in a few steps. Several targets: Newton's method in
// all tuned variables together, with the covariance matrix as Hessian and a step control that
// never leaves the domain (tuner.cpp). Estimates in doubles lead both searches close; proven means
// finish them, down to the error of the exact parameters rounded to doubles.
#pragma once

#include <optional>
#include <vector>

#include "spec/spec_context.h"
#include "support/hooks.h"

namespace tarnix {

// One entry per variable of the context, in its order: the target mean size (positive), or none
// for a variable that keeps its value in `fixed`. Returns the parameter of every variable. Targets
// that no parameter reaches (below the least size, beyond the largest mean the domain allows, or
// an impossible mix) throw InvalidValues naming them; a malformed request aborts.
std::vector<double> tune(const SpecContext &context, const std::vector<std::optional<double>> &targets,
                         const std::vector<double> &fixed, const ComputationHooks &hooks = {});

}  // namespace tarnix
