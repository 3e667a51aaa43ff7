#include "tuning/tuner.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "math/linear_solve.h"
#include "oracle/oracle.h"
#include "support/failure.h"
#include "tuning/mean_sizes.h"

namespace tarnix {
namespace {

// Accuracy of the values behind the mean sizes: the precision number 8 (about 31 bits) tells
// means apart to about 1e-9, far below what sampling can see.
constexpr std::uint32_t kPrecisionNumber = 8;

std::string describe(const SpecContext &context, const std::vector<std::optional<double>> &targets) {
    std::ostringstream text;
    bool first = true;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i]) continue;
        if (!first) text << ", ";
        first = false;
        text << context.variables()[i].display() << " = " << *targets[i];
    }
    return text.str();
}

ParameterValues<Float> parameters_of(const SpecContext &context, const std::vector<double> &x) {
    std::unordered_map<Variable, Float> values;
    for (std::size_t i = 0; i < x.size(); ++i) values.emplace(context.variables()[i], Float(53, x[i]));
    return ParameterValues<Float>(std::move(values));
}

// Mean sizes and log C at parameters, from one oracle moved from point to point (each evaluation
// starts from the last values).
class Probe {
public:
    Probe(const SpecContext &context, const std::vector<double> &x, const ComputationHooks &hooks)
        : context_(context), oracle_(context, parameters_of(context, x)), hooks_(hooks) {}

    struct Reading {
        std::vector<double> means;
        double variance = 0;  // of the variable asked for, if any
    };
    // Nothing outside the domain (or where the values vanish, or too close to the singularity for
    // the derivatives). With `variance_of`, also the variance of that variable's size.
    std::optional<Reading> at(const std::vector<double> &x, std::optional<std::size_t> variance_of = std::nullopt) {
        for (double value : x)
            if (!(value >= 0) || !std::isfinite(value)) return std::nullopt;
        try {
            oracle_.move_to(parameters_of(context_, x));
            oracle_.evaluate(kPrecisionNumber, hooks_);
            const ErrorFloat value = oracle_.class_value_with_error(oracle_.system().classes().front().symbol);
            if (value.midpoint_sign() <= 0) return std::nullopt;
            Reading reading;
            for (std::size_t v = 0; v < x.size(); ++v) {
                if (v == variance_of) {
                    Oracle::Pointed pointed = oracle_.pointed_twice(v, hooks_);
                    const double mean = (pointed.once.front() / value).value_double();
                    reading.means.push_back(mean);
                    reading.variance = (pointed.twice.front() / value).value_double() - mean * mean;
                } else {
                    reading.means.push_back((oracle_.pointed_values(v, hooks_).front() / value).value_double());
                }
            }
            return reading;
        } catch (const InvalidValues &) {
            return std::nullopt;
        }
    }

private:
    const SpecContext &context_;
    Oracle oracle_;
    const ComputationHooks &hooks_;
};

[[noreturn]] void unreachable(const SpecContext &context, const std::vector<std::optional<double>> &targets,
                              const std::string &why) {
    fail_invalid_values("No parameters give objects of class " + context.primary_class().symbol.display() +
                        " the mean sizes " + describe(context, targets) + ": " + why);
}

