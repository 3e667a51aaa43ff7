// Mean sizes of Boltzmann objects: for each variable v, E[number of v-atoms] = x_v ∂C/∂x_v / C for
// the primary class C at the parameters.
#pragma once

#include <vector>

#include "oracle/error_float.h"
#include "oracle/oracle.h"
#include "support/hooks.h"

namespace tarnix {

// One ball per variable of the oracle's system (context order). The oracle must be evaluated. A
// class whose value is not proven positive has no mean (InvalidValues).
std::vector<ErrorFloat> mean_sizes(Oracle &oracle, const ComputationHooks &hooks = {});

// The mean sizes as the doubles nearest to their exact values: the oracle is evaluated at
// growing precision numbers (from 8) until every proven ball rounds to one double (a mean that
// does not settle by precision number 1024, which only an exact tie could do, is rounded from its
// midpoint).
std::vector<double> rounded_mean_sizes(Oracle &oracle, const ComputationHooks &hooks = {});

}  // namespace tarnix
