#include "tuning/singularity.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "oracle/level_solver.h"
#include "oracle/oracle.h"
#include "spec/size_bounds.h"
#include "support/failure.h"
#include "tuning/decimal_digits.h"

namespace tarnix {
namespace {

constexpr double kLog2Of10 = 3.3219280948873623;

Float power_of_ten(long exponent, mpfr_prec_t bits) {
    Float result(bits);
    mpfr_set_ui(result.raw(), 10, MPFR_RNDN);
    mpfr_pow_si(result.raw(), result.raw(), exponent, MPFR_RNDN);
    return result;
}

// t·(1 + s) for a relative shift s (at t's precision, rounded as asked).
Float shifted(const Float &t, const Float &s, mpfr_rnd_t rounding) {
    Float result(t.precision()), one_plus(t.precision());
    mpfr_add_ui(one_plus.raw(), s.raw(), 1, rounding);
    mpfr_mul(result.raw(), t.raw(), one_plus.raw(), rounding);
    return result;
}

// log10 |a - b| / |b| (-infinity when a = b): relative distances far below a double's range.
double log10_relative(const Float &a, const Float &b) {
    Float difference(std::max(a.precision(), b.precision()));
    mpfr_sub(difference.raw(), a.raw(), b.raw(), MPFR_RNDN);
    if (difference.is_zero()) return -INFINITY;
    mpfr_div(difference.raw(), difference.raw(), b.raw(), MPFR_RNDN);
    mpfr_abs(difference.raw(), difference.raw(), MPFR_RNDN);
    mpfr_log10(difference.raw(), difference.raw(), MPFR_RNDN);
    return difference.to_double();
}

Float at_precision(const Float &x, mpfr_prec_t bits) {
    Float result(bits);
    mpfr_set(result.raw(), x.raw(), MPFR_RNDN);
    return result;
}

// The search along the direction: an oracle moved from point to point.
class Search {
public:
    Search(const SpecContext &context, const std::vector<double> &direction, const ComputationHooks &hooks)
        : context_(context), direction_(direction), hooks_(hooks), oracle_(context, at(Float(53, 1.0))) {
        for (double weight : direction) marked_.push_back(weight > 0);
    }

    Oracle &oracle() { return oracle_; }

    // The parameters t·d, exactly (the product of t's bits and a double's).
    ParameterValues<Float> at(const Float &t) const {
        std::unordered_map<Variable, Float> values;
        for (std::size_t i = 0; i < direction_.size(); ++i) {
            Float x(t.precision() + 64);
            mpfr_mul_d(x.raw(), t.raw(), direction_[i], MPFR_RNDN);
            values.emplace(context_.variables()[i], std::move(x));
        }
        return ParameterValues<Float>(std::move(values));
    }

    // Whether the oracle proves values at t·d (at precision number p); the oracle stays there.
    bool inside(const Float &t, std::uint32_t p) {
        oracle_.move_to(at(t));
        try {
            oracle_.evaluate(p, hooks_);
            return true;
        } catch (const InvalidValues &) {
            return false;
        }
    }

    // At t·d, proven inside: s = 1/E and dt/ds = -t E^2 / V, with E and V the mean and the variance
    // of the size along the direction (sum over the weighted variables). Nothing where they cannot
    // be told to 1e-6.
    struct Reading {
        Float s, slope;
    };
    std::optional<Reading> read(const Float &t, std::uint32_t p) {
        for (std::uint32_t precision = p; precision <= 2 * p + 64; precision *= 2) {
            if (!inside(t, precision)) {
                return std::nullopt;
            }
            try {
                const ErrorFloat value = oracle_.class_value_with_error(oracle_.system().classes().front().symbol);
                if (!value.is_positive()) return std::nullopt;
                const Oracle::Pointed pointed = oracle_.pointed_twice(marked_, hooks_);
                const ErrorFloat mean = pointed.once.front() / value;
                const ErrorFloat variance = pointed.twice.front() / value - mean * mean;
                if (!variance.is_positive() || !mean.is_positive()) return std::nullopt;
                if (mean.relative_error() > 1e-6 || variance.relative_error() > 1e-6) continue;
                const ErrorFloat slope = -(ErrorFloat::exact(t) * mean * mean / variance);
                const ErrorFloat one = ErrorFloat::of_integer(1, mean.precision());
                return Reading{at_precision((one / mean).value(), t.precision()),
                               at_precision(slope.value(), t.precision())};
            } catch (const InvalidValues &) {
                continue;
            }
        }
        return std::nullopt;
    }