// One target: Newton's method on h(θ) = 1/E(θ)^2 in θ = log x, with h' = -2 Var / E^3 (the
// variance of the size from the values pointed twice). Next to a square-root singularity h is
// close to linear (E grows like (1 - x/rho)^(-1/2)), so the steps reach targets up to where doubles
// end next to rho in a few iterations. A step that leaves the domain is halved; the points met
// bound the search.
std::vector<double> tune_one(const SpecContext &context, const std::vector<std::optional<double>> &targets,
                             std::vector<double> x, std::size_t v, Probe &probe) {
    const double target = *targets[v];
    // A start inside the domain. (It avoids simple numbers such as 1/2 and 1/4, often
    // singularities, where the oracle works hardest.)
    double theta = std::log(0.3);
    std::optional<Probe::Reading> reading;
    while (true) {
        x[v] = std::exp(theta);
        reading = probe.at(x, v);
        if (reading) break;
        theta -= std::log(2.1);
        if (theta < -690) unreachable(context, targets, "the generating functions diverge at every parameter");
    }
    // Errors are compared as ratios: for huge targets the differences all round to the target.
    auto error_of = [&](double mean) { return std::fabs(std::log(mean / target)); };
    double best = x[v], best_error = error_of(reading->means[v]);
    double inside_above = INFINITY;  // log of the least point found outside the domain
    for (int step = 0; step < 200; ++step) {
        const double mean = reading->means[v];
        if (std::fabs(mean - target) <= 1e-10 * target) break;
        if (!(reading->variance > 0)) break;  // a size that does not vary: no other mean here
        // Newton on h = 1/E^2 - 1/target^2, with a step of at most a factor e^2 in x.
        double delta = (1 / (mean * mean) - 1 / (target * target)) * mean * mean * mean / (2 * reading->variance);
        delta = std::clamp(delta, -2.0, 2.0);
        bool moved = false;
        for (int halving = 0; halving < 60 && !moved; ++halving, delta /= 2) {
            const double next = theta + delta;
            if (next >= inside_above) continue;
            x[v] = std::exp(next);
            if (x[v] == std::exp(theta)) break;  // no double in between
            auto at_next = probe.at(x, v);
            if (!at_next) {
                inside_above = std::min(inside_above, next);
                continue;
            }
            theta = next;
            reading = std::move(at_next);
            moved = true;
        }
        if (!moved) break;
        if (error_of(reading->means[v]) < best_error) {
            best = std::exp(theta);
            best_error = error_of(reading->means[v]);
        }
        if (theta < -690) unreachable(context, targets, "the target lies below the least mean size");
    }
    x[v] = best;
    if (best_error <= 1e-6) return x;
    // Next to the singularity one unit in the last place of x moves the mean by a visible amount:
    // the closest double is the answer when its neighbours' means lie on either side of the target.
    reading = probe.at(x, v);
    if (!reading) unreachable(context, targets, "the mean sizes cannot be computed next to the target");
    const double mean = reading->means[v];
    auto mean_at = [&](double point) -> std::optional<double> {
        std::vector<double> y = x;
        y[v] = point;
        auto at = probe.at(y);
        return at ? std::optional<double>(at->means[v]) : std::nullopt;
    };
    const auto below = mean_at(std::nextafter(best, 0.0)), above = mean_at(std::nextafter(best, INFINITY));
    auto brackets = [&](const std::optional<double> &other) {
        return other && (std::min(mean, *other) <= target && target <= std::max(mean, *other));
    };
    if (brackets(below) || brackets(above)) return x;
    if (mean > target || !(reading->variance > 0))
        unreachable(context, targets, mean > target ? "the target lies below the least mean size"
                                                    : "the mean sizes stay below the target up to the singularity");
    // Below the target at the edge of the domain: when the Newton step to the target is far below
    // the spacing of doubles the mean grows without bound there; when it is not, the mean stays
    // bounded up to the singularity.
    const double step = (1 / (mean * mean) - 1 / (target * target)) * mean * mean * mean / (2 * reading->variance);
    if (step < 1e-12)
        unreachable(context, targets,
                    "the target needs a parameter closer to the singularity than a 64-bit float can hold");
    unreachable(context, targets, "the mean sizes stay below the target up to the singularity");
}

