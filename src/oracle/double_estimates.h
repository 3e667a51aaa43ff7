// Estimates in doubles of the class values and of the values pointed once and twice at one
// variable (D C and D^2 C with D = x_v ∂/∂x_v), for class systems without calls at powers (and
// without Polya nodes, whose values need the classes at powers).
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

// Whether the system can be estimated: no class calls another at a power, no Polya node.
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

}  // namespace tarnix
