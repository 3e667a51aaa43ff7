#include "tuning/singularity.h"

#include <cmath>
#include <string>

#include "oracle/level_solver.h"
#include "oracle/oracle.h"
#include "spec/size_bounds.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// The parameters t·d, at the precision of t.
ParameterValues<Float> parameters_at(const SpecContext &context, const std::vector<double> &direction, const Float &t) {
    std::unordered_map<Variable, Float> values;
    for (std::size_t i = 0; i < direction.size(); ++i) {
        Float x(t.precision());
        mpfr_mul_d(x.raw(), t.raw(), direction[i], MPFR_RNDN);
        values.emplace(context.variables()[i], std::move(x));
    }
    return ParameterValues<Float>(std::move(values));
}

// Whether the oracle proves values at t·d (at precision number p).
bool inside(Oracle &oracle, const SpecContext &context, const std::vector<double> &direction, const Float &t,
            std::uint32_t p, const ComputationHooks &hooks) {
    oracle.move_to(parameters_at(context, direction, t));
    try {
        oracle.evaluate(p, hooks);
        return true;
    } catch (const InvalidValues &) {
        return false;
    }
}

ErrorFloat lower_end(const ErrorFloat &x) { return ErrorFloat::exact(x.lower(x.precision())); }

// Whether t·d is proven outside the domain, from the oracle's values at a smaller point.
bool proven_outside(Oracle &below, const std::vector<double> &direction, const Float &t,
                    const ComputationHooks &hooks) {
    const ClassSystem &system = below.system();
    const long precision = below.working_precision();
    LevelProblem problem;
    problem.system = &system;
    for (std::size_t i = 0; i < system.size(); ++i) problem.subset.push_back(i);
    Float x(precision);
    for (double weight : direction) {
        mpfr_mul_d(x.raw(), t.raw(), weight, MPFR_RNDN);
        problem.inputs.variables.push_back(ErrorFloat::exact(x).with_precision(precision));
    }
    // Lower bounds of the values at t: the values below, and those at powers.
    std::vector<ErrorFloat> values;
    for (const auto &cls : system.classes()) values.push_back(lower_end(below.class_value_with_error(cls.symbol)));
    for (const auto &call : system.powered_calls_of(problem.subset)) {
        const auto &at_power = below.values_at_power(call.exponent, {call.class_index}, hooks);
        problem.inputs.powered.emplace(call, lower_end(*at_power.classes[call.class_index]));
    }
    // Inputs of Polya nodes likewise; a power set's signed terms give no lower bound of the
    // jacobian this way.
    for (std::size_t index : system.polya_operands_of(problem.subset)) {
        const PolyaOperand &operand = system.polya_operands()[index];
        const PolyaInputs<ErrorFloat> *given = below.polya_inputs_at_parameters(index);
        if (operand.has_signed_node || !given) return false;
        PolyaInputs<ErrorFloat> lower{ErrorFloat(precision)};
        for (const auto &p : given->powers) lower.powers.push_back(lower_end(p));
        problem.inputs.polya.emplace(operand.operand, std::move(lower));
    }
    SubsetEvaluation at;
    try {
        at = evaluate_subset_at(problem, values, precision, DivisorRule::NotSurelyNegative);
    } catch (const OutsideDomain &) {
        return true;  // a sequence's divisor is <= 0 already at lower bounds
    }
    // A vector v >= 0 with J·v >= v, from the power iteration on the midpoints.
    const std::size_t n = system.size();
    std::vector<double> v(n, 1.0);
    for (int round = 0; round < 200; ++round) {
        std::vector<double> next(n, 0.0);
        double largest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j)
                if (!at.jacobian[i][j].is_zero()) next[i] += std::max(0.0, at.jacobian[i][j].value_double()) * v[j];
            largest = std::max(largest, next[i]);
        }
        if (!(largest > 0) || !std::isfinite(largest)) return false;
        for (std::size_t i = 0; i < n; ++i) v[i] = next[i] / largest;
    }
    for (std::size_t i = 0; i < n; ++i) {
        ErrorFloat product(precision);
        for (std::size_t j = 0; j < n; ++j)
            if (!at.jacobian[i][j].is_zero()) product = product + at.jacobian[i][j] * ErrorFloat(Float(53, v[j]), 0.0);
        if (!arb_ge(product.raw(), ErrorFloat(Float(53, v[i]), 0.0).raw())) return false;
    }
    return true;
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
    if (finite_class) {
        result.finite = false;
        return result;
    }

    // t is held with enough bits for the bracket's width.
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(std::ceil((2.0 * digits + 8) * 3.33)) + 64;
    std::unordered_map<Variable, Float> start;
    for (std::size_t i = 0; i < n; ++i) start.emplace(context.variables()[i], Float(53, direction[i]));
    Oracle oracle(context, ParameterValues<Float>(start));

    // A bracket: t_low inside, t_high not proven inside.
    Float low(bits, 1.0), high(bits, 1.0);
    if (inside(oracle, context, direction, low, 4, hooks)) {
        do {
            mpfr_mul_2ui(high.raw(), high.raw(), 1, MPFR_RNDN);
            if (mpfr_get_exp(high.raw()) > 64)
                fail_invalid_values("No singularity found: the values exist up to 2^64 along the direction");
        } while (inside(oracle, context, direction, high, 4, hooks));
        mpfr_div_2ui(low.raw(), high.raw(), 1, MPFR_RNDN);
    } else {
        do {
            mpfr_div_2ui(low.raw(), low.raw(), 1, MPFR_RNDN);
            if (mpfr_get_exp(low.raw()) < -1000)
                fail_invalid_values("The generating functions diverge at every positive parameter along the direction");
        } while (!inside(oracle, context, direction, low, 4, hooks));
        mpfr_mul_2ui(high.raw(), low.raw(), 1, MPFR_RNDN);
    }

    // Bisection until the bracket is 10^-(2 digits + 6) wide (relative): close enough below rho
    // for the proof of the upper end, which needs a gap of about the square root of the distance.
    Float width(bits), middle(bits), tolerance(bits);
    mpfr_set_ui(tolerance.raw(), 10, MPFR_RNDN);
    mpfr_pow_si(tolerance.raw(), tolerance.raw(), -(2L * digits + 6), MPFR_RNDN);
    while (true) {
        mpfr_sub(width.raw(), high.raw(), low.raw(), MPFR_RNDN);
        mpfr_div(width.raw(), width.raw(), low.raw(), MPFR_RNDN);
        if (width <= tolerance) break;
        mpfr_add(middle.raw(), low.raw(), high.raw(), MPFR_RNDN);
        mpfr_div_2ui(middle.raw(), middle.raw(), 1, MPFR_RNDN);
        if (inside(oracle, context, direction, middle, 4, hooks)) low = middle;
        else high = middle;
    }

    // The values at the lower end, accurate enough to prove points a little above outside.
    if (!inside(oracle, context, direction, low, digits + 8, hooks))
        abort_with("The values below the singularity could not be proven again");
    for (long gap = static_cast<long>(digits) + 1; gap >= 1; --gap) {
        Float candidate(bits), step(bits);
        mpfr_set_ui(step.raw(), 10, MPFR_RNDN);
        mpfr_pow_si(step.raw(), step.raw(), -gap, MPFR_RNDN);
        mpfr_mul(step.raw(), step.raw(), low.raw(), MPFR_RNDU);
        mpfr_add(candidate.raw(), low.raw(), step.raw(), MPFR_RNDU);
        if (proven_outside(oracle, direction, candidate, hooks)) {
            high = candidate;
            break;
        }
        if (gap == 1) {
            // Nothing above is proven outside: the last point not proven inside stands as the
            // upper end of what is known, without a proof.
            break;
        }
    }
    result.rho = ErrorFloat(bits);
    arb_set_interval_mpfr(result.rho.raw(), low.raw(), high.raw(), bits);
    double relative = result.rho.relative_error();
    result.digits = relative > 0 ? static_cast<long>(std::floor(-std::log10(relative))) : static_cast<long>(digits);
    return result;
}

}  // namespace tarnix
