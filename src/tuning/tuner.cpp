#include "tuning/tuner.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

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
// Where the doubles' resolution of the parameters leaves a larger floor, the means need only a
// fraction of it (up to a coarsest accuracy).
constexpr double kFloorOverMeanAccuracy = 32, kCoarsestMeanAccuracy = 1e-6;

// The search policy, shared by the one-target and the several-target searches.
//
// The start: the tuned parameters all at one value, from kFirstStart down by factors of
// kStartFactor until the values exist there. (It avoids simple numbers such as 1/2 and 1/4, often
// singularities, where the oracle works hardest.)
constexpr double kFirstStart = 0.3, kStartFactor = 2.1;
// The least log x searched, about log 1e-300, near the end of the doubles (the least is e^-745):
// no start is sought below it, and a walk that gets there is after a target below the least mean
// size.
constexpr double kLeastLogParameter = -690;
// Parameters beyond these bounds: the search has run off to the edge of the doubles.
constexpr double kLeastParameter = 1e-300, kLargestParameter = 1e300;
// A Newton step moves log x by at most this much (a factor e^2 in x) in any variable: far from the
// target the tangent is no guide beyond that.
constexpr double kLongestLogStep = 2;
// The tuned parameters' value in the probe's oracle before the start is found: any valid one
// (the oracle moves to the start before its first evaluation).
constexpr double kPlaceholder = 0.5;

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
        double log_value = 0;  // of the primary class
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
    // or nothing where they cannot be.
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

    // The accuracy of proven means (kMeanAccuracy unless set): a search whose answer can only be
    // as close as the doubles' resolution of the parameters needs no more than a fraction of that.
    void set_mean_accuracy(double accuracy) { mean_accuracy_ = accuracy; }

    // The means and covariance of the tuned variables' sizes and log C: estimated in doubles, or
    // with proven means (and the covariance, which only steers Newton's steps, estimated where
    // the estimates exist, proven otherwise).
    struct Moments {
        std::vector<double> x, means;
        std::vector<std::vector<double>> covariance;
        double log_value = 0;
    };
    std::optional<Moments> moments(const std::vector<double> &x, const std::vector<std::size_t> &tuned, bool proven) {
        if (!is_point(x)) return std::nullopt;
        std::optional<DoubleMoments> estimate;
        // Values at a point below this one start the iteration close to the solution.
        bool above_last = !last_estimate_point_.empty();
        for (std::size_t i = 0; i < x.size() && above_last; ++i) above_last = x[i] >= last_estimate_point_[i];
        if (estimates_apply_) {
            estimate = estimate_moments_in_doubles(oracle_.system(), x, tuned, hooks_,
                                                   above_last ? last_estimate_values_ : std::vector<double>{});
            if (estimate) {
                last_estimate_point_ = x;
                last_estimate_values_ = estimate->values;
            }
        }
        Moments moments;
        moments.x = x;
        if (!proven) {
            if (!estimate) return std::nullopt;
            moments.means = std::move(estimate->means);
            moments.covariance = std::move(estimate->covariance);
            moments.log_value = std::log(estimate->values.front());
            return moments;
        }
        auto reading = at(x);
        if (!reading) return std::nullopt;
        for (std::size_t i : tuned) moments.means.push_back(reading->means[i]);
        moments.log_value = reading->log_value;
        if (estimate) {
            moments.covariance = std::move(estimate->covariance);
            return moments;
        }
        // D_a D_b = (D_(a+b)^2 - D_a^2 - D_b^2) / 2 over the oracle's values at x.
        try {
            const ErrorFloat value = oracle_.class_value_with_error(oracle_.system().classes().front().symbol);
            auto second = [&](std::size_t a, std::size_t b) {
                std::vector<bool> marked(x.size(), false);
                marked[tuned[a]] = marked[tuned[b]] = true;
                return (oracle_.pointed_twice(marked, hooks_).twice.front() / value).value_double();
            };
            const std::size_t k = tuned.size();
            std::vector<double> squares(k);
            moments.covariance.assign(k, std::vector<double>(k));
            for (std::size_t a = 0; a < k; ++a) {
                squares[a] = second(a, a);
                moments.covariance[a][a] = squares[a] - moments.means[a] * moments.means[a];
                for (std::size_t b = 0; b < a; ++b)
                    moments.covariance[a][b] = moments.covariance[b][a] =
                        (second(a, b) - squares[a] - squares[b]) / 2 - moments.means[a] * moments.means[b];
            }
        } catch (const InvalidValues &) {
            return std::nullopt;
        }
        return moments;
    }

