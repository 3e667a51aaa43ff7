#include "tuning/tuner.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "math/linear_solve.h"
#include "oracle/double_estimates.h"
#include "oracle/oracle.h"
#include "support/failure.h"
#include "tuning/mean_sizes.h"

namespace tarnix {
namespace {

// Accuracy of the values behind the mean sizes: from the precision number 12 (about 44 bits) up,
// until the means are known to 1e-10 and the variance (for Newton's steps) to 1e-4. Next to the
// singularity I - J is nearly singular and both lose about as many digits as the mean has.
constexpr std::uint32_t kLeastPrecisionNumber = 12, kMostPrecisionNumber = 256;
constexpr double kMeanAccuracy = 1e-10, kVarianceAccuracy = 1e-4;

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

// Points with a non-negative finite value for every variable.
bool is_point(const std::vector<double> &x) {
    return std::all_of(x.begin(), x.end(), [](double value) { return value >= 0 && std::isfinite(value); });
}

// Mean sizes at parameters, from one oracle moved from point to point (each evaluation starts
// from the last values), or estimated in doubles.
class Probe {
public:
    Probe(const SpecContext &context, const std::vector<double> &x, const ComputationHooks &hooks)
        : context_(context), oracle_(context, parameters_of(context, x)), hooks_(hooks),
          estimates_apply_(estimates_in_doubles_apply(oracle_.system())) {}

    struct Reading {
        std::vector<double> means;
        double variance = 0;  // of the variable asked for, if any
        bool accurate = true;
    };
    // Nothing outside the domain (or where the values vanish, or too close to the singularity for
    // the derivatives). With `variance_of`, also the variance of that variable's size.
    std::optional<Reading> at(const std::vector<double> &x, std::optional<std::size_t> variance_of = std::nullopt) {
        if (!is_point(x)) return std::nullopt;
        try {
            oracle_.move_to(parameters_of(context_, x));
            // Nearby points need about the same precision: start from the last one's.
            for (std::uint32_t p = precision_number_;; p *= 2) {
                oracle_.evaluate(p, hooks_);
                auto reading = read(variance_of);
                if (!reading || reading->accurate || 2 * p > kMostPrecisionNumber) {
                    if (reading) precision_number_ = p;
                    return reading;
                }
            }
        } catch (const InvalidValues &) {
            return std::nullopt;
        }
    }

    // The mean and variance of one variable's size estimated in doubles (see double_estimates.h),
    // or nothing where they cannot be, or where the system calls classes at powers.
    bool estimates_apply() const { return estimates_apply_; }
    std::optional<Reading> estimate(const std::vector<double> &x, std::size_t variable) {
        if (!estimates_apply_ || !is_point(x)) return std::nullopt;
        // Values at a point below this one start the iteration close to the solution.
        bool above_last = !last_estimate_point_.empty();
        for (std::size_t i = 0; i < x.size() && above_last; ++i) above_last = x[i] >= last_estimate_point_[i];
        auto estimate = estimate_in_doubles(oracle_.system(), x, variable, hooks_,
                                            above_last ? last_estimate_values_ : std::vector<double>{});
        if (!estimate || !(estimate->values.front() > 0)) return std::nullopt;
        last_estimate_point_ = x;
        last_estimate_values_ = estimate->values;
        Reading reading;
        reading.means.assign(x.size(), 0.0);
        const double mean = estimate->once.front() / estimate->values.front();
        reading.means[variable] = mean;
        reading.variance = estimate->twice.front() / estimate->values.front() - mean * mean;
        return reading;
    }

private:
    // The readings from the oracle's values at the current point and precision.
    std::optional<Reading> read(std::optional<std::size_t> variance_of) {
        const ErrorFloat value = oracle_.class_value_with_error(oracle_.system().classes().front().symbol);
        if (value.midpoint_sign() <= 0) return std::nullopt;
        Reading reading;
        auto keep_mean = [&](const ErrorFloat &mean) {
            reading.means.push_back(mean.value_double());
            reading.accurate = reading.accurate && mean.relative_error() <= kMeanAccuracy;
        };
        for (std::size_t v = 0; v < context_.variables().size(); ++v) {
            if (v == variance_of) {
                Oracle::Pointed pointed = oracle_.pointed_twice(v, hooks_);
                const ErrorFloat mean = pointed.once.front() / value;
                keep_mean(mean);
                const ErrorFloat variance = pointed.twice.front() / value - mean * mean;
                reading.variance = variance.value_double();
                reading.accurate = reading.accurate && variance.relative_error() <= kVarianceAccuracy;
            } else {
                keep_mean(oracle_.pointed_values(v, hooks_).front() / value);
            }
        }
        return reading;
    }

