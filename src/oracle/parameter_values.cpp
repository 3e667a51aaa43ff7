/*
 * Converts parameter values given as doubles into the 53-bit Floats the oracle works with, keeping
 * every variable.
 */
#include "oracle/parameter_values.h"

namespace tarnix {

ParameterValues<Float> to_arbitrary_precision(const ParameterValues<DFloat> &values) {
    std::unordered_map<Variable, Float> converted;
    converted.reserve(values.size());
    for (const auto &[variable, value] : values.values())
        converted.emplace(variable, Float(kParameterPrecision, value, MPFR_RNDN));
    return ParameterValues<Float>(std::move(converted));
}

}  // namespace tarnix
