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
        double log_value;
    };
    // Nothing outside the domain (or where the values vanish).
    std::optional<Reading> at(const std::vector<double> &x) {
        for (double value : x)
            if (!(value >= 0) || !std::isfinite(value)) return std::nullopt;
        try {
            oracle_.move_to(parameters_of(context_, x));
            oracle_.evaluate(kPrecisionNumber, hooks_);
        } catch (const InvalidValues &) {
            return std::nullopt;
        }
        Reading reading;
        const ErrorFloat value = oracle_.class_value_with_error(oracle_.system().classes().front().symbol);
        if (value.midpoint_sign() <= 0) return std::nullopt;
        reading.log_value = std::log(value.value_double());
        for (const auto &mean : mean_sizes(oracle_, hooks_)) reading.means.push_back(mean.value_double());
        return reading;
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

// One target: bracket, then regula falsi on 1/E^2 - 1/target^2.
std::vector<double> tune_one(const SpecContext &context, const std::vector<std::optional<double>> &targets,
                             std::vector<double> x, std::size_t v, Probe &probe) {
    const double target = *targets[v];
    auto mean = [&](double value) -> std::optional<double> {
        x[v] = value;
        auto reading = probe.at(x);
        if (!reading) return std::nullopt;
        return reading->means[v];
    };
    // Below: a point inside the domain whose mean is below the target.
    double low = 0.5;
    std::optional<double> at_low;
    while (true) {
        at_low = mean(low);
        if (at_low && *at_low < target) break;
        low /= 2;
        if (low < 1e-300) unreachable(context, targets, "the target lies below the least mean size");
    }
    // Above: a point whose mean is at least the target, or one outside the domain.
    double high = low;
    std::optional<double> at_high;
    while (true) {
        high *= 2;
        at_high = mean(high);
        if (!at_high || *at_high >= target) break;
        if (high > 1e300) unreachable(context, targets, "the mean sizes stay below the target");
    }
    const double inverse_target = 1 / (target * target);
    auto h = [&](const std::optional<double> &e) { return (e ? 1 / (*e * *e) : 0.0) - inverse_target; };
    double h_low = h(at_low), h_high = h(at_high);
    int side = 0;  // which end moved last: -1 low, +1 high (Illinois: halve the other's value)
    double best = low, best_error = std::fabs(*at_low - target);
    for (int step = 0; step < 400; ++step) {
        double next = high - h_high * (high - low) / (h_high - h_low);
        if (!(next > low && next < high)) next = low + (high - low) / 2;
        if (next <= low || next >= high) break;  // the bracket holds no double in between
        std::optional<double> at_next = mean(next);
        if (at_next && std::fabs(*at_next - target) < best_error) {
            best = next;
            best_error = std::fabs(*at_next - target);
        }
        if (at_next && std::fabs(*at_next - target) <= 1e-10 * target) break;
        const double h_next = h(at_next);
        if (h_next > 0) {
            low = next;
            h_low = h_next;
            if (side == -1) h_high /= 2;
            side = -1;
        } else {
            high = next;
            h_high = h_next;
            if (side == 1) h_low /= 2;
            side = 1;
        }
    }
    // Next to the singularity one unit in the last place of x moves the mean by a visible amount:
    // the closest double is the answer when it is close.
    if (best_error > 1e-3 * target) {
        if (!at_high && std::nextafter(low, high) >= high)
            unreachable(context, targets,
                        "the target needs a parameter closer to the singularity than a 64-bit float can hold");
        unreachable(context, targets, "the mean sizes stay below the target up to the singularity");
    }
    x[v] = best;
    return x;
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
    // closely the proportions follow: a thousandth is far below what sampling sees.
    if (norm(current->r) > 1e-3) unreachable(context, targets, "no mix of parameters gives these proportions");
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
