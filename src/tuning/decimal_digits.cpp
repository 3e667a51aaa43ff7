/*
 * Turns a proven interval into a fixed number of significant decimal digits using exact GMP
 * integer arithmetic. Each Float is converted exactly into a fraction scaled by a power of ten and
 * rounded to an integer with ties to even. The resulting N·10^e is then written like Python's "#g"
 * format. decimal_digits first tries whether both ends round alike, then tries the midpoint's
 * digits and checks that both ends lie strictly within one unit of them.
 */
#include "tuning/decimal_digits.h"

#include <gmp.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace tarnix {
namespace {

// An mpz_t with RAII.
struct Big {
    mpz_t z;
    Big() { mpz_init(z); }
    Big(const Big &other) { mpz_init_set(z, other.z); }
    Big &operator=(const Big &other) {
        mpz_set(z, other.z);
        return *this;
    }
    ~Big() { mpz_clear(z); }
};

Big power_of_ten(unsigned long exponent) {
    Big result;
    mpz_ui_pow_ui(result.z, 10, exponent);
    return result;
}

// x·10^k as the fraction numerator / denominator, exactly (x a finite positive Float).
std::pair<Big, Big> scaled(const Float &x, long k) {
    Big numerator, denominator;
    // The integer significand and binary exponent represent x exactly, so no rounding enters the
    // fraction.
    const mpfr_exp_t e = mpfr_get_z_2exp(numerator.z, x.raw());  // x = numerator·2^e
    mpz_set_ui(denominator.z, 1);
    // For x = 0.75 = 3·2^-2 and k = 1 this gives numerator 30 and denominator 4, that is 7.5.
    if (k >= 0) mpz_mul(numerator.z, numerator.z, power_of_ten(static_cast<unsigned long>(k)).z);
    else mpz_set(denominator.z, power_of_ten(static_cast<unsigned long>(-k)).z);
    if (e >= 0) mpz_mul_2exp(numerator.z, numerator.z, static_cast<mp_bitcnt_t>(e));
    else mpz_mul_2exp(denominator.z, denominator.z, static_cast<mp_bitcnt_t>(-e));
    return {numerator, denominator};
}

// x rounded to `digits` significant digits, ties to even: N·10^e with 10^(digits-1) <= N < 10^digits.
std::pair<Big, long> round_significant(const Float &x, unsigned digits) {
    long exponent2 = 0;
    const double mantissa = mpfr_get_d_2exp(&exponent2, x.raw(), MPFR_RNDN);
    // The decimal exponent of the leading digit is estimated as floor(log2(x)·log10(2)). For
    // 123.4, log2 is about 6.95, giving 2; with 4 digits, e = -1, x·10 = 1234 lies in [1000,
    // 10000), and the result is (1234, -1).
    long leading = static_cast<long>(std::floor((static_cast<double>(exponent2) + std::log2(mantissa)) * 0.30102999566398120));
    const Big lowest = power_of_ten(digits - 1), bound = power_of_ten(digits);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long e = leading - static_cast<long>(digits) + 1;
        auto [numerator, denominator] = scaled(x, -e);
        Big quotient, remainder;
        mpz_fdiv_qr(quotient.z, remainder.z, numerator.z, denominator.z);
        // Doubling the remainder compares it with half the denominator without division. For
        // 1234.5 with 4 digits, the doubled remainder equals the denominator and 1234 is even, so
        // it stays 1234.
        mpz_mul_2exp(remainder.z, remainder.z, 1);
        const int half = mpz_cmp(remainder.z, denominator.z);
        if (half > 0 || (half == 0 && mpz_odd_p(quotient.z))) mpz_add_ui(quotient.z, quotient.z, 1);
        // Rounding up can carry into an extra digit (9999.7 becomes 10000), and the estimate may
        // be off by one; either case moves the exponent and retries.
        if (mpz_cmp(quotient.z, bound.z) >= 0) {
            ++leading;
        } else if (mpz_cmp(quotient.z, lowest.z) < 0) {
            --leading;
        } else {
            return {quotient, e};
        }
    }
    std::abort();  // the first estimate of the exponent is off by at most one
}

// The sign of x - n·10^e.
int compare(const Float &x, const Big &n, long e) {
    // The denominator is positive, so the sign of numerator - n·denominator is the sign of x -
    // n·10^e.
    auto [numerator, denominator] = scaled(x, -e);
    Big product;
    mpz_mul(product.z, n.z, denominator.z);
    return mpz_cmp(numerator.z, product.z);
}

std::string written(const Big &n, long e, unsigned digits) {
    std::unique_ptr<char, void (*)(void *)> text(mpz_get_str(nullptr, 10, n.z), std::free);
    const std::string d = text.get();
    // For n = 1234 and e = -1, leading is 2 and the text is "123.4"; for n = 1234 and e = -10,
    // leading is -7 and the text is "1.234e-07", with the exponent padded to two digits.
    const long leading = e + static_cast<long>(digits) - 1;  // the first digit's exponent
    if (leading < -4 || leading >= static_cast<long>(digits)) {
        std::string exponent = std::to_string(std::labs(leading));
        if (exponent.size() < 2) exponent = "0" + exponent;
        std::string mantissa = d.substr(0, 1);
        if (digits > 1) mantissa += "." + d.substr(1);
        return mantissa + (leading < 0 ? "e-" : "e+") + exponent;
    }
    // For n = 2500, e = -4 and 4 digits, leading is -1, so no zeros follow the point and the text
    // is "0.2500".
    if (leading < 0) return "0." + std::string(static_cast<std::size_t>(-leading - 1), '0') + d;
    const std::size_t whole = static_cast<std::size_t>(leading) + 1;
    // When leading is digits - 1, every digit is whole, so n = 1234 at e = 0 is written "1234"
    // with no point.
    return whole >= d.size() ? d : d.substr(0, whole) + "." + d.substr(whole);
}

}  // namespace

std::optional<std::string> decimal_digits(const Float &low, const Float &high, unsigned digits) {
    // Rejects zero digits, a low end that is not positive, an infinite end and a reversed
    // interval.
    if (digits == 0 || !(low.sign() > 0) || low.is_infinite() || high.is_infinite() || low > high) return std::nullopt;
    auto [at_low, e_low] = round_significant(low, digits);
    auto [at_high, e_high] = round_significant(high, digits);
    // Rounding to nearest never decreases as x grows, so when both ends give the same digits,
    // every number between them does too.
    if (e_low == e_high && mpz_cmp(at_low.z, at_high.z) == 0) return written(at_low, e_low, digits);
    // The midpoint's digits, if the interval lies within one unit of their last digit.
    Float middle(std::max(low.precision(), high.precision()) + 1);
    mpfr_add(middle.raw(), low.raw(), high.raw(), MPFR_RNDN);  // exact at this precision
    // Halving only lowers the binary exponent, so the midpoint keeps the sum's exactness.
    mpfr_div_2ui(middle.raw(), middle.raw(), 1, MPFR_RNDN);
    auto [n, e] = round_significant(middle, digits);
    Big below, above;
    mpz_sub_ui(below.z, n.z, 1);
    mpz_add_ui(above.z, n.z, 1);
    // Both tests are strict: with n = 15 and e = -1, low must exceed 1.4 and high must stay below
    // 1.6.
    if (compare(low, below, e) > 0 && compare(high, above, e) < 0) return written(n, e, digits);
    return std::nullopt;
}

}  // namespace tarnix