// Several targets: nested. The first targeted variable is tuned alone (as above, robust up to the
// singular surface) for given values of the others; those are found by Newton's method on
// R_j(ψ) = log(E_j / target_j), ψ = their logarithms, with a finite-difference jacobian and
// backtracking on |R|. Once the first mean is pinned to its target the others are proportions,
// which move smoothly along the surface even where the means blow up next to it.
std::vector<double> tune_several(const SpecContext &context, const std::vector<std::optional<double>> &targets,
                                 std::vector<double> x, const std::vector<std::size_t> &tuned, Probe &probe,
                                 const ComputationHooks &hooks) {
    const std::size_t main = tuned.front();
    const std::vector<std::size_t> others(tuned.begin() + 1, tuned.end());
    const std::size_t k = others.size();
    for (std::size_t i : others) x[i] = 1.0;

    // The first variable tuned for the others at exp(ψ), and the residuals R.
    struct Point {
        std::vector<double> x;
        std::vector<double> r;
    };
    auto point_at = [&](const std::vector<double> &psi) -> std::optional<Point> {
        std::vector<double> at = x;
        for (std::size_t a = 0; a < k; ++a) at[others[a]] = std::exp(psi[a]);
        try {
            at = tune_one(context, targets, at, main, probe);
        } catch (const InvalidValues &) {
            return std::nullopt;  // no parameter of the first variable there
        }
        auto reading = probe.at(at);
        if (!reading) return std::nullopt;
        Point p{at, {}};
        for (std::size_t i : others) p.r.push_back(std::log(reading->means[i] / *targets[i]));
        return p;
    };
    auto norm = [](const std::vector<double> &r) {
        double sum = 0;
        for (double v : r) sum += v * v;
        return std::sqrt(sum);
    };

    std::vector<double> psi(k, 0.0);
    std::optional<Point> current = point_at(psi);
    if (!current) unreachable(context, targets, "no mix of parameters gives these proportions");
    for (int iteration = 0; iteration < 100; ++iteration) {
        hooks.poll();
        if (norm(current->r) <= 1e-10) return current->x;
        // The jacobian of R in ψ by differences.
        constexpr double kStep = 1e-5;
        std::vector<std::vector<double>> jacobian(k, std::vector<double>(k));
        for (std::size_t b = 0; b < k; ++b) {
            std::vector<double> moved = psi;
            moved[b] += kStep;
            auto shifted = point_at(moved);
            double step = kStep;
            if (!shifted) {
                moved[b] = psi[b] - kStep;
                step = -kStep;
                shifted = point_at(moved);
                if (!shifted) unreachable(context, targets, "no mix of parameters gives these proportions");
            }
            for (std::size_t a = 0; a < k; ++a) jacobian[a][b] = (shifted->r[a] - current->r[a]) / step;
        }
        std::vector<double> direction;
        try {
            direction = solve_linear_system(std::move(jacobian), current->r, DoubleField{}, hooks);
        } catch (const Abort &) {
            unreachable(context, targets, "no mix of parameters gives these proportions");
        }
        bool moved = false;
        double length = 1;
        for (int halving = 0; halving < 40 && !moved; ++halving, length /= 2) {
            std::vector<double> candidate = psi;
            for (std::size_t a = 0; a < k; ++a) candidate[a] -= length * direction[a];
            auto at_candidate = point_at(candidate);
            if (at_candidate && norm(at_candidate->r) < norm(current->r)) {
                psi = std::move(candidate);
                current = std::move(at_candidate);
                moved = true;
            }
        }
        if (!moved) break;
        for (double value : psi)
            if (std::fabs(value) > 700) unreachable(context, targets, "no mix of parameters gives these proportions");
    }
    // Next to the singular surface the doubles' resolution of the first parameter limits how
    // closely the proportions follow (a thousandth is far below what sampling sees); elsewhere a
    // proportion that stays off is one the specification cannot have.
    const double tolerance = *targets[main] > 1e5 ? 1e-3 : 1e-6;
    if (norm(current->r) > tolerance) unreachable(context, targets, "no mix of parameters gives these proportions");
    return current->x;
}

}  // namespace

std::vector<double> tune(const SpecContext &context, const std::vector<std::optional<double>> &targets,
                         const std::vector<double> &fixed, const ComputationHooks &hooks) {
    const std::size_t n = context.variables().size();
    if (targets.size() != n || fixed.size() != n) abort_with("Tuning needs one target or value per variable");
    std::vector<std::size_t> tuned;
    std::vector<double> x = fixed;
    for (std::size_t i = 0; i < n; ++i) {
        if (!targets[i]) continue;
        if (!(*targets[i] > 0) || !std::isfinite(*targets[i]))
            fail_invalid_values("A target mean size must be a positive number, not " + std::to_string(*targets[i]));
        tuned.push_back(i);
        x[i] = 0.5;
    }
    if (tuned.empty()) return x;
    Probe probe(context, x, hooks);
    if (tuned.size() == 1) return tune_one(context, targets, x, tuned.front(), probe);
    return tune_several(context, targets, x, tuned, probe, hooks);
}

}  // namespace tarnix
