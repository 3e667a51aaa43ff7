// Estimates in doubles of the class values and of the values pointed once and twice (D C and
// D^2 C with D = x_v ∂/∂x_v), for every class system the oracle evaluates.
//
// They follow the oracle's levels (oracle.h): the values at the point x^m of the classes needed
// there, calls at powers from the levels x^(mk), the inputs of Polya nodes from the levels x^(mj)
// while their tails matter. A level whose point is tiny (every object of positive size has a
// monomial below 2^-64 there) takes the calls at powers from its own values instead: B(t^k) is
// B(t) for a class with objects of size 0 and negligible otherwise, with the same for the operands
// of Polya nodes.
//
// They prove nothing and lose accuracy next to the singularity (where I - J is nearly singular),
// but cost a small fraction of a proven evaluation: searches over parameters (tuning) use them to
// come close, then prove their answer with the oracle.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "oracle/class_system.h"
#include "support/hooks.h"

namespace tarnix {

struct DoubleEstimate {
    std::vector<double> values, once, twice;  // by class index
};

// Whether the system can be estimated (every system whose values the oracle proves).
bool estimates_in_doubles_apply(const ClassSystem &system);

// The estimates at the point (in the system's variable order), or nothing where Newton's
// iteration in doubles finds no solution or the derivatives come out negative (outside the
// domain, or too close to its edge for doubles). `below`, if given, holds values at a point no
// larger in any variable (a start that saves most of the iteration).
std::optional<DoubleEstimate> estimate_in_doubles(const ClassSystem &system, const std::vector<double> &point,
                                                  std::size_t variable, const ComputationHooks &hooks,
                                                  const std::vector<double> &below = {});
// The same with D = the sum of x_v ∂/∂x_v over the marked variables (one flag per variable).
std::optional<DoubleEstimate> estimate_in_doubles(const ClassSystem &system, const std::vector<double> &point,
                                                  const std::vector<bool> &marked, const ComputationHooks &hooks,
                                                  const std::vector<double> &below = {});

// The law of the sizes of the primary class's Boltzmann objects at a point, for some variables
// (indices in the system's order): their mean sizes E_a = D_a C / C and their covariance matrix
// D_a D_b C / C - E_a E_b (the gradient and the Hessian of log C in log x). The mixed derivatives
// come from D_(a+b)^2 = D_a^2 + 2 D_a D_b + D_b^2.
struct DoubleMoments {
    std::vector<double> values;  // of every class, by index (a start for a larger point)
    std::vector<double> means;
    std::vector<std::vector<double>> covariance;
};
std::optional<DoubleMoments> estimate_moments_in_doubles(const ClassSystem &system, const std::vector<double> &point,
                                                         const std::vector<std::size_t> &variables,
                                                         const ComputationHooks &hooks,
                                                         const std::vector<double> &below = {});

}  // namespace tarnix
