#include "oracle/level_solver.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "math/expr_evaluate.h"
#include "math/linear_solve.h"
#include "oracle/subset_evaluation.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// The most bits of the point's values (their midpoints' lengths).
long point_bits(const LevelProblem &problem) {
    long bits = 53;
    for (const auto &x : problem.inputs.variables) bits = std::max<long>(bits, arb_bits(x.raw()));
    return bits;
}

// Balls pivot by the magnitude of their midpoints.
struct BallField {
    bool is_zero(const ErrorFloat &x) const { return x.is_zero(); }
    // Magnitudes compared through their binary logarithm (a double would under- or overflow).
    double pivot_score(const ErrorFloat &x) const {
        if (x.midpoint_sign() == 0) return 0.0;
        return 1e9 + static_cast<double>(arf_abs_bound_lt_2exp_si(arb_midref(x.raw())));
    }
    ErrorFloat inverse(const ErrorFloat &x) const { return tarnix::inverse(x); }
    ErrorFloat multiply(const ErrorFloat &a, const ErrorFloat &b) const { return a * b; }
    ErrorFloat subtract(const ErrorFloat &a, const ErrorFloat &b) const { return a - b; }
};

// ---------------------------------------------------------------------------------------------
// Newton's iteration in doubles, from 0.

PointInputs<double> midpoints_as_doubles(const PointInputs<ErrorFloat> &inputs, bool powered_as_zero) {
    PointInputs<double> result;
    for (const auto &x : inputs.variables) result.variables.push_back(x.value_double());
    for (const auto &[call, value] : inputs.powered) result.powered.emplace(call, powered_as_zero ? 0.0 : value.value_double());
    for (const auto &[operand, given] : inputs.polya) {
        PolyaInputs<double> converted = convert_inputs(
            given, 0.0, [&](const ErrorFloat &x) { return powered_as_zero ? 0.0 : x.value_double(); });
        result.polya.emplace(operand, std::move(converted));
    }
    return result;
}

// Powered calls and the inputs of Polya nodes set to 0 (for the self-bounded approach, where no
// value is given).
template <class Number>
void zero_powered_calls(const ClassSystem &system, const std::vector<std::size_t> &subset, PointInputs<Number> &inputs,
                        const Number &zero) {
    for (const auto &call : system.powered_calls_of(subset)) inputs.powered.insert_or_assign(call, zero);
    for (std::size_t index : system.polya_operands_of(subset)) {
        const PolyaOperand &operand = system.polya_operands()[index];
        PolyaInputs<Number> zeros(zero);
        zeros.powers.assign(operand.powers_needed - 1u, zero);
        inputs.polya.insert_or_assign(operand.operand, std::move(zeros));
    }
}

}  // namespace

std::optional<std::vector<double>> approximate_in_doubles(const ClassSystem &system,
                                                          const std::vector<std::size_t> &subset,
                                                          const PointInputs<double> &inputs,
                                                          const ComputationHooks &hooks,
                                                          const std::vector<double> &below) {
    const std::size_t n = subset.size();
    std::vector<double> y = below.size() == n ? below : std::vector<double>(n, 0.0);
    constexpr int kMaxSteps = 200;
    double previous_step = INFINITY;
    for (int step = 0; step < kMaxSteps; ++step) {
        hooks.poll();
        Evaluation<double> e;
        try {
            DoublePointLeaves leaves(system, inputs, subset, y);
            e = evaluate_subset<double>(system, subset, leaves, true, 0.0);
        } catch (const OutsideDomain &) {
            return std::nullopt;
        }
        std::vector<double> f(n);
        for (std::size_t i = 0; i < n; ++i) f[i] = e.g[i] - y[i];
        one_minus(e.jacobian, 1.0);
        const std::optional<std::vector<double>> delta =
            solve_linear_system(std::move(e.jacobian), std::move(f), DoubleField{}, hooks);
        if (!delta) return std::nullopt;  // I - J singular: no step
        double largest_step = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = (*delta)[i];
            if (!std::isfinite(d)) return std::nullopt;
            // From 0 the iterates increase; a clear decrease means the iteration has left the domain.
            double scale = std::fabs(y[i]) + std::fabs(d);
            if (d < -1e-9 * scale) return std::nullopt;
            y[i] += d;
            if (y[i] != 0) largest_step = std::max(largest_step, std::fabs(d) / std::fabs(y[i]));
        }
        if (largest_step <= 1e-14) return y;
        // Close to the solution the steps stop shrinking once rounding dominates.
        if (largest_step <= 1e-8 && largest_step >= previous_step) return y;
        previous_step = largest_step;
    }
    return std::nullopt;
}

