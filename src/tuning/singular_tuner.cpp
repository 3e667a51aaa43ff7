#include "tuning/singular_tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "math/linear_solve.h"
#include "oracle/oracle.h"
#include "support/failure.h"
#include "tuning/singularity.h"

namespace tarnix {
namespace {

// The bits of t along a direction, and the digits of rho proven there: the points read lie
// 10^-24 and 10^-28 below rho relatively (kLimitExponents), well within those digits.
constexpr long kBits = 256;
constexpr unsigned kRhoDigits = 40;
constexpr long kLimitExponents[] = {-24, -28};
// The precision number of the proportions read next to rho (their error is far below the
// distance to the limit), and of the check that a point lies inside the domain.
constexpr std::uint32_t kReadingPrecision = 64, kInsidePrecision = 4;
// Newton's method on ψ: at most kMostIterations steps, each from a jacobian of differences over
// kDifferenceStep in ψ, by at most kLongestStep in any ψ_a, halved at most kMostHalvings times
// until the residual shrinks. The residual (logs of proportions) is met below kConverged and
// accepted below kAccepted.
constexpr int kMostIterations = 40, kMostHalvings = 30;
constexpr double kDifferenceStep = 1e-6, kLongestStep = 4, kConverged = 1e-13, kAccepted = 1e-9;
// On the surface itself the point rounded down may still lie outside: at most this many steps of
// one unit in the last place inward.
constexpr int kMostStepsInside = 8;

// The parameters t·d, exactly.
ParameterValues<Float> point_at(const SpecContext &context, const Float &t, const std::vector<double> &direction) {
    std::unordered_map<Variable, Float> values;
    for (std::size_t i = 0; i < direction.size(); ++i) {
        Float x(t.precision() + 64);
        mpfr_mul_d(x.raw(), t.raw(), direction[i], MPFR_RNDN);
        values.emplace(context.variables()[i], std::move(x));
    }
    return ParameterValues<Float>(std::move(values));
}

struct Limits {
    Float rho{kBits};
    std::vector<double> logs;  // log of the limit of E_v / E_s, per proportion asked for
};

// rho along the direction and the logarithms of the limits of the proportions there; nothing
// where the class has no singularity along it or the means cannot be read.
std::optional<Limits> limits_along(const SpecContext &context, const std::vector<double> &direction,
                                   std::size_t singular, const std::vector<std::size_t> &others,
                                   const ComputationHooks &hooks) {
    Limits limits;
    try {
        Singularity singularity = dominant_singularity(context, direction, kRhoDigits, hooks);
        if (!singularity.finite) return std::nullopt;
        const Float rho = singularity.rho.value();
        mpfr_set(limits.rho.raw(), rho.raw(), MPFR_RNDN);
    } catch (const InvalidValues &) {
        return std::nullopt;
    }
    // The proportions at two points below rho, carried to s = 1/E_s = 0 along a line.
    std::vector<double> s(2);
    std::vector<std::vector<double>> ratios(2);
    for (int at = 0; at < 2; ++at) {
        Float t(kBits), shift(kBits);
        mpfr_set_ui(shift.raw(), 10, MPFR_RNDN);
        mpfr_pow_si(shift.raw(), shift.raw(), kLimitExponents[at], MPFR_RNDN);
        mpfr_ui_sub(shift.raw(), 1, shift.raw(), MPFR_RNDN);
        mpfr_mul(t.raw(), limits.rho.raw(), shift.raw(), MPFR_RNDN);
        try {
            Oracle oracle(context, point_at(context, t, direction));
            oracle.evaluate(kReadingPrecision, hooks);
            const ErrorFloat value = oracle.class_value_with_error(oracle.system().classes().front().symbol);
            const ErrorFloat mean = oracle.pointed_values(singular, hooks).front() / value;
            if (!mean.is_positive()) return std::nullopt;
            s[at] = 1 / mean.value_double();
            for (std::size_t v : others)
                ratios[at].push_back(((oracle.pointed_values(v, hooks).front() / value) / mean).value_double());
        } catch (const InvalidValues &) {
            return std::nullopt;
        }
    }
    for (std::size_t a = 0; a < others.size(); ++a) {
        const double limit = (ratios[0][a] * s[1] - ratios[1][a] * s[0]) / (s[1] - s[0]);
        if (!(limit > 0) || !std::isfinite(limit)) return std::nullopt;
        limits.logs.push_back(std::log(limit));
    }
    return limits;
}

std::string describe(const SpecContext &context, std::size_t singular, const std::vector<std::optional<double>> &p) {
    std::ostringstream text;
    text << context.variables()[singular].display() << " singular";
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i]) text << ", " << context.variables()[i].display() << " = " << *p[i] << " " << context.variables()[singular].display();
    return text.str();
}

}  // namespace