    const SpecContext &context_;
    Oracle oracle_;
    const ComputationHooks &hooks_;
    bool estimates_apply_;
    std::vector<double> last_estimate_point_, last_estimate_values_;
    std::uint32_t precision_number_ = kLeastPrecisionNumber;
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
//
// Where the system allows, the walk runs first on estimates in doubles, then goes on from the
// point reached with proven values, which usually need a step or two more.
struct Walk {
    double theta = 0;          // the current point, inside the domain
    Probe::Reading reading;    // there
    double best = 0;           // the point whose mean came closest to the target
    double best_error = INFINITY;
    std::vector<double> path;  // the points walked through, in order
};

// The step in θ that takes h = 1/E^2 to `aim` along its tangent (h' = -2 Var / E^3).
double newton_step(double mean, double variance, double aim) {
    return (aim - 1 / (mean * mean)) / (-2 * variance / (mean * mean * mean));
}

template <class ReadingAt>
Walk walk_towards(double target, std::size_t v, double theta, Probe::Reading reading, double tolerance, int steps,
                  ReadingAt &&reading_at) {
    // Errors are compared as ratios: for huge targets the differences all round to the target.
    auto error_of = [&](double mean) { return std::fabs(std::log(mean / target)); };
    Walk walk;
    walk.theta = theta;
    walk.best = std::exp(theta);
    walk.best_error = error_of(reading.means[v]);
    walk.reading = std::move(reading);
    walk.path.push_back(theta);
    double inside_above = INFINITY;  // log of the least point found outside the domain
    // How far h strayed from its tangent over the last step, relative to the step's change of h.
    // Towards the singularity the target often lies far closer to it than the steps are long: a
    // full step with the slightest curvature of h would leave the domain, so each step aims only
    // at a fraction of h that the tangent's error allows, and at the target once that is nearer.
    double curvature = 0.1;
    for (int step = 0; step < steps; ++step) {
        const double mean = walk.reading.means[v];
        if (std::fabs(mean - target) <= tolerance * target) break;
        if (!(walk.reading.variance > 0)) break;  // a size that does not vary: no other mean here
        // Newton on h = 1/E^2 - 1/target^2, with a step of at most a factor e^2 in x.
        const double h = 1 / (mean * mean), slope = -2 * walk.reading.variance / (mean * mean * mean);
        double aim = 1 / (target * target);
        if (aim < h) aim = std::max(aim, std::min(0.5, 4 * curvature) * h);
        double delta = std::clamp(newton_step(mean, walk.reading.variance, aim), -2.0, 2.0);
        bool moved = false;
        for (int halving = 0; halving < 60 && !moved; ++halving, delta /= 2) {
            const double next = walk.theta + delta;
            if (next >= inside_above) continue;
            if (std::exp(next) == std::exp(walk.theta)) break;  // no double in between
            auto at_next = reading_at(next);
            if (!at_next) {
                inside_above = std::min(inside_above, next);
                continue;
            }
            const double reached = 1 / (at_next->means[v] * at_next->means[v]);
            if (reached != h) curvature = std::fabs(reached - (h + slope * delta)) / std::fabs(reached - h);
            walk.theta = next;
            walk.reading = std::move(*at_next);
            walk.path.push_back(next);
            moved = true;
        }
        if (!moved) break;
        if (error_of(walk.reading.means[v]) < walk.best_error) {
            walk.best = std::exp(walk.theta);
            walk.best_error = error_of(walk.reading.means[v]);
        }
        if (walk.theta < -690) break;
    }
    return walk;
}

std::vector<double> tune_one(const SpecContext &context, const std::vector<std::optional<double>> &targets,
                             std::vector<double> x, std::size_t v, Probe &probe) {
    const double target = *targets[v];
    auto proven_at = [&](double theta) {
        x[v] = std::exp(theta);
        return probe.at(x, v);
    };
    auto estimated_at = [&](double theta) {
        x[v] = std::exp(theta);
        return probe.estimate(x, v);
    };
    // A start inside the domain. (It avoids simple numbers such as 1/2 and 1/4, often
    // singularities, where the oracle works hardest.)
    auto start_from = [&](auto &&reading_at) -> std::pair<double, std::optional<Probe::Reading>> {
        for (double theta = std::log(0.3); theta >= -690; theta -= std::log(2.1))
            if (auto reading = reading_at(theta)) return {theta, std::move(reading)};
        return {0.0, std::nullopt};
    };

    // Estimates first; the proven walk starts from the last point of theirs that is proven
    // inside the domain.
    std::optional<std::pair<double, Probe::Reading>> start;
    if (probe.estimates_apply()) {
        auto [theta, reading] = start_from(estimated_at);
        if (reading) {
            const Walk estimated = walk_towards(target, v, theta, std::move(*reading), 1e-6, 100, estimated_at);
            for (auto at = estimated.path.rbegin(); at != estimated.path.rend() && !start; ++at)
                if (auto proven = proven_at(*at)) start.emplace(*at, std::move(*proven));
        }
    }
    if (!start) {
        auto [theta, reading] = start_from(proven_at);
        if (!reading) unreachable(context, targets, "the generating functions diverge at every parameter");
        start.emplace(theta, std::move(*reading));
    }
    const Walk walk = walk_towards(target, v, start->first, std::move(start->second), 1e-9, 200, proven_at);
    if (walk.theta < -690) unreachable(context, targets, "the target lies below the least mean size");
    const double best = walk.best;
    x[v] = best;
    if (walk.best_error <= 1e-6) return x;
    // Next to the singularity one unit in the last place of x moves the mean by a visible amount:
    // the closest double is the answer when the mean at its neighbour on the target's side lies
    // beyond the target.
    const std::optional<Probe::Reading> reading = best == std::exp(walk.theta) ? walk.reading : probe.at(x, v);
    if (!reading) unreachable(context, targets, "the mean sizes cannot be computed next to the target");
    const double mean = reading->means[v];
    {
        std::vector<double> y = x;
        y[v] = std::nextafter(best, mean < target ? INFINITY : 0.0);
        auto neighbour = probe.at(y);
        if (neighbour && (mean < target) == (neighbour->means[v] >= target)) return x;
    }
    if (mean > target || !(reading->variance > 0))
        unreachable(context, targets, mean > target ? "the target lies below the least mean size"
                                                    : "the mean sizes stay below the target up to the singularity");
    // Below the target at the edge of the domain: when the Newton step to the target is far below
    // the spacing of doubles the mean grows without bound there; when it is not, the mean stays
    // bounded up to the singularity.
    if (newton_step(mean, reading->variance, 1 / (target * target)) < 1e-12)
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
