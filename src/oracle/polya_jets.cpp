#include "oracle/polya_jets.h"

namespace tarnix {
namespace {

ErrorFloat upper_end(const ErrorFloat &x, long precision) { return ErrorFloat::exact(x.upper(precision)); }

// [0, x] for x >= 0, or [-x, x].
ErrorFloat up_to(const ErrorFloat &x, bool symmetric, long precision) {
    ErrorFloat result(precision), end = upper_end(x, precision);
    arb_union(result.raw(), result.raw(), end.raw(), precision);
    if (symmetric) arb_union(result.raw(), result.raw(), (-end).raw(), precision);
    return result;
}

}  // namespace

bool bound_tail_jets(PolyaInputs<BallJet> &inputs, const ErrorFloat &b0, const ErrorFloat &b1, const ErrorFloat &b2,
                     const ErrorFloat &rho, long precision) {
    const ErrorFloat one = ErrorFloat::of_integer(1, precision);
    const ErrorFloat complement = one - rho, b0_complement = one - b0;
    if (!complement.is_positive() || !b0_complement.is_positive()) return false;
    const long first = static_cast<long>(inputs.last_power()) + 1;  // J + 1
    const ErrorFloat a = ErrorFloat::of_integer(first, precision);
    // S1(r) = sum_i (J+1+i) r^i, S2(r) = sum_i (J+1+i)^2 r^i.
    auto s1 = [&](const ErrorFloat &r) {
        ErrorFloat c = one - r;
        return a / c + r / (c * c);
    };
    auto s2 = [&](const ErrorFloat &r) {
        ErrorFloat c = one - r;
        return a * a / c + (scale(Rational(2), a) + one) * r / (c * c) + scale(Rational(2), r * r) / (c * c * c);
    };
    const ErrorFloat r_bar = inverse(b0_complement);
    const ErrorFloat geometric = inverse(complement);
    // exp and signed: sum a_j / j, D: sum (DA)(t^j), D^2: sum j (D^2 A)(t^j).
    const ErrorFloat exp_value = b0 * geometric / a, exp_first = b1 * geometric, exp_second = b2 * s1(rho);
    inputs.tail(TailShape::Exponential) = {up_to(exp_value, false, precision), up_to(exp_first, false, precision),
                       up_to(exp_second, false, precision)};
    inputs.tail(TailShape::SignedExponential) = {up_to(exp_value, true, precision), up_to(exp_first, true, precision),
                          up_to(exp_second, true, precision)};
    // diag: sum a_j, D: sum j (DA)(t^j), D^2: sum j^2 (D^2 A)(t^j).
    inputs.tail(TailShape::Plain) = {up_to(b0 * geometric, false, precision), up_to(b1 * s1(rho), false, precision),
                        up_to(b2 * s2(rho), false, precision)};
    // log: sum phi(j)/j log(1/(1 - a_j)) <= sum a_j/(1 - a_j); D <= r sum j (DA); D^2 <= r sum j^2 (D^2 A)
    // + r^2 sum j^2 (DA)^2.
    inputs.tail(TailShape::Logarithmic) = {up_to(b0 * geometric * r_bar, false, precision), up_to(r_bar * b1 * s1(rho), false, precision),
                       up_to(r_bar * b2 * s2(rho) + r_bar * r_bar * b1 * b1 * s2(rho * rho), false, precision)};
    return true;
}

ErrorFloat max_weighted_power(const ErrorFloat &tau, std::uint64_t v, unsigned e, std::uint64_t q, long precision) {
    // f(s) = s^e exp(-q L s), L = log(1/tau): increasing up to s* = e/(qL), decreasing after.
    const ErrorFloat log_inverse = -log(tau);
    const ErrorFloat peak = ErrorFloat::of_integer(e, precision) / (ErrorFloat::of_integer(static_cast<long>(q), precision) * log_inverse);
    const ErrorFloat least = ErrorFloat::of_integer(static_cast<long>(v), precision);
    if (arb_le(peak.raw(), least.raw()))  // beyond the peak: the value at v is the largest
        return upper_end(pow(least, e) * pow(tau, q * v), precision);
    // Anywhere: the value at the peak, (e/(qL))^e e^-e.
    return upper_end(pow(peak, e) * exp(ErrorFloat::of_integer(-static_cast<long>(e), precision)), precision);
}

}  // namespace tarnix