std::vector<double> tune_singular(const SpecContext &context, const std::vector<std::optional<double>> &proportions,
                                  const ComputationHooks &hooks) {
    const std::size_t n = context.variables().size();
    if (proportions.size() != n) abort_with("Tuning at the singularity needs one entry per variable");
    std::size_t singular = n;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < n; ++i) {
        if (!proportions[i]) {
            if (singular != n) abort_with("Tuning at the singularity needs exactly one singular variable");
            singular = i;
            continue;
        }
        if (!(*proportions[i] > 0) || !std::isfinite(*proportions[i]))
            fail_invalid_values("A proportion of mean sizes must be a positive number, not " +
                                std::to_string(*proportions[i]));
        others.push_back(i);
    }
    if (singular == n) abort_with("Tuning at the singularity needs exactly one singular variable");
    auto fail = [&](const std::string &why) -> std::vector<double> {
        fail_invalid_values("No point of the singular surface of " + context.primary_class().symbol.display() +
                            " gives the proportions " + describe(context, singular, proportions) + ": " + why);
    };
    const std::size_t k = others.size();
    auto direction_of = [&](const std::vector<double> &psi) {
        std::vector<double> direction(n, 0.0);
        direction[singular] = 1.0;
        for (std::size_t a = 0; a < k; ++a) direction[others[a]] = std::exp(psi[a]);
        return direction;
    };
    std::vector<double> goal, psi;
    for (std::size_t v : others) {
        goal.push_back(std::log(*proportions[v]));
        psi.push_back(std::log(*proportions[v]));
    }
    auto residual_at = [&](const std::vector<double> &at) -> std::optional<std::pair<Limits, std::vector<double>>> {
        auto limits = limits_along(context, direction_of(at), singular, others, hooks);
        if (!limits) return std::nullopt;
        std::vector<double> f(k);
        for (std::size_t a = 0; a < k; ++a) f[a] = limits->logs[a] - goal[a];
        return std::make_pair(std::move(*limits), std::move(f));
    };
    auto current = residual_at(psi);
    if (!current) return fail("the class has no singularity in these variables");
    auto size_of = [](const std::vector<double> &f) {
        double largest = 0;
        for (double v : f) largest = std::max(largest, std::fabs(v));
        return largest;
    };
    for (int iteration = 0; iteration < kMostIterations && size_of(current->second) > kConverged; ++iteration) {
        hooks.poll();
        std::vector<std::vector<double>> jacobian(k, std::vector<double>(k));
        for (std::size_t b = 0; b < k; ++b) {
            std::vector<double> moved = psi;
            moved[b] += kDifferenceStep;
            auto shifted = residual_at(moved);
            if (!shifted) return fail("the proportions do not vary with the parameters");
            for (std::size_t a = 0; a < k; ++a)
                jacobian[a][b] = (shifted->second[a] - current->second[a]) / kDifferenceStep;
        }
        std::vector<double> rhs(k);
        for (std::size_t a = 0; a < k; ++a) rhs[a] = -current->second[a];
        std::optional<std::vector<double>> solved = solve_linear_system(jacobian, rhs, DoubleField{}, hooks);
        if (!solved) return fail("the proportions do not vary with the parameters");
        std::vector<double> &delta = *solved;
        bool moved = false;
        for (int halving = 0; halving < kMostHalvings && !moved; ++halving) {
            std::vector<double> next = psi;
            for (std::size_t a = 0; a < k; ++a) next[a] += std::clamp(delta[a], -kLongestStep, kLongestStep);
            auto reached = residual_at(next);
            if (reached && size_of(reached->second) < size_of(current->second)) {
                psi = std::move(next);
                current = std::move(reached);
                moved = true;
            } else {
                for (double &d : delta) d /= 2;
            }
        }
        if (!moved) break;
    }
    if (size_of(current->second) > kAccepted) return fail("the proportions stay away from those asked for");

    // The point rho·d, rounded down (inside the domain, as close to the singularity as doubles go).
    const std::vector<double> direction = direction_of(psi);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        Float product(kBits + 64);
        mpfr_mul_d(product.raw(), current->first.rho.raw(), direction[i], MPFR_RNDD);
        x[i] = mpfr_get_d(product.raw(), MPFR_RNDD);
    }
    for (int step = 0; step < kMostStepsInside; ++step) {
        std::unordered_map<Variable, Float> values;
        for (std::size_t i = 0; i < n; ++i) values.emplace(context.variables()[i], Float(53, x[i]));
        Oracle oracle(context, ParameterValues<Float>(std::move(values)));
        try {
            oracle.evaluate(kInsidePrecision, hooks);
            return x;
        } catch (const InvalidValues &) {
            x[singular] = std::nextafter(x[singular], 0.0);  // on the surface itself: one step inside
        }
    }
    return fail("no point with double parameters lies inside the domain next to it");
}

}  // namespace tarnix
