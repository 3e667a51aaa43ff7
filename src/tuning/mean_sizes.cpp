/*
 * Computes each variable's mean size in the primary class as a ball, the variable's pointed value
 * divided by the class value, and a double version. The double version re-evaluates the oracle at
 * precision numbers 8, 16, … until both ends of every ball round to one double; mean_sizes alone
 * expects an already evaluated oracle.
 */
#include "tuning/mean_sizes.h"

#include <cstdint>

#include "support/failure.h"

namespace tarnix {

std::vector<ErrorFloat> mean_sizes(Oracle &oracle, const ComputationHooks &hooks) {
    // The primary class is the system's first class.
    const ErrorFloat value = oracle.class_value_with_error(oracle.system().classes().front().symbol);
    // A ball that is zero or straddles zero cannot be divided by, so it fails instead.
    if (!value.is_positive())
        fail_invalid_values("The class " + oracle.system().classes().front().symbol.display() +
                            " has no objects of positive weight at these parameters: no mean size");
    std::vector<ErrorFloat> sizes;
    for (std::size_t v = 0; v < oracle.system().variables().size(); ++v)
        sizes.push_back(oracle.pointed_values(v, hooks).front() / value);
    return sizes;
}

std::vector<double> rounded_mean_sizes(Oracle &oracle, const ComputationHooks &hooks) {
    for (std::uint32_t p = 8;; p *= 2) {
        oracle.evaluate(p, hooks);
        std::vector<double> rounded;
        bool settled = true;
        for (const auto &mean : mean_sizes(oracle, hooks)) {
            const double low = mpfr_get_d(mean.lower(mean.precision()).raw(), MPFR_RNDN);
            const double high = mpfr_get_d(mean.upper(mean.precision()).raw(), MPFR_RNDN);
            // After one mean fails to settle, every later mean also takes its midpoint.
            settled = settled && low == high;
            rounded.push_back(settled ? low : mean.value_double());
        }
        // Precision numbers 8 through 1024 give at most eight evaluations.
        if (settled || p >= 1024) return rounded;
    }
}

}  // namespace tarnix
