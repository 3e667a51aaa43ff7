#include "sampler/tilted_parameter.h"

#include <mpfr.h>

#include <cmath>
#include <vector>

#include "oracle/oracle.h"
#include "sampler/revealed_uniform.h"
#include "support/failure.h"
#include "tuning/mean_sizes.h"
#include "tuning/singularity.h"

namespace tarnix {

namespace {

constexpr mpfr_prec_t kBits = 64;

// The mean size at t, as a double (nothing when the oracle cannot give it).
std::optional<double> mean_size_at(const SpecContext &context, const Float &t, const ComputationHooks &hooks) {
    const Variable &variable = context.variables().front();
    Oracle oracle(context, ParameterValues<Float>({{variable, t}}));
    oracle.evaluate(8, hooks);
    const std::vector<double> means = rounded_mean_sizes(oracle, hooks);
    if (means.empty() || !(means.front() > 0) || !std::isfinite(means.front())) return std::nullopt;
    return means.front();
}

// The mean size at rho (1 - gap).
std::optional<double> mean_size_below(const SpecContext &context, const Float &rho, double gap,
                                      const ComputationHooks &hooks) {
    Float t(kBits), factor(kBits, 1.0 - gap);
    mpfr_mul(t.raw(), rho.raw(), factor.raw(), MPFR_RNDD);
    return mean_size_at(context, t, hooks);
}

}  // namespace

std::optional<Float> tilted_parameter(const SpecContext &context, const Float &x, std::uint64_t low,
                                      const ComputationHooks &hooks) {
    if (context.variables().size() != 1 || low == 0) return std::nullopt;
    try {
        const Singularity singularity = dominant_singularity(context, {1.0}, 12, hooks);
        if (!singularity.finite) return std::nullopt;
        const Float rho = singularity.rho.lower(kBits);
        if (!(rho > Float(kBits, 0.0))) return std::nullopt;
        Float tilted(kBits), factor(kBits);
        // 1 - 1/(3 low), rounded down, then the product rounded down: x' stays below rho.
        mpfr_set_ui(factor.raw(), 1, MPFR_RNDN);
        Float step(kBits);
        mpfr_set_ui(step.raw(), 3, MPFR_RNDN);
        mpfr_mul_ui(step.raw(), step.raw(), low, MPFR_RNDU);
        mpfr_ui_div(step.raw(), 1, step.raw(), MPFR_RNDU);
        mpfr_sub(factor.raw(), factor.raw(), step.raw(), MPFR_RNDD);
        mpfr_mul(tilted.raw(), rho.raw(), factor.raw(), MPFR_RNDD);
        if (!(tilted > x)) return std::nullopt;
        // Only windows above the mean size: the rule is for sizes that x rarely reaches.
        const auto mean = mean_size_at(context, x, hooks);
        if (!mean || !(*mean < static_cast<double>(low))) return std::nullopt;
        // The type of the singularity, from how the mean size grows between two points: by
        // 10^(2g) from 10^-4 to 10^-6 below rho (g = 1/2 at a square root, 1 at a pole).
        const auto far = mean_size_below(context, rho, 1e-4, hooks);
        const auto near = mean_size_below(context, rho, 1e-6, hooks);
        if (!far || !near) return std::nullopt;
        const double growth = std::log10(*near / *far) / 2;
        if (!(growth < 0.75)) return std::nullopt;
        return tilted;
    } catch (const InvalidValues &) {
        return std::nullopt;
    }
}

bool kept_after_tilt(const Float &x, const Float &tilted, std::uint64_t excess, RandomBits &bits) {
    if (excess == 0) return true;
    RevealedUniform u;
    for (mpfr_prec_t precision = 128;; precision *= 2) {
        // Bounds of q^excess, q = x / tilted (in (0, 1)), rounded outward.
        Float low(precision), high(precision);
        mpfr_div(low.raw(), x.raw(), tilted.raw(), MPFR_RNDD);
        mpfr_pow_ui(low.raw(), low.raw(), excess, MPFR_RNDD);
        mpfr_div(high.raw(), x.raw(), tilted.raw(), MPFR_RNDU);
        mpfr_pow_ui(high.raw(), high.raw(), excess, MPFR_RNDU);
        // The uniform number as many bits as the bounds, then kept when it lies below the power.
        while (64 * static_cast<mpfr_prec_t>(u.words().size()) < precision) u.reveal(bits);
        if (const int side = u.compare(low, high)) return side < 0;
    }
}

}  // namespace tarnix