    // An oracle evaluated at (t·d)^2, each coordinate squared exactly; nothing where it cannot be
    // (t·d lies beyond the singularity, its square far inside the domain).
    std::unique_ptr<Oracle> oracle_at_square(const Float &t, std::uint32_t p) const {
        std::unordered_map<Variable, Float> values;
        const ParameterValues<Float> point = at(t);
        for (const auto &variable : context_.variables()) {
            const Float &x = *point.find_by_name(variable.display());
            Float square(2 * x.precision());
            mpfr_sqr(square.raw(), x.raw(), MPFR_RNDU);
            values.emplace(variable, std::move(square));
        }
        auto squared = std::make_unique<Oracle>(context_, ParameterValues<Float>(std::move(values)));
        try {
            squared->evaluate(p, hooks_);
        } catch (const InvalidValues &) {
            return nullptr;
        }
        return squared;
    }

private:
    const SpecContext &context_;
    const std::vector<double> &direction_;
    const ComputationHooks &hooks_;
    Oracle oracle_;
    std::vector<bool> marked_;
};

// The value at s = 0 of the cubic in s through two points (s, t) with slopes dt/ds.
template <class Point>
Float hermite_at_zero(const Point &first, const Point &second, mpfr_prec_t bits) {
    // p(s) = t2 + d2 (s - s2) + A (s - s2)^2 + B (s - s2)^3 with, for h = s1 - s2,
    // R1 = (t1 - t2 - d2 h) / h^2, R2 = (d1 - d2) / h: B = (R2 - 2 R1) / h, A = 3 R1 - R2.
    Float h(bits), r1(bits), r2(bits), a(bits), b(bits), x(bits), result(bits);
    mpfr_sub(h.raw(), first.s.raw(), second.s.raw(), MPFR_RNDN);
    mpfr_mul(x.raw(), second.slope.raw(), h.raw(), MPFR_RNDN);
    mpfr_sub(r1.raw(), first.t.raw(), second.t.raw(), MPFR_RNDN);
    mpfr_sub(r1.raw(), r1.raw(), x.raw(), MPFR_RNDN);
    mpfr_div(r1.raw(), r1.raw(), h.raw(), MPFR_RNDN);
    mpfr_div(r1.raw(), r1.raw(), h.raw(), MPFR_RNDN);
    mpfr_sub(r2.raw(), first.slope.raw(), second.slope.raw(), MPFR_RNDN);
    mpfr_div(r2.raw(), r2.raw(), h.raw(), MPFR_RNDN);
    mpfr_mul_2ui(x.raw(), r1.raw(), 1, MPFR_RNDN);
    mpfr_sub(b.raw(), r2.raw(), x.raw(), MPFR_RNDN);
    mpfr_div(b.raw(), b.raw(), h.raw(), MPFR_RNDN);
    mpfr_mul_ui(a.raw(), r1.raw(), 3, MPFR_RNDN);
    mpfr_sub(a.raw(), a.raw(), r2.raw(), MPFR_RNDN);
    // p(0) = t2 - d2 s2 + A s2^2 - B s2^3
    const Float &s2 = second.s;
    mpfr_mul(x.raw(), second.slope.raw(), s2.raw(), MPFR_RNDN);
    mpfr_sub(result.raw(), second.t.raw(), x.raw(), MPFR_RNDN);
    mpfr_mul(x.raw(), s2.raw(), s2.raw(), MPFR_RNDN);
    mpfr_mul(a.raw(), a.raw(), x.raw(), MPFR_RNDN);
    mpfr_add(result.raw(), result.raw(), a.raw(), MPFR_RNDN);
    mpfr_mul(x.raw(), x.raw(), s2.raw(), MPFR_RNDN);
    mpfr_mul(b.raw(), b.raw(), x.raw(), MPFR_RNDN);
    mpfr_sub(result.raw(), result.raw(), b.raw(), MPFR_RNDN);
    return result;
}

// Whether t·d is proven outside the domain, from the oracle's values at a point below it (see
// singularity.h).
bool proven_outside(Oracle &below, const Search &search, const Float &t, const ComputationHooks &hooks) {
    const ClassSystem &system = below.system();
    long precision = below.working_precision() + 64;
    std::vector<bool> zero_variables;
    for (const auto &x : below.system().variables()) zero_variables.push_back(below.parameter_value(x).sign() == 0);
    const std::vector<bool> contributing = system.contributing(zero_variables);
    // A divisor 1 - A <= 0 proves the point outside only where its sequence is not multiplied by 0,
    // which the expressions do not tell apart when a variable is 0.
    const bool divisors_count = std::none_of(zero_variables.begin(), zero_variables.end(), [](bool z) { return z; });

    LevelProblem problem;
    problem.system = &system;
    for (std::size_t i = 0; i < system.size(); ++i)
        if (contributing[i]) problem.subset.push_back(i);
    if (problem.subset.empty()) return false;
    const ParameterValues<Float> point = search.at(t);
    for (const auto &variable : system.variables())
        problem.inputs.variables.push_back(ErrorFloat::exact(*point.find_by_name(variable.display())));
    // Values proven at the point below bound those at t from below: their lower ends, not below 0.
    auto from_below = [&](const ErrorFloat &value) {
        ErrorFloat end = ErrorFloat::exact(value.lower(precision));
        return end.midpoint_sign() < 0 ? ErrorFloat(precision) : end;
    };
    // Classes outside the argument are constants 0; calls at powers take the values below.
    for (std::size_t i : problem.subset) {
        for (std::size_t j : system.calls(i))
            if (!contributing[j]) problem.inputs.powered.insert_or_assign(PoweredCall{j, 1}, ErrorFloat(precision));
        for (const auto &call : system.powered_calls(i)) {
            ErrorFloat value(precision);
            if (contributing[call.class_index]) {
                const auto &powers = below.values_at_power(call.exponent, {call.class_index}, hooks);
                value = from_below(*powers.classes[call.class_index]);
            }
            problem.inputs.powered.insert_or_assign(call, std::move(value));
        }
    }
    // Inputs of Polya nodes likewise, from below (their tails 0). A power set takes its inputs in
    // S = -a_2/2 + a_3/3 - ..., where a_j / j decreases in j: S is at least its partial sum up to an
    // even power, which is at least that sum with the odd powers from below and the even ones from
    // above, at t (values of an oracle at the square of the point). Power sets with an upper count
    // or a lower count of 2 or more are not monotone in S and a_1: they give no lower bound.
    std::unique_ptr<Oracle> squared;
    for (std::size_t index : system.polya_operands_of(problem.subset)) {
        const PolyaOperand &operand = system.polya_operands()[index];
        const PolyaInputs<ErrorFloat> *given = below.polya_inputs_at_parameters(index);
        if (!given || (operand.has_signed_node && !operand.only_plain_power_sets)) return false;
        PolyaInputs<ErrorFloat> bounds{ErrorFloat(precision)};
        if (operand.only_plain_power_sets) {
            if (!squared) squared = search.oracle_at_square(t, below.precision());
            if (!squared) return false;
            std::uint32_t last = static_cast<std::uint32_t>(given->powers.size()) + 1;
            if (last % 2 == 1) ++last;
            for (std::uint32_t j = 2; j <= last; ++j) {
                if (j % 2 == 1) {
                    bounds.powers.push_back(from_below(given->powers[j - 2]));
                } else {
                    const ErrorFloat above = squared->evaluate_expression_at_power(operand.operand, j / 2, hooks);
                    bounds.powers.push_back(ErrorFloat::exact(above.upper(precision)));
                }
            }
        } else {
            for (const auto &power : given->powers) bounds.powers.push_back(from_below(power));
        }
        problem.inputs.polya.insert_or_assign(operand.operand, std::move(bounds));
    }
    std::vector<ErrorFloat> lower;
    for (std::size_t i : problem.subset)
        lower.push_back(from_below(below.class_value_with_error(system.classes()[i].symbol)));

    const std::size_t n = lower.size();
    const ErrorFloat zero(precision), one = ErrorFloat::of_integer(1, precision);
    for (int step = 0; step < 64 + precision; ++step) {
        hooks.poll();
        SubsetEvaluation at;
        try {
            at = evaluate_subset_at(problem, lower, precision, DivisorRule::ProvenPositive);
        } catch (const OutsideDomain &outside) {
            return outside.surely && divisors_count;  // 1 - A <= 0 at lower bounds: the sequence diverges
        }
        std::vector<std::vector<ErrorFloat>> a = at.jacobian;
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t c = 0; c < n; ++c) a[r][c] = r == c ? one - at.jacobian[r][c] : -at.jacobian[r][c];
        const std::optional<std::vector<ErrorFloat>> solved = solve_on_midpoints(a, std::vector<ErrorFloat>(n, one), hooks);
        if (!solved) return false;
        const std::vector<ErrorFloat> &x = *solved;
        // (I - J) x = 1 cancels down from x (next to a pole, x of the class is C^2 where the row
        // leaves 1): the checks need the bits of x beyond the working precision.
        long largest = 0;
        for (const auto &entry : x)
            if (entry.midpoint_sign() != 0)
                largest = std::max<long>(largest, arf_abs_bound_lt_2exp_si(arb_midref(entry.raw())));
        if (precision < below.working_precision() + 64 + largest) {
            precision = below.working_precision() + 64 + largest;
            continue;
        }
        // Spectral radius >= 1: v = max(-x, 0), not 0, with J v >= v.
        std::vector<ErrorFloat> v;
        bool some = false;
        for (const auto &entry : x) {
            v.push_back(entry.midpoint_sign() < 0 ? -entry : zero);
            some = some || entry.midpoint_sign() < 0;
        }
        auto product = [&](const std::vector<std::vector<ErrorFloat>> &m, const std::vector<ErrorFloat> &y, std::size_t r) {
            ErrorFloat sum = zero;
            for (std::size_t c = 0; c < n; ++c)
                if (!m[r][c].is_zero() && !y[c].is_zero()) sum = sum + m[r][c] * y[c];
            return sum;
        };
        if (some) {
            bool grows = true;
            for (std::size_t r = 0; r < n && grows; ++r) grows = arb_ge(product(at.jacobian, v, r).raw(), v[r].raw());
            if (grows) return true;
        }
        // Otherwise the spectral radius must be proven below 1 (x > 0 with (I - J) x > 0) for the
        // step to stay below the values.
        for (std::size_t r = 0; r < n; ++r)
            if (x[r].midpoint_sign() <= 0 || !product(a, x, r).is_positive()) return false;
        std::vector<ErrorFloat> residual;
        bool moved = false;
        for (std::size_t r = 0; r < n; ++r) {
            ErrorFloat value = ErrorFloat::exact((at.g[r] - lower[r]).lower(precision));
            residual.push_back(value.midpoint_sign() < 0 ? zero : std::move(value));
        }
        std::optional<std::vector<ErrorFloat>> solved_delta = solve_on_midpoints(a, residual, hooks);
        if (!solved_delta) return false;
        std::vector<ErrorFloat> &delta = *solved_delta;
        // (I - J) δ <= residual must hold in balls: δ is shrunk by 2^-40, which leaves a margin of
        // 2^-40 times the residual on every row (also where I - J is close to singular); a row
        // that still fails (a class far larger than those it is made of, whose row cancels) has
        // its own entry lowered to r_i + (J δ)_i less the rounding, a few times over.
        const ErrorFloat shrink = one - ErrorFloat(Float(53, std::ldexp(1.0, -40)), 0.0);
        for (auto &d : delta) d = d.midpoint_sign() > 0 ? (d * shrink).midpoint() : zero;
        auto row_holds = [&](std::size_t r) { return arb_le(product(a, delta, r).raw(), residual[r].raw()) != 0; };
        for (int sweep = 0; sweep < 4; ++sweep) {
            bool all = true;
            for (std::size_t r = 0; r < n; ++r) {
                if (row_holds(r)) continue;
                all = false;
                const ErrorFloat bound = residual[r] + product(at.jacobian, delta, r);
                ErrorFloat radius(precision);
                arf_set_mag(arb_midref(radius.raw()), arb_radref(bound.raw()));
                ErrorFloat cap = ErrorFloat::exact((ErrorFloat::exact(bound.lower(precision)) - radius).lower(precision));
                delta[r] = cap.midpoint_sign() < 0 ? zero : std::move(cap);
            }
            if (all) break;
        }
        for (std::size_t r = 0; r < n; ++r) moved = moved || !delta[r].is_zero();
        for (std::size_t r = 0; r < n && moved; ++r) moved = row_holds(r);
        if (!moved) return false;
        // Settled below the values: t·d is inside, or too close to the edge for this precision.
        // (Compared by the exponents: the corrections go far below a double's range.)
        bool settled = true;
        for (std::size_t r = 0; r < n; ++r) {
            if (delta[r].is_zero()) continue;
            const slong size = arf_abs_bound_lt_2exp_si(arb_midref(delta[r].raw()));
            const slong base = lower[r].is_zero() ? 0 : arf_abs_bound_lt_2exp_si(arb_midref(lower[r].raw()));
            settled = settled && size - base < -(precision - 16);
        }
        for (std::size_t r = 0; r < n; ++r) lower[r] = ErrorFloat::exact((lower[r] + delta[r]).lower(precision));
        if (settled) return false;
    }
    return false;
}

// Whether the primary class's generating function is entire: no recursion, no divisor of a
// sequence, no logarithm of a cycle, no Polya sum (whose radius is at most 1): only polynomials and
// exponentials of them (labelled sets of sets: set partitions, involutions).
bool entire(const ClassSystem &system) {
    std::vector<std::size_t> all(system.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    if (system.recursive(all)) return false;
    bool singular = false;
    std::function<void(const Expr &)> visit = [&](const Expr &e) {
        if (singular) return;
        switch (e.kind()) {
        case ExprKind::Polya: singular = true; return;
        case ExprKind::Call:
            singular = std::any_of(e.operands().begin(), e.operands().end(),
                                   [](const Expr &argument) { return argument.kind() != ExprKind::Variable; });
            return;
        case ExprKind::Function: singular = e.function() == ElementaryFunction::LogInverseComplement; break;
        case ExprKind::Power: singular = e.exponent() < 0 && !e.base().is_number(); break;
        default: break;
        }
        for (const auto &operand : e.operands()) visit(operand);
    };
    for (std::size_t i = 0; i < system.size(); ++i) visit(system.expression(i));
    return !singular;
}

[[noreturn]] void fail_short(const SpecContext &context, unsigned digits, const std::string &why) {
    fail_invalid_values("The dominant singularity of " + context.primary_class().symbol.display() +
                        " cannot be proven to " + std::to_string(digits) + " digits: " + why);
}

}  // namespace

Singularity dominant_singularity(const SpecContext &context, const std::vector<double> &direction, unsigned digits,
                                 const ComputationHooks &hooks) {
    const std::size_t n = context.variables().size();
    if (direction.size() != n) abort_with("A direction needs one weight per variable");
    bool some_positive = false;
    for (double weight : direction) {
        if (!(weight >= 0) || !std::isfinite(weight))
            fail_invalid_values("The weights of a direction must be non-negative numbers");
        some_positive = some_positive || weight > 0;
    }
    if (!some_positive) fail_invalid_values("A direction needs a positive weight");
    if (digits < 1 || digits > 1000) fail_invalid_values("The digits of a singularity must lie in 1 ... 1000");

    Singularity result;
    // Finitely many objects along d: every weighted variable bounded.
    auto [least, greatest] = class_size_bounds(context, context.primary_class().symbol);
    bool finite_class = true;
    for (std::size_t i = 0; i < n; ++i)
        if (direction[i] > 0 && !(i < greatest.length() && greatest[i])) finite_class = false;
    Search search(context, direction, hooks);
    {
        std::vector<bool> zero_variables;
        for (double weight : direction) zero_variables.push_back(weight == 0);
        if (search.oracle().system().vanishing(zero_variables).front()) finite_class = true;  // 0 all along
    }
    // No singularity either where the generating function is entire.
    if (finite_class || entire(search.oracle().system())) {
        result.finite = false;
        return result;
    }

    // t is held with the bits of the digits asked for and a margin.
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(std::ceil((digits + 12) * kLog2Of10)) + 64;

    // A bracket: low inside, high not proven inside.
    Float low(bits, 1.0), high(bits, 1.0);
    if (search.inside(low, 4)) {
        do {
            mpfr_mul_2ui(high.raw(), high.raw(), 1, MPFR_RNDN);
            if (mpfr_get_exp(high.raw()) > 64)
                fail_invalid_values("No singularity found: the values exist up to 2^64 along the direction");
        } while (search.inside(high, 4));
        mpfr_div_2ui(low.raw(), high.raw(), 1, MPFR_RNDN);
    } else {
        do {
            mpfr_div_2ui(low.raw(), low.raw(), 1, MPFR_RNDN);
            if (mpfr_get_exp(low.raw()) < -1000)
                fail_invalid_values("The generating functions diverge at every positive parameter along the direction");
        } while (!search.inside(low, 4));
        mpfr_mul_2ui(high.raw(), low.raw(), 1, MPFR_RNDN);
    }

    // Steps towards rho from inside. With s = 1/E, the parameter is a smooth function of s up to
    // the singularity, t = rho + c1 s + c2 s^2 + ... (c1 = 0 at a square root, where E grows like
    // (rho - t)^-1/2; c1 < 0 at a pole, where E grows like (rho - t)^-1), and each point gives
    // t and dt/ds = -t E^2 / V. The estimate of rho is the value at s = 0 of the cubic through the
    // last two points with their slopes (of rho + c2 s^2 through the first point). The next point
    // lies short of the estimate by twice the last change of the estimates.
    // (Relative distances are handled by their log10: they go far below a double's range.)
    const double enough = -static_cast<double>(digits) - 5;
    struct Point {
        Float t, s, slope;
    };
    std::vector<Point> points;
    auto point_at = [&](const Float &t, std::uint32_t p) -> std::optional<Point> {
        auto reading = search.read(t, p);
        if (!reading) return std::nullopt;
        return Point{t, reading->s, reading->slope};
    };
    Float estimate = low, previous_estimate(bits);
    bool have_estimate = false;
    if (auto first = point_at(low, 12)) points.push_back(std::move(*first));
    for (int iteration = 0; iteration < 400 && !points.empty(); ++iteration) {
        hooks.poll();
        const Point &last = points.back();
        if (points.size() == 1) {
            // t = rho + c2 s^2: rho = t - slope s / 2.
            Float correction(bits);
            mpfr_mul(correction.raw(), last.slope.raw(), last.s.raw(), MPFR_RNDN);
            mpfr_div_2ui(correction.raw(), correction.raw(), 1, MPFR_RNDN);
            mpfr_sub(estimate.raw(), last.t.raw(), correction.raw(), MPFR_RNDN);
        } else {
            estimate = hermite_at_zero(points[points.size() - 2], last, bits);
        }
        bool bisecting = false, clamped = false;
        Float beyond(bits);  // high + (high - low)
        mpfr_mul_2ui(beyond.raw(), high.raw(), 1, MPFR_RNDN);
        mpfr_sub(beyond.raw(), beyond.raw(), low.raw(), MPFR_RNDN);
        if (!(estimate > low) || estimate > beyond) {
            // Behind the point or far beyond the least point found not inside: halfway there
            // instead.
            mpfr_add(estimate.raw(), low.raw(), high.raw(), MPFR_RNDN);
            mpfr_div_2ui(estimate.raw(), estimate.raw(), 1, MPFR_RNDN);
            bisecting = true;
        } else if (estimate > high) {
            estimate = high;  // rho may be that point itself (often a simple number)
            clamped = true;
        }
        const double distance = log10_relative(estimate, low);
        const double change = have_estimate ? log10_relative(estimate, previous_estimate) : 0.0;
        // (Estimates stopped at high agree with each other whether or not rho is high itself:
        // only the distance tells.)
        if (!bisecting && (distance <= enough || (have_estimate && !clamped && change <= enough && distance < -2)))
            break;
        // The margin: twice the last change of the estimates, at most half the distance.
        Float margin(bits), gap(bits);
        mpfr_sub(gap.raw(), estimate.raw(), low.raw(), MPFR_RNDN);
        if (bisecting || !have_estimate) {
            mpfr_div_2ui(margin.raw(), gap.raw(), bisecting ? 30 : 1, MPFR_RNDN);
        } else {
            mpfr_sub(margin.raw(), estimate.raw(), previous_estimate.raw(), MPFR_RNDN);
            mpfr_abs(margin.raw(), margin.raw(), MPFR_RNDN);
            mpfr_mul_2ui(margin.raw(), margin.raw(), 1, MPFR_RNDN);
            Float half(bits), least(bits);
            mpfr_div_2ui(half.raw(), gap.raw(), 1, MPFR_RNDN);
            if (margin > half) margin = half;
            // Not the estimate itself (rho exactly, when the estimate stopped at high).
            mpfr_div_2ui(least.raw(), gap.raw(), 20, MPFR_RNDN);
            if (margin < least) margin = least;
        }
        previous_estimate = estimate;
        have_estimate = !bisecting;
        std::optional<Point> next;
        Float t(bits);
        mpfr_sub(t.raw(), estimate.raw(), margin.raw(), MPFR_RNDN);
        for (int attempt = 0; attempt < 200 && !next; ++attempt) {
            if (!(t > low)) break;
            // The estimate from the next point should be good to about its distance squared, and
            // the derivatives lose about that many digits next to rho.
            const double next_distance = log10_relative(estimate, t) - 0.5;
            const auto p = static_cast<std::uint32_t>(
                std::clamp(std::ceil(-2 * next_distance) + 20.0, 12.0, 2.0 * digits + 40.0));
            next = point_at(t, p);
            if (!next) {
                // Past rho: halfway back to the last point.
                if (t < high) high = t;
                mpfr_add(t.raw(), t.raw(), low.raw(), MPFR_RNDN);
                mpfr_div_2ui(t.raw(), t.raw(), 1, MPFR_RNDN);
            }
        }
        if (!next) break;
        low = next->t;
        points.push_back(std::move(*next));
    }

    // The proofs: inside just below the estimate, outside just above; a wider gap when the proof
    // of the upper end needs one.
    const std::uint32_t proof_precision = std::max<std::uint32_t>(12, digits + 8);
    std::optional<std::pair<Float, Float>> bracket;
    for (long gap = static_cast<long>(digits) + 2; gap >= 1 && !bracket; --gap) {
        const Float epsilon = power_of_ten(-gap, bits);
        Float minus_epsilon(bits);
        mpfr_neg(minus_epsilon.raw(), epsilon.raw(), MPFR_RNDN);
        Float lower = shifted(estimate, minus_epsilon, MPFR_RNDD), upper = shifted(estimate, epsilon, MPFR_RNDU);
        if (!search.inside(lower, proof_precision)) continue;
        if (proven_outside(search.oracle(), search, upper, hooks)) bracket.emplace(std::move(lower), std::move(upper));
    }
    if (!bracket) fail_short(context, digits, "no point above it could be proven outside the domain");

    result.rho = ErrorFloat(bits);
    arb_set_interval_mpfr(result.rho.raw(), bracket->first.raw(), bracket->second.raw(), bits);
    const double relative = result.rho.relative_error();
    result.digits = relative > 0 ? static_cast<long>(std::floor(-std::log10(relative))) : static_cast<long>(digits);
    auto text = decimal_digits(bracket->first, bracket->second, digits);
    if (!text)
        fail_short(context, digits,
                   "the proof reaches " + std::to_string(std::max(0L, result.digits)) + " digits, rho lies in [" +
                       bracket->first.to_string() + ", " + bracket->second.to_string() + "]");
    result.text = std::move(*text);
    return result;
}

}  // namespace tarnix