private:
    // The readings from the oracle's values at the current point and precision.
    std::optional<Reading> read(std::optional<std::size_t> variance_of) {
        const ErrorFloat value = oracle_.class_value_with_error(oracle_.system().classes().front().symbol);
        if (value.midpoint_sign() <= 0) return std::nullopt;
        Reading reading;
        reading.log_value = std::log(value.value_double());
        auto keep_mean = [&](const ErrorFloat &mean) {
            reading.means.push_back(mean.value_double());
            reading.accurate = reading.accurate && mean.relative_error() <= mean_accuracy_;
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
    double mean_accuracy_ = kMeanAccuracy;
    std::uint32_t precision_number_ = kLeastPrecisionNumber;
};

[[noreturn]] void unreachable(const SpecContext &context, const std::vector<std::optional<double>> &targets,
                              const std::string &why) {
    fail_invalid_values("No parameters give objects of class " + context.primary_class().symbol.display() +
                        " the mean sizes " + describe(context, targets) + ": " + why);
}

// The first start inside the domain (see kFirstStart) with its reading, given by reading_at(θ)
// for the tuned parameters at e^θ; nothing when there is none down to kLeastLogParameter.
template <class ReadingAt, class Reading = typename std::invoke_result_t<ReadingAt &, double>::value_type>
std::optional<std::pair<double, Reading>> first_start(ReadingAt &&reading_at) {
    for (double theta = std::log(kFirstStart); theta >= kLeastLogParameter; theta -= std::log(kStartFactor))
        if (auto reading = reading_at(theta)) return std::make_pair(theta, std::move(*reading));
    return std::nullopt;
}

// One target: Newton's method on h(θ) = 1/E(θ)^2 in θ = log x, with h' = -2 Var / E^3 (the
// variance of the size from the values pointed twice). Next to a square-root singularity h is
// close to linear (E grows like (1 - x/rho)^(-1/2)), so the steps reach targets up to where doubles
// end next to rho in a few iterations. A step that leaves the domain is halved; the points met
// bound the search.
//
// Where the system allows, the walk runs first on estimates in doubles, then goes on from the
// point reached with proven values, which usually need a step or two more.
//
// The walk on estimates ends within a relative kEstimatedWalkTolerance of the target, the proven
// one within kProvenWalkTolerance, each after at most so many steps; the answer meets the target
// when its mean lies within kMetTarget (as |log(E/τ)|), and otherwise when it is the double next
// to the singularity whose neighbour's mean lies beyond the target (a Newton step to the target
// shorter than kSubDoubleStep in log x: below the doubles' spacing there).
constexpr double kEstimatedWalkTolerance = 1e-6, kProvenWalkTolerance = 1e-9, kMetTarget = 1e-6;
constexpr int kMostEstimatedWalkSteps = 100, kMostProvenWalkSteps = 200;
constexpr double kSubDoubleStep = 1e-12;
// Each step aims at a fraction of h that the tangent's error allows: at most kLargestAimFraction,
// and kCurvatureMargin times the last relative error of the tangent (kFirstCurvature before
// a step has measured one). A step that leaves the domain is halved, at most kMostHalvings times.
constexpr double kFirstCurvature = 0.1, kCurvatureMargin = 4, kLargestAimFraction = 0.5;
constexpr int kMostHalvings = 60;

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
    double curvature = kFirstCurvature;
    for (int step = 0; step < steps; ++step) {
        const double mean = walk.reading.means[v];
        if (std::fabs(mean - target) <= tolerance * target) break;
        if (!(walk.reading.variance > 0)) break;  // a size that does not vary: no other mean here
        // Newton on h = 1/E^2 - 1/target^2.
        const double h = 1 / (mean * mean), slope = -2 * walk.reading.variance / (mean * mean * mean);
        double aim = 1 / (target * target);
        if (aim < h) aim = std::max(aim, std::min(kLargestAimFraction, kCurvatureMargin * curvature) * h);
        double delta = std::clamp(newton_step(mean, walk.reading.variance, aim), -kLongestLogStep, kLongestLogStep);
        bool moved = false;
        for (int halving = 0; halving < kMostHalvings && !moved; ++halving, delta /= 2) {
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
        // Back to the point before the last: the target lies between two neighbouring doubles.
        const std::size_t n = walk.path.size();
        if (n >= 3 && std::exp(walk.path[n - 1]) == std::exp(walk.path[n - 3])) break;
        if (walk.theta < kLeastLogParameter) break;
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
    // Estimates first; the proven walk starts from the last point of theirs that is proven
    // inside the domain.
    std::optional<std::pair<double, Probe::Reading>> start;
    if (probe.estimates_apply()) {
        if (auto estimated_start = first_start(estimated_at)) {
            const Walk estimated = walk_towards(target, v, estimated_start->first, std::move(estimated_start->second),
                                                kEstimatedWalkTolerance, kMostEstimatedWalkSteps, estimated_at);
            for (auto at = estimated.path.rbegin(); at != estimated.path.rend() && !start; ++at)
                if (auto proven = proven_at(*at)) start.emplace(*at, std::move(*proven));
        }
    }
    if (!start) {
        start = first_start(proven_at);
        if (!start) unreachable(context, targets, "the generating functions diverge at every parameter");
    }
    const Walk walk = walk_towards(target, v, start->first, std::move(start->second), kProvenWalkTolerance,
                                   kMostProvenWalkSteps, proven_at);
    if (walk.theta < kLeastLogParameter) unreachable(context, targets, "the target lies below the least mean size");
    const double best = walk.best;
    x[v] = best;
    if (walk.best_error <= kMetTarget) return x;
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
    if (newton_step(mean, reading->variance, 1 / (target * target)) < kSubDoubleStep)
        unreachable(context, targets,
                    "the target needs a parameter closer to the singularity than a 64-bit float can hold");
    unreachable(context, targets, "the mean sizes stay below the target up to the singularity");
}

// Several targets: Newton's method in θ = log x on the tuned variables together. The parameters
// minimise the convex f(θ) = log C(e^θ) - τ·θ, whose gradient is E - τ and whose Hessian is the
// covariance matrix H of the sizes; Newton's step on f solves H d = τ - E.
//
// Next to the singular surface two things spoil that step. The means grow like the inverse square
// root of the distance to the surface, so that from far below a target the step overshoots beyond
// it; and the surface is curved, so that a step along it that corrects the proportions of the
// means leaves the domain (or lands far closer to the surface than meant) as soon as it is longer
// than the square root of the distance. So the step solves Newton's equations for the residuals
// (1/E_m^2 - 1/τ_m^2, log(E_a/E_m) - log(τ_a/τ_m)), m the variable of the largest target: the first
// is nearly linear in the distance to the surface, the others (proportions) smooth along it; next
// to the target the step is Newton's on f. Then the step control brings the main mean back to its
// target along θ_m alone (the same Newton's method on 1/E_m^2 as for one target, which backs off
// from the surface when the step crossed it), and accepts the point when the largest
// |log(E_a/τ_a)| has decreased, halving the step otherwise. Every point met lies in the domain.
// (f itself is no guide there: it keeps decreasing along the surface while the means run away
// from their targets, by steps that the growing Hessian makes ever shorter.)
using Several = Probe::Moments;

// The searches: in doubles to a relative error of kEstimatedError or kEstimatedFloors times the
// floor (the estimates' own error next to the singularity), then proven to kProvenError or the
// floor; an answer within kAcceptedError or kAcceptedFloors times the floor meets its targets.
constexpr double kEstimatedError = 1e-7, kEstimatedFloors = 8, kProvenError = 1e-13, kAcceptedFloors = 8;
constexpr double kAcceptedError = 10 * kMeanAccuracy;
// At most this many steps and readings (points evaluated) in either search; the proven one,
// when no estimate helped, as many as the estimates.
constexpr int kMostSteps = 100, kMostEstimatedReadings = 1000, kMostProvenReadings = 60;
// The main mean is brought back to within this fraction of the current error (a coarse one next
// to the targets, where Newton's steps land close anyway), in at most kMostWalkSteps steps.
constexpr double kFarWalkAccuracy = 0.01, kNearWalkAccuracy = 0.5, kNear = 1e-2;
constexpr int kMostWalkSteps = 12;
// Backing off from the surface along θ_m: by the square of the other variables' longest step
// first, kBackingGrowth times as far each time, at most kMostBackings times.
constexpr double kBackingGrowth = 4;
constexpr int kMostBackings = 40;
// Steps shorter than this fraction of Newton's are not tried: the step control has failed.
constexpr double kShortestStep = 1e-18;
// Proportions this close to their targets count as met (for the message of a failure).
constexpr double kProportionsMet = 1e-3;

// The largest |log(E_a / τ_a)|: the progress of Newton's steps.
double log_error(const std::vector<double> &means, const std::vector<double> &targets) {
    double largest = 0;
    for (std::size_t a = 0; a < means.size(); ++a)
        largest = std::max(largest, std::fabs(std::log(means[a] / targets[a])));
    return largest;
}

// The floor of a mean: its change over half a unit in the last place of every tuned parameter,
// relative to the target (dE_a = sum of H_ab dθ_b): how closely the nearest doubles to the exact
// parameters meet it.
double floor_of(const Several &at, const std::vector<std::size_t> &tuned, const std::vector<double> &targets,
                std::size_t a) {
    double sum = 0;
    for (std::size_t b = 0; b < targets.size(); ++b) {
        const double x = at.x[tuned[b]];
        sum += std::fabs(at.covariance[a][b]) * (std::nextafter(x, INFINITY) - x) / (2 * x);
    }
    return sum / targets[a];
}

// x with its tuned coordinates multiplied by e^(steps).
std::vector<double> moved(const std::vector<double> &x, const std::vector<std::size_t> &tuned,
                          const std::vector<double> &steps) {
    std::vector<double> y = x;
    for (std::size_t a = 0; a < tuned.size(); ++a) y[tuned[a]] += y[tuned[a]] * std::expm1(steps[a]);
    return y;
}

// From a point y (perhaps outside the domain): θ_m moved alone, by the walk of one target, until
// the main mean is within `accuracy` of its target or a few steps are done. `back` is where backing
// off from the surface starts.
template <class ReadingAt>
std::optional<Several> along_main(std::vector<double> y, std::size_t main, const std::vector<std::size_t> &tuned,
                                  double target, double accuracy, double back, ReadingAt &&reading_at) {
    const std::size_t v = tuned[main];
    std::map<double, Several> seen;  // by θ_m
    auto walk_reading = [&](double theta) -> std::optional<Probe::Reading> {
        y[v] = std::exp(theta);
        auto at = reading_at(y);
        if (!at) return std::nullopt;
        Probe::Reading reading;
        reading.means = at->means;
        reading.variance = at->covariance[main][main];
        seen.insert_or_assign(theta, std::move(*at));
        return reading;
    };
    const double start = std::log(y[v]);
    std::optional<Probe::Reading> first;
    double theta = start;
    for (int backing = 0; backing < kMostBackings; ++backing, back *= kBackingGrowth) {
        if ((first = walk_reading(theta))) break;
        theta = start - back;
    }
    if (!first) return std::nullopt;
    const Walk walk = walk_towards(target, main, theta, std::move(*first), accuracy, kMostWalkSteps, walk_reading);
    return std::move(seen.at(walk.theta));
}

// At most `readings` points are read (impossible targets lead to the edge of the domain, where
// each reading costs more). With `floors`, the search also ends where the error is within that
// many times the floor.
template <class ReadingAt>
Several newton_several(Several current, const std::vector<std::size_t> &tuned, const std::vector<double> &targets,
                       double tolerance, double floors, int iterations, int readings, ReadingAt &&read,
                       const ComputationHooks &hooks, std::vector<std::vector<double>> *path = nullptr) {
    auto reading_at = [&](const std::vector<double> &y) -> std::optional<Several> {
        if (readings <= 0) return std::nullopt;
        --readings;
        return read(y);
    };
    const std::size_t k = tuned.size();
    const auto main = static_cast<std::size_t>(std::max_element(targets.begin(), targets.end()) - targets.begin());
    for (int iteration = 0; iteration < iterations; ++iteration) {
        hooks.poll();
        const double error = log_error(current.means, targets);
        if (error <= tolerance) break;
        // Estimates next to the singularity err by a few times the doubles' resolution of the
        // parameters: there the proven values take over.
        if (floors > 0) {
            double largest_floor = 0;
            for (std::size_t a = 0; a < k; ++a)
                largest_floor = std::max(largest_floor, floor_of(current, tuned, targets, a));
            if (error <= floors * largest_floor) break;
        }
        const std::vector<std::vector<double>> &h = current.covariance;
        const double em = current.means[main], tm = targets[main];
        std::vector<std::vector<double>> jacobian(k, std::vector<double>(k));
        std::vector<double> residual(k);
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b < k; ++b)
                jacobian[a][b] = a == main ? h[main][b] : h[a][b] / current.means[a] - h[main][b] / em;
            // (The first row scaled by -E_m^3 / 2.)
            residual[a] = a == main ? -(em / 2) * (em / tm + 1) * (em / tm - 1)
                                    : std::log(targets[a] / tm) - std::log(current.means[a] / em);
        }
        const std::optional<std::vector<double>> solved =
            solve_linear_system(std::move(jacobian), std::move(residual), DoubleField{}, hooks);
        if (!solved) break;  // singular: some size does not vary with the others
        const std::vector<double> &direction = *solved;
        double longest = 0;
        for (double d : direction) longest = std::max(longest, std::fabs(d));
        if (!std::isfinite(longest) || longest == 0) break;
        bool accepted = false;
        // Newton's step, shortened to kLongestLogStep in its longest variable, then halved.
        for (double length = std::min(1.0, kLongestLogStep / longest); length > kShortestStep && !accepted;
             length /= 2) {
            std::vector<double> steps(k);
            double across = 0;  // the longest step of the other variables
            for (std::size_t a = 0; a < k; ++a) {
                steps[a] = length * direction[a];
                if (a != main) across = std::max(across, std::fabs(steps[a]));
            }
            std::vector<double> y = moved(current.x, tuned, steps);
            if (y == current.x) break;
            const double accuracy = std::max(tolerance, (error < kNear ? kNearWalkAccuracy : kFarWalkAccuracy) * error);
            auto next = along_main(std::move(y), main, tuned, tm, accuracy, across * across, reading_at);
            if (next && log_error(next->means, targets) < error) {
                current = std::move(*next);
                if (path) path->push_back(current.x);
                accepted = true;
            }
        }
        if (!accepted || readings <= 0) break;
        for (std::size_t i : tuned)
            if (!(current.x[i] > kLeastParameter) || !(current.x[i] < kLargestParameter)) return current;
    }
    return current;
}

