/*
 * Works out how many powers a Polya node needs one by one, whether it is signed in a_1, enclosures
 * of an operand's four tails from a geometric decay bound, and the monomial bound theta that such
 * decay rests on.
 */
#include "oracle/polya_values.h"

#include <algorithm>

namespace tarnix {

std::uint32_t powers_needed(const PolyaForm &form) {
    if (form.high) return std::max<std::uint32_t>(*form.high, 1);
    // With no upper count, the counts below the lower one are subtracted term by term; e.g. low 3
    // needs a_2, so below is 2. Low 0 or 1 still needs one.
    const std::uint32_t below = form.low == 0 ? 1 : std::max<std::uint32_t>(form.low - 1u, 1);
    return std::max(below, form.op->unbounded_powers());
}

bool signed_in_first_power(const PolyaForm &form) {
    return form.op->signed_terms && (form.high.has_value() || form.low >= 2);
}

namespace {

// [0, x] (x >= 0 an upper bound) or [-x, x].
ErrorFloat interval_to(const ErrorFloat &x, bool symmetric, long precision) {
    ErrorFloat result(precision);
    ErrorFloat end = ErrorFloat::exact(x.upper(precision));
    arb_union(result.raw(), result.raw(), end.raw(), precision);
    if (symmetric) arb_union(result.raw(), result.raw(), (-end).raw(), precision);
    return result;
}

}  // namespace

bool bound_tails(PolyaInputs<ErrorFloat> &inputs, const ErrorFloat &last_upper, const ErrorFloat &theta,
                 long precision) {
    const ErrorFloat one = ErrorFloat::of_integer(1, precision);
    const ErrorFloat complement = one - theta;
    // Since a_j decays geometrically from a_J, a_(J+1) <= a_J theta, and every later term is
    // smaller still.
    const ErrorFloat first = last_upper * theta;  // bounds every a_j, j > J
    const ErrorFloat log_complement = one - first;
    // Each check fails unless positivity is proven, so an interval straddling 1 also gives false.
    if (!complement.is_positive() || !log_complement.is_positive()) return false;
    const long next = static_cast<long>(inputs.last_power()) + 1;
    const ErrorFloat diag = first / complement;
    // The exponential tails divide each a_j by j >= J + 1, so the geometric sum shrinks by 1/(J +
    // 1).
    const ErrorFloat exp_bound = scale(Rational(1, next), diag);
    inputs.tail(TailShape::Exponential) = interval_to(exp_bound, false, precision);
    inputs.tail(TailShape::SignedExponential) = interval_to(exp_bound, true, precision);
    inputs.tail(TailShape::Logarithmic) = interval_to(diag / log_complement, false, precision);
    inputs.tail(TailShape::Plain) = interval_to(diag, false, precision);
    return true;
}

ErrorFloat monomial_bound(const LeastSizes &least, const std::vector<ErrorFloat> &point, long precision) {
    ErrorFloat per_variable = ErrorFloat::of_integer(1, precision);
    ErrorFloat tau(precision);
    for (std::size_t i = 0; i < point.size(); ++i) {
        ErrorFloat upper = ErrorFloat::exact(point[i].upper(precision));
        if (arb_gt(upper.raw(), tau.raw())) tau = upper;
        if (i < least.per_variable.size() && least.per_variable[i] > 0)
            per_variable = per_variable * pow(upper, least.per_variable[i]);
    }
    ErrorFloat by_total = pow(tau, least.total);
    // Worked case: uppers (0.5, 0.25), least sizes (1, 2), total 3 give per_variable 0.03125 and
    // by_total 0.125, so 0.03125 is kept. When neither product is proven smaller, per_variable is
    // kept.
    ErrorFloat smaller = arb_lt(by_total.raw(), per_variable.raw()) ? by_total : per_variable;
    return ErrorFloat::exact(smaller.upper(precision));
}

}  // namespace tarnix