namespace {

// Doubles cannot prove anything: a failure here only sends the work to the balls.
std::optional<std::vector<double>> newton_in_doubles(const LevelProblem &problem, const ComputationHooks &hooks) {
    PointInputs<double> inputs = midpoints_as_doubles(problem.inputs, problem.self_bounded);
    if (problem.self_bounded) zero_powered_calls(*problem.system, problem.subset, inputs, 0.0);
    return approximate_in_doubles(*problem.system, problem.subset, inputs, hooks);
}

// ---------------------------------------------------------------------------------------------
// Newton's iteration over balls (their midpoints), at a working precision.

std::vector<ErrorFloat> exact_balls(const std::vector<Float> &values, long precision) {
    std::vector<ErrorFloat> result;
    result.reserve(values.size());
    for (const auto &v : values) result.push_back(ErrorFloat::exact(v).with_precision(precision));
    return result;
}

PointInputs<ErrorFloat> inputs_at(const PointInputs<ErrorFloat> &inputs, long precision) {
    PointInputs<ErrorFloat> result;
    for (const auto &x : inputs.variables) result.variables.push_back(x.with_precision(precision));
    for (const auto &[call, value] : inputs.powered) result.powered.emplace(call, value.with_precision(precision));
    for (const auto &[operand, given] : inputs.polya) {
        result.polya.emplace(operand, convert_inputs(given, ErrorFloat(precision), [&](const ErrorFloat &x) {
                                 return x.with_precision(precision);
                             }));
    }
    return result;
}

// Whether |a| <= 2^-bits · |b| (midpoints).
bool relatively_small(const ErrorFloat &a, const ErrorFloat &b, long bits) {
    if (a.midpoint_sign() == 0) return true;
    if (b.midpoint_sign() == 0) return false;
    arf_t scaled;
    arf_init(scaled);
    arf_mul_2exp_si(scaled, arb_midref(a.raw()), bits);
    bool small = arf_cmpabs(scaled, arb_midref(b.raw())) <= 0;
    arf_clear(scaled);
    return small;
}

// log2(|a| / |b|) from the exponents of the midpoints (within one), -infinity for a = 0 and
// +infinity for b = 0.
double relative_log2(const ErrorFloat &a, const ErrorFloat &b) {
    if (a.midpoint_sign() == 0) return -INFINITY;
    if (b.midpoint_sign() == 0) return INFINITY;
    return static_cast<double>(arf_abs_bound_lt_2exp_si(arb_midref(a.raw())) -
                               arf_abs_bound_lt_2exp_si(arb_midref(b.raw())));
}

// One Newton step over balls: the correction (midpoints), or nothing outside the domain.
std::optional<std::vector<ErrorFloat>> ball_newton_step(const LevelProblem &problem,
                                                        const PointInputs<ErrorFloat> &inputs,
                                                        const std::vector<ErrorFloat> &y, long precision,
                                                        const ComputationHooks &hooks) {
    const std::size_t n = y.size();
    const ErrorFloat zero(precision), one = ErrorFloat::of_integer(1, precision);
    Evaluation<ErrorFloat> e;
    try {
        BallPointLeaves leaves(*problem.system, inputs, problem.subset, y, precision, DivisorRule::PositiveMidpoint);
        e = evaluate_subset<ErrorFloat>(*problem.system, problem.subset, leaves, true, zero);
    } catch (const OutsideDomain &) {
        return std::nullopt;
    }
    std::vector<ErrorFloat> f;
    f.reserve(n);
    for (std::size_t i = 0; i < n; ++i) f.push_back((e.g[i] - y[i]).midpoint());
    for (auto &row : e.jacobian)
        for (auto &entry : row) entry = entry.midpoint();
    one_minus(e.jacobian, one);
    std::optional<std::vector<ErrorFloat>> delta =
        solve_linear_system(std::move(e.jacobian), std::move(f), BallField{}, hooks);
    if (!delta) return std::nullopt;  // I - J singular: no step
    for (auto &d : *delta) {
        if (!d.is_finite()) return std::nullopt;
        d = d.midpoint();
    }
    return delta;
}

// Newton from `y` at `precision` until the corrections fall below the precision. `from_zero`:
// the iterates must increase (otherwise the point lies outside the domain) and may take many
// steps; otherwise `y` is already close and a few quadratic steps suffice.
std::optional<std::vector<ErrorFloat>> newton_in_balls(const LevelProblem &problem, std::vector<ErrorFloat> y,
                                                       long precision, bool from_zero, const ComputationHooks &hooks) {
    PointInputs<ErrorFloat> inputs = inputs_at(problem.inputs, precision);
    if (problem.self_bounded) zero_powered_calls(*problem.system, problem.subset, inputs, ErrorFloat(precision));
    const long settled_bits = precision - 12;
    // Next to the singularity the corrections first halve (the solution is close to a double root),
    // then shrink quadratically, down to what the precision can resolve there: an iteration whose
    // corrections stop shrinking once small has settled as far as it can.
    // (Halving steps: about one per bit lost next to the singularity, at most half the precision.)
    const int max_steps = (from_zero ? 120 : 24) + static_cast<int>(precision / 2);
    double previous = INFINITY;
    for (int step = 0; step < max_steps; ++step) {
        hooks.poll();
        auto delta = ball_newton_step(problem, inputs, y, precision, hooks);
        if (!delta) return std::nullopt;
        bool settled = true;
        double largest = -INFINITY;  // log2 of the largest relative correction
        for (std::size_t i = 0; i < y.size(); ++i) {
            ErrorFloat next = (y[i] + (*delta)[i]).midpoint();
            if (from_zero && (*delta)[i].midpoint_sign() < 0 && !relatively_small((*delta)[i], next, 30))
                return std::nullopt;
            settled = settled && relatively_small((*delta)[i], next, settled_bits);
            largest = std::max(largest, relative_log2((*delta)[i], next));
            y[i] = std::move(next);
        }
        if (settled) return y;
        if (largest < -static_cast<double>(precision) / 3 && largest > previous - 0.5) return y;
        previous = largest;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The proof.

bool accurate(const std::vector<ErrorFloat> &values, long accuracy_bits) {
    return std::all_of(values.begin(), values.end(),
                       [&](const ErrorFloat &v) { return arb_rel_accuracy_bits(v.raw()) >= accuracy_bits; });
}

}  // namespace

ErrorFloat self_bound(const LevelProblem &problem, const PoweredCall &call, const ErrorFloat &value, long precision,
                      unsigned order) {
    // With every variable at most tau <= 1, each term t^(kn) of B(t^k) is at most
    // t^n tau^((k-1)|n|), and |n| is at least B's least total size s: B(t^k) <= tau^((k-1)s) B(t).
    ErrorFloat tau(precision);
    for (const auto &x : problem.inputs.variables) {
        ErrorFloat upper = ErrorFloat::exact(x.upper(precision));
        if (arb_gt(upper.raw(), tau.raw())) tau = std::move(upper);
    }
    const unsigned long least = problem.system->least_size(call.class_index);
    ErrorFloat factor(precision);
    if (order == 0) {
        factor = pow(tau, static_cast<unsigned long>(call.exponent - 1) * least);
    } else if (!tau.is_zero()) {
        // D^j B(t^k) = k^j sum n_v^j b_n t^(kn) <= k^j B(t) max over m >= max(s, 1) of m^j q^m, with
        // q = tau^(k-1) (n_v <= |n| = m, and the constant term has no derivative). m^j q^m grows
        // up to m* = j / log(1/q), where it is (j / (e log(1/q)))^j, and falls after it.
        const ErrorFloat q = pow(tau, call.exponent - 1u);
        const ErrorFloat one = ErrorFloat::of_integer(1, precision);
        if (!arb_lt(q.raw(), one.raw()))
            fail_invalid_values("The derivatives of the values at powers of the parameters cannot be bounded where a "
                                "parameter is 1");
        ErrorFloat log_inverse(precision);
        arb_log(log_inverse.raw(), q.raw(), precision);
        log_inverse = -log_inverse;
        const ErrorFloat j = ErrorFloat::of_integer(order, precision);
        const ErrorFloat start = ErrorFloat::of_integer(static_cast<long>(std::max(least, 1UL)), precision);
        if (arb_ge(start.raw(), (j / log_inverse).raw())) {
            factor = pow(start, order) * pow(q, std::max(least, 1UL));
        } else {
            ErrorFloat e(precision);
            arb_const_e(e.raw(), precision);
            factor = pow(j / (e * log_inverse), order);
        }
        factor = pow(ErrorFloat::of_integer(call.exponent, precision), order) * factor;
    }
    ErrorFloat bound = factor * value;
    ErrorFloat result(precision);
    arb_union(result.raw(), result.raw(), bound.raw(), precision);  // [0, bound]
    return result;
}

namespace {

// Self-bounded inputs of the Polya nodes: every operand evaluated at the values `bound` (inner
// operands first, their own inputs already in place), then a_j in [0, theta^(j-1) a_1] and the
// tails beyond from theta (polya_values.h). The same intervals serve both sides of the proof:
// signed terms (power sets) need the upper end of a_j on the lower side too. Throws
// OutsideDomain when theta a_J is not below 1.
void bound_polya_inputs(const LevelProblem &problem, const std::vector<ErrorFloat> &bound, PointInputs<ErrorFloat> &inputs,
                        long precision) {
    const ClassSystem &system = *problem.system;
    for (std::size_t index : system.polya_operands_of(problem.subset)) {
        const PolyaOperand &operand = system.polya_operands()[index];
        ErrorFloat a1(precision);
        {
            BallPointLeaves leaves(system, inputs, problem.subset, bound, precision, DivisorRule::ProvenPositive);
            Evaluator<ErrorFloat, BallPointLeaves> evaluator(leaves);
            a1 = evaluator.evaluate(operand.operand);
        }
        const ErrorFloat theta = monomial_bound(operand.least, inputs.variables, precision);
        PolyaInputs<ErrorFloat> given((ErrorFloat(precision)));
        ErrorFloat last = ErrorFloat::exact(a1.upper(precision));
        for (std::uint32_t j = 2; j <= operand.powers_needed; ++j) {
            last = ErrorFloat::exact((last * theta).upper(precision));
            ErrorFloat interval(precision);
            arb_union(interval.raw(), interval.raw(), last.raw(), precision);
            given.powers.push_back(std::move(interval));
        }
        if (!bound_tails(given, last, theta, precision)) throw OutsideDomain{};
        inputs.polya.insert_or_assign(operand.operand, std::move(given));
    }
}

// The values of the powered calls for one side of the proof: given balls, or (self-bounded) the
// interval [0, U_B] for the upper side and 0 for the lower side; the Polya nodes' inputs from the
// values `bound` (which must be the upper values U on both sides).
PointInputs<ErrorFloat> proof_inputs(const LevelProblem &problem, const std::vector<ErrorFloat> &bound, bool upper,
                                     long precision) {
    PointInputs<ErrorFloat> inputs = inputs_at(problem.inputs, precision);
    if (!problem.self_bounded) return inputs;
    const ClassSystem &system = *problem.system;
    for (const auto &call : system.powered_calls_of(problem.subset)) {
        auto at = std::find(problem.subset.begin(), problem.subset.end(), call.class_index);
        if (at == problem.subset.end()) {
            // A class held as a constant (it vanishes at the point): its given value stands.
            if (!problem.inputs.powered.count(call)) abort_missing_value();
            continue;
        }
        ErrorFloat value = self_bound(problem, call, bound[static_cast<std::size_t>(at - problem.subset.begin())], precision);
        inputs.powered.insert_or_assign(call, std::move(value));
    }
    bound_polya_inputs(problem, bound, inputs, precision);
    if (!upper) {
        for (const auto &call : system.powered_calls_of(problem.subset))
            if (std::find(problem.subset.begin(), problem.subset.end(), call.class_index) != problem.subset.end())
                inputs.powered.insert_or_assign(call, ErrorFloat(precision));
    }
    return inputs;
}

// G at y in the strict mode (divisors proven positive), or nothing.
std::optional<Evaluation<ErrorFloat>> strict_evaluation(const LevelProblem &problem,
                                                        const PointInputs<ErrorFloat> &inputs,
                                                        const std::vector<ErrorFloat> &y, long precision,
                                                        bool with_jacobian) {
    try {
        BallPointLeaves leaves(*problem.system, inputs, problem.subset, y, precision, DivisorRule::ProvenPositive);
        return evaluate_subset<ErrorFloat>(*problem.system, problem.subset, leaves, with_jacobian, ErrorFloat(precision));
    } catch (const OutsideDomain &) {
        return std::nullopt;
    }
}

// An exact ball at the upper (lower) end of a ball, at `precision`.
ErrorFloat upper_end(const ErrorFloat &x, long precision) { return ErrorFloat::exact(x.upper(precision)); }
ErrorFloat lower_end(const ErrorFloat &x, long precision) { return ErrorFloat::exact(x.lower(precision)); }

// The bits by which G amplifies relative changes of its arguments: log2 of the largest
// sum_j J_ij y_j / y_i (from the exponents of the midpoints, within a few bits).
long amplification_bits(const Matrix<ErrorFloat> &jacobian, const std::vector<ErrorFloat> &y) {
    long most = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (y[i].midpoint_sign() <= 0) continue;
        const slong row = arf_abs_bound_lt_2exp_si(arb_midref(y[i].raw()));
        for (std::size_t j = 0; j < y.size(); ++j) {
            if (jacobian[i][j].midpoint_sign() == 0 || y[j].midpoint_sign() == 0) continue;
            const slong term = arf_abs_bound_lt_2exp_si(arb_midref(jacobian[i][j].raw())) +
                               arf_abs_bound_lt_2exp_si(arb_midref(y[j].raw()));
            most = std::max<long>(most, term - row + 1);
        }
    }
    long columns = 0;
    while ((std::size_t{1} << columns) < y.size()) ++columns;
    return most + columns;
}

// The enclosure [L, U] around the approximation y, or nothing when the proof fails.
//
// The checks G(U) <= U and G(L) >= L have a margin of about the slack, 2^-(precision - 8)
// relative to each value; the roundings of U and L, and those made while evaluating G there,
// reach a class amplified by the jacobian (next to a pole of a sequence 1/(1 - B), a change of B
// moves the class by C^2 times as much). So U and L are formed, and G evaluated at them, at a
// precision raised by that amplification: the margin then holds at every distance from the pole.
std::optional<std::vector<ErrorFloat>> prove(const LevelProblem &problem, std::vector<ErrorFloat> y, long precision,
                                             const ComputationHooks &hooks) {
    const std::size_t n = y.size();
    const ErrorFloat zero(precision), one = ErrorFloat::of_integer(1, precision);
    for (auto &v : y)
        if (v.midpoint_sign() < 0) v = zero;

    // Residuals at y, for both sides of the powered calls (they coincide unless self-bounded).
    std::optional<PointInputs<ErrorFloat>> upper_inputs, lower_inputs;
    try {
        upper_inputs = proof_inputs(problem, y, true, precision);
        lower_inputs = proof_inputs(problem, y, false, precision);
    } catch (const OutsideDomain &) {
        return std::nullopt;
    }
    auto at_y = strict_evaluation(problem, *upper_inputs, y, precision, true);
    auto at_y_low = strict_evaluation(problem, *lower_inputs, y, precision, false);
    if (!at_y || !at_y_low) return std::nullopt;
    const long fine = precision + amplification_bits(at_y->jacobian, y) + 16;
    Matrix<ErrorFloat> a = std::move(at_y->jacobian);
    one_minus(a, one);

    // v = (I - J)^-1 · 1 must be positive; w = (I - J)^-1 (|residual| + slack) sets the width. At
    // the singularity I - J is singular: no proof there.
    const std::optional<std::vector<ErrorFloat>> solved_v = solve_on_midpoints(a, std::vector<ErrorFloat>(n, one), hooks);
    if (!solved_v) return std::nullopt;
    const std::vector<ErrorFloat> &v = *solved_v;
    std::vector<ErrorFloat> rhs;
    rhs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (v[i].midpoint_sign() <= 0) return std::nullopt;
        ErrorFloat r_high = at_y->g[i] - y[i], r_low = at_y_low->g[i] - y[i];
        ErrorFloat slack = y[i];
        arb_mul_2exp_si(slack.raw(), slack.raw(), -(precision - 8));
        ErrorFloat r = upper_end(r_high, precision), r_l = upper_end(-r_low, precision);
        ErrorFloat bound = (r.midpoint_sign() > 0 ? r : zero) + (r_l.midpoint_sign() > 0 ? r_l : zero) + slack;
        rhs.push_back(upper_end(bound, precision));
    }
    std::optional<std::vector<ErrorFloat>> solved_w = solve_on_midpoints(a, rhs, hooks);
    if (!solved_w) return std::nullopt;
    std::vector<ErrorFloat> &w = *solved_w;
    for (auto &entry : w)
        if (entry.midpoint_sign() < 0) entry = -entry;

    const ErrorFloat fine_zero(fine);
    for (long factor : {2L, 16L, 256L}) {
        hooks.poll();
        std::vector<ErrorFloat> upper, lower;
        for (std::size_t i = 0; i < n; ++i) {
            ErrorFloat shift = scale(Rational(factor), w[i]);
            const ErrorFloat at = y[i].with_precision(fine);
            upper.push_back(upper_end(at + shift, fine));
            ErrorFloat l = lower_end(at - shift, fine);
            lower.push_back(l.midpoint_sign() < 0 ? fine_zero : std::move(l));
        }
        std::optional<PointInputs<ErrorFloat>> at_upper_inputs, at_lower_inputs;
        try {
            at_upper_inputs = proof_inputs(problem, upper, true, fine);
            at_lower_inputs = proof_inputs(problem, upper, false, fine);
        } catch (const OutsideDomain &) {
            return std::nullopt;
        }
        auto at_upper = strict_evaluation(problem, *at_upper_inputs, upper, fine, true);
        if (!at_upper) return std::nullopt;  // a sequence diverges at U: no proof at any width
        auto at_lower = strict_evaluation(problem, *at_lower_inputs, lower, fine, false);
        if (!at_lower) continue;
        bool holds = true;
        for (std::size_t i = 0; i < n && holds; ++i) {
            holds = arb_le(at_upper->g[i].raw(), upper[i].raw()) && arb_ge(at_lower->g[i].raw(), lower[i].raw());
            // (J(U)·v)_i < v_i.
            ErrorFloat product = fine_zero;
            for (std::size_t j = 0; j < n && holds; ++j)
                if (!at_upper->jacobian[i][j].is_zero()) product = product + at_upper->jacobian[i][j] * v[j];
            holds = holds && arb_lt(product.raw(), v[i].raw());
        }
        if (!holds) continue;
        std::vector<ErrorFloat> values;
        values.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            ErrorFloat value(precision);
            arb_set_interval_arf(value.raw(), arb_midref(lower[i].raw()), arb_midref(upper[i].raw()), precision);
            values.push_back(std::move(value));
        }
        return values;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Subsets without recursion: every value follows from the values before it.

LevelSolution evaluate_in_order(const LevelProblem &problem, long accuracy_bits, const ComputationHooks &hooks) {
    const ClassSystem &system = *problem.system;
    const std::vector<std::size_t> order = system.dependency_order(problem.subset);
    LevelSolution solution;
    // Points given with many bits (next to the singularity) may need as many to tell a divisor
    // from 0.
    const long most = 16 * accuracy_bits + 4096 + 4 * point_bits(problem);
    for (long precision = accuracy_bits + 32;; precision *= 2) {
        hooks.poll();
        PointInputs<ErrorFloat> inputs = inputs_at(problem.inputs, precision);
        std::vector<ErrorFloat> values(problem.subset.size(), ErrorFloat(precision));
        try {
            BallPointLeaves leaves(system, inputs, problem.subset, values, precision, DivisorRule::ProvenPositive);
            Evaluator<ErrorFloat, BallPointLeaves> evaluator(leaves);
            for (std::size_t i : order) {
                std::size_t at = static_cast<std::size_t>(
                    std::lower_bound(problem.subset.begin(), problem.subset.end(), i) - problem.subset.begin());
                values[at] = evaluator.evaluate(system.expression(i));
            }
        } catch (const OutsideDomain &outside) {
            if (outside.surely || precision > most) return solution;
            continue;  // a divisor too close to 0 for this precision
        }
        if (accurate(values, accuracy_bits) || precision > most) {
            // A value that stays inaccurate at a much higher precision holds a divisor that does
            // not settle away from 0: treat it as the edge of the domain.
            if (!accurate(values, accuracy_bits)) return solution;
            solution.status = LevelStatus::Certified;
            for (const auto &v : values) solution.approximation.push_back(v.value());
            solution.values = std::move(values);
            return solution;
        }
    }
}

}  // namespace

namespace {

// Proves the solution near the approximation y, raising the precision a few times when the proof
// fails or is too wide (more times for points given with many bits: next to the singularity the
// proof needs about as many bits as the distance to it has). A self-bounded proof is as wide as
// the calls at powers weigh, whatever the precision: it is tried once.
LevelSolution prove_near(const LevelProblem &problem, std::vector<ErrorFloat> y, long precision, long accuracy_bits,
                         const ComputationHooks &hooks) {
    LevelSolution solution;
    const long enough = 2 * point_bits(problem) + accuracy_bits + 64;
    for (int attempt = 0; problem.self_bounded ? attempt < 1 : (attempt < 4 || precision < enough); ++attempt) {
        if (attempt > 0) {
            precision *= 2;
            std::vector<ErrorFloat> widened;
            for (const auto &v : y) widened.push_back(v.with_precision(precision));
            auto refined = newton_in_balls(problem, std::move(widened), precision, false, hooks);
            if (!refined) return solution;
            y = std::move(*refined);
        }
        auto values = prove(problem, y, precision, hooks);
        if (values && accurate(*values, accuracy_bits)) {
            solution.status = LevelStatus::Certified;
            for (const auto &v : y) solution.approximation.push_back(v.value());
            solution.values = std::move(*values);
            return solution;
        }
    }
    return solution;
}

}  // namespace

LevelSolution solve_level(const LevelProblem &problem, long accuracy_bits, const std::vector<Float> &start,
                          const ComputationHooks &hooks) {
    if (!problem.system->recursive(problem.subset) && !problem.self_bounded)
        return evaluate_in_order(problem, accuracy_bits, hooks);

    const std::size_t n = problem.subset.size();
    const long precision = std::max(64L, accuracy_bits + 32);
    // Starts, in order: an earlier approximation (nearby parameters), the doubles' answer from 0,
    // Newton over balls from 0. Only the iteration from 0 is sure to reach the combinatorial
    // solution; an earlier approximation may lead to another solution, whose proof then fails
    // (its spectral radius is not below 1) and the next start is tried.
    if (start.size() == n) {
        if (auto y = newton_in_balls(problem, exact_balls(start, precision), precision, false, hooks)) {
            LevelSolution solution = prove_near(problem, std::move(*y), precision, accuracy_bits, hooks);
            if (solution.status == LevelStatus::Certified) return solution;
        }
    }
    // Next to the singularity the two solutions lie closer together than doubles resolve: the
    // doubles' answer may lead to the upper one, and the iteration from 0 decides.
    LevelSolution solution;
    if (auto doubles = newton_in_doubles(problem, hooks)) {
        std::vector<Float> as_floats;
        for (double d : *doubles) as_floats.push_back(Float(53, d));
        if (auto y = newton_in_balls(problem, exact_balls(as_floats, precision), precision, false, hooks)) {
            solution = prove_near(problem, std::move(*y), precision, accuracy_bits, hooks);
            if (solution.status == LevelStatus::Certified) return solution;
        }
    }
    const long from_zero_precision = std::max(precision, 128L);
    if (auto y = newton_in_balls(problem, std::vector<ErrorFloat>(n, ErrorFloat(from_zero_precision)),
                                 from_zero_precision, true, hooks))
        solution = prove_near(problem, std::move(*y), precision, accuracy_bits, hooks);
    if (solution.status != LevelStatus::Certified && problem.self_bounded) solution.status = LevelStatus::Inaccurate;
    return solution;
}

bool lower_system_settles(const LevelProblem &problem, const ComputationHooks &hooks) {
    LevelProblem lower = problem;
    lower.self_bounded = true;  // calls at powers are taken as 0 while approaching
    if (newton_in_doubles(lower, hooks)) return true;
    const long precision = 128;
    return newton_in_balls(lower, std::vector<ErrorFloat>(lower.subset.size(), ErrorFloat(precision)), precision, true,
                           hooks)
        .has_value();
}

std::optional<std::vector<ErrorFloat>> solve_on_midpoints(std::vector<std::vector<ErrorFloat>> a,
                                                          std::vector<ErrorFloat> b, const ComputationHooks &hooks) {
    for (auto &row : a)
        for (auto &entry : row) entry = entry.midpoint();
    for (auto &entry : b) entry = entry.midpoint();
    auto x = solve_linear_system(std::move(a), std::move(b), BallField{}, hooks);
    if (!x) return std::nullopt;
    for (auto &entry : *x) entry = entry.midpoint();
    return x;
}

SubsetEvaluation evaluate_subset_at(const LevelProblem &problem, const std::vector<ErrorFloat> &values, long precision,
                                    DivisorRule rule) {
    PointInputs<ErrorFloat> inputs = inputs_at(problem.inputs, precision);
    BallPointLeaves leaves(*problem.system, inputs, problem.subset, values, precision, rule);
    Evaluation<ErrorFloat> e = evaluate_subset<ErrorFloat>(*problem.system, problem.subset, leaves, true, ErrorFloat(precision));
    return {std::move(e.g), std::move(e.jacobian)};
}

}  // namespace tarnix