std::vector<double> tune_several(const SpecContext &context, const std::vector<std::optional<double>> &targets,
                                 std::vector<double> x, const std::vector<std::size_t> &tuned, Probe &probe,
                                 const ComputationHooks &hooks) {
    std::vector<double> aims;
    for (std::size_t i : tuned) aims.push_back(*targets[i]);
    auto estimated_at = [&](const std::vector<double> &y) { return probe.moments(y, tuned, false); };
    auto proven_at = [&](const std::vector<double> &y) { return probe.moments(y, tuned, true); };
    auto start_from = [&](auto &&reading_at) -> std::optional<Several> {
        auto start = first_start([&](double theta) {
            for (std::size_t i : tuned) x[i] = std::exp(theta);
            return reading_at(x);
        });
        if (!start) return std::nullopt;
        return std::move(start->second);
    };

    std::optional<Several> start;
    std::optional<Several> estimated = start_from(estimated_at);
    const bool estimates = estimated.has_value();
    if (estimates) {
        std::vector<std::vector<double>> path{estimated->x};
        const Several reached = newton_several(std::move(*estimated), tuned, aims, kEstimatedError, kEstimatedFloors,
                                               kMostSteps, kMostEstimatedReadings, estimated_at, hooks, &path);
        double largest_floor = 0;
        for (std::size_t a = 0; a < tuned.size(); ++a)
            largest_floor = std::max(largest_floor, floor_of(reached, tuned, aims, a));
        probe.set_mean_accuracy(
            std::clamp(largest_floor / kFloorOverMeanAccuracy, kMeanAccuracy, kCoarsestMeanAccuracy));
        // The proven search starts from the last point of the estimates' path proven inside.
        for (auto at = path.rbegin(); at != path.rend() && !start; ++at) start = proven_at(*at);
    }
    if (!start) start = start_from(proven_at);
    if (!start) unreachable(context, targets, "the generating functions diverge at every parameter");
    // After the estimates a few steps finish; without them the proven values do all the work.
    const int readings = estimates ? kMostProvenReadings : kMostEstimatedReadings;
    const Several reached =
        newton_several(std::move(*start), tuned, aims, kProvenError, 1, kMostSteps, readings, proven_at, hooks);
    bool met = true;
    for (std::size_t a = 0; a < tuned.size(); ++a) {
        const double error = std::fabs(reached.means[a] / aims[a] - 1);
        met = met && (error <= kAcceptedError || error <= kAcceptedFloors * floor_of(reached, tuned, aims, a));
    }
    if (met) return reached.x;
    // The proportions met but the main mean below its target at the edge of the doubles: the step
    // left is below their resolution.
    const auto main = static_cast<std::size_t>(std::max_element(aims.begin(), aims.end()) - aims.begin());
    bool proportions = reached.means[main] < aims[main];
    for (std::size_t a = 0; a < tuned.size(); ++a)
        proportions = proportions && std::fabs(std::log(reached.means[a] / reached.means[main] * aims[main] /
                                                        aims[a])) <= kProportionsMet;
    if (proportions) {
        std::vector<double> y = reached.x;
        y[tuned[main]] = std::nextafter(y[tuned[main]], INFINITY);
        if (!probe.at(y))
            unreachable(context, targets,
                        "the target needs a parameter closer to the singularity than a 64-bit float can hold");
    }
    unreachable(context, targets, "no mix of parameters gives these proportions");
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
        x[i] = kPlaceholder;
    }
    if (tuned.empty()) return x;
    Probe probe(context, x, hooks);
    if (tuned.size() == 1) return tune_one(context, targets, x, tuned.front(), probe);
    return tune_several(context, targets, x, tuned, probe, hooks);
}

}  // namespace tarnix
