#include "math/series_polya.h"

#include <flint/ulong_extras.h>

#include <algorithm>
#include <vector>

#include "math/product_threads.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// The sum over j >= 1 of weight(j, d) * c_d / (n D) at every packed index n = j d, where c_d / D
// are a's coefficients, as a series: sum_j weight(j) a(v^j) / j when weight(j, d) = w_j d.
//
// In the packed layout of one order, v -> v^j multiplies every valid index by j (the degree digit
// and the others scale together), and an index whose degree would pass the order lands beyond
// the length. So the coefficient at n of sum_j w_j a(v^j)/j is sum over j d = n of w_j c_d/(j D) =
// (1/(n D)) sum w_j d c_d: integers summed, then one division by n per coefficient.
template <class Weight>
Series power_sum(const Series &a, Weight &&weight, bool divide_by_power) {
    const fmpq_poly_struct *source = a.packed().raw();
    const auto length = static_cast<slong>(a.layout().length());
    FmpzPoly sums;
    fmpz_poly_fit_length(sums.raw(), length);
    Integer term;
    for (slong d = 1; d < source->length; ++d) {
        const fmpz *c = source->coeffs + d;
        if (fmpz_is_zero(c)) continue;
        for (slong j = 1; j * d < length; ++j) {
            const long w = weight(static_cast<std::uint64_t>(j));
            if (w == 0) continue;
            fmpz_mul_si(term.raw(), c, divide_by_power ? w * d : w);
            fmpz_add(sums.raw()->coeffs + j * d, sums.raw()->coeffs + j * d, term.raw());
        }
    }
    _fmpz_poly_set_length(sums.raw(), length);
    _fmpz_poly_normalise(sums.raw());
    FmpqPoly result;
    if (divide_by_power) {
        // sum_n s_n X^n / n: the integral of sum_n s_n X^(n-1).
        FmpqPoly shifted;
        fmpq_poly_set_fmpz_poly(shifted.raw(), sums.raw());
        fmpq_poly_shift_right(shifted.raw(), shifted.raw(), 1);
        fmpq_poly_integral(result.raw(), shifted.raw());
    } else {
        fmpq_poly_set_fmpz_poly(result.raw(), sums.raw());
    }
    fmpq_poly_scalar_div_fmpz(result.raw(), result.raw(), fmpq_poly_denref(source));
    return Series::from_packed(a.layout(), std::move(result));
}

// FLINT's exponentials and logarithms of long series multiply large numbers: on the machine's
// cores (product_threads.h) from this length on.
constexpr std::size_t kThreadedLength = 512;

Series exp_of(const Series &x) {
    FmpqPoly result;
    detail::ProductThreads threads(x.layout().length() >= kThreadedLength);
    fmpq_poly_exp_series(result.raw(), x.packed().raw(), static_cast<slong>(x.layout().length()));
    return Series::from_packed(x.layout(), std::move(result));
}

// log(1/(1 - a)) for a without constant term.
Series log_of_inverse_complement(const Series &a) {
    FmpqPoly complement, result;
    fmpq_poly_neg(complement.raw(), a.packed().raw());
    fmpq_poly_add_si(complement.raw(), complement.raw(), 1);
    detail::ProductThreads threads(a.layout().length() >= kThreadedLength);
    fmpq_poly_log_series(result.raw(), complement.raw(), static_cast<slong>(a.layout().length()));
    fmpq_poly_neg(result.raw(), result.raw());
    return Series::from_packed(a.layout(), std::move(result));
}

// The counts k for which a collection of k components can have a term within the order: all of
// low..high when a has a constant term, otherwise up to order / valuation.
std::uint32_t last_useful_count(const Series &a, std::uint32_t high) {
    const std::size_t valuation = a.valuation();
    if (valuation == 0) return high;
    return static_cast<std::uint32_t>(std::min<std::size_t>(high, a.order() / valuation));
}

// a(v^j) for j = 0..up_to (index 0 unused unless asked for).
std::vector<Series> powers_of(const Series &a, std::uint32_t up_to) {
    std::vector<Series> powers;
    powers.reserve(up_to + 1u);
    powers.push_back(Series::constant(a.variable_count(), a.order(), Rational(0)));
    for (std::uint32_t j = 1; j <= up_to; ++j) powers.push_back(series_substitute_powers(a, j));
    return powers;
}

// h_0, ..., h_up_to of a multiset (or power set, alternating).
std::vector<Series> exponential_counts_of(const Series &a, bool alternating, std::uint32_t up_to) {
    std::vector<Series> powers = powers_of(a, up_to);
    std::vector<Series> h{Series::constant(a.variable_count(), a.order(), Rational(1))};
    for (std::uint32_t k = 1; k <= up_to; ++k) {
        Series total = powers[1] * h[k - 1];
        for (std::uint32_t j = 2; j <= k; ++j) {
            Series term = powers[j] * h[k - j];
            total = alternating && j % 2 == 0 ? total - term : total + term;
        }
        h.push_back(total * Rational(1, static_cast<long>(k)));
    }
    return h;
}

// CYC_k = (1/k) sum_{d | k} phi(d) a(v^d)^(k/d), for k = 1..up_to (index 0: zero).
std::vector<Series> cycle_counts_of(const Series &a, std::uint32_t up_to) {
    std::vector<Series> powers = powers_of(a, up_to);
    std::vector<Series> cycles{Series::zero(a.variable_count(), a.order())};
    for (std::uint32_t k = 1; k <= up_to; ++k) {
        Series total = Series::zero(a.variable_count(), a.order());
        for (std::uint32_t d = 1; d <= k; ++d)
            if (k % d == 0)
                total = total + series_pow(powers[d], k / d).value_or_abort() *
                                    Rational(static_cast<long>(n_euler_phi(d)), 1);
        cycles.push_back(total * Rational(1, static_cast<long>(k)));
    }
    return cycles;
}

Series sum_of(const std::vector<Series> &terms, std::uint32_t from, std::uint32_t to, const Series &zero) {
    Series total = zero;
    for (std::uint32_t k = from; k <= to && k < terms.size(); ++k) total = total + terms[k];
    return total;
}

Series bounded(const PolyaForm &form, const Series &a) {
    const Series zero = Series::zero(a.variable_count(), a.order());
    const std::uint32_t high = last_useful_count(a, *form.high);
    if (form.low > high) return zero;
    switch (form.op) {
    case PolyaOperator::Multiset:
    case PolyaOperator::PowerSet:
        return sum_of(exponential_counts_of(a, form.op == PolyaOperator::PowerSet, high), form.low, high, zero);
    case PolyaOperator::Cycle: return sum_of(cycle_counts_of(a, high), std::max<std::uint32_t>(form.low, 1), high, zero);
    case PolyaOperator::Diagonal: {
        Series total = zero;
        for (std::uint32_t k = form.low; k <= high; ++k) total = total + series_substitute_powers(a, k);
        return total;
    }
    }
    abort_with("unknown Polya operator");
}

Series unbounded(const PolyaForm &form, const Series &a) {
    if (!a.constant_term().is_zero())
        abort_with(std::string(polya_operator_name(form.op)) +
                   " without an upper count of a class with an object of size 0 has infinitely many objects of size 0");
    const Series zero = Series::zero(a.variable_count(), a.order());
    const std::uint32_t below = form.low == 0 ? 0 : last_useful_count(a, form.low - 1u);
    switch (form.op) {
    case PolyaOperator::Multiset:
    case PolyaOperator::PowerSet: {
        const bool alternating = form.op == PolyaOperator::PowerSet;
        Series all = exp_of(power_sum(a, [&](std::uint64_t j) { return alternating && j % 2 == 0 ? -1L : 1L; }, true));
        if (form.low == 0) return all;
        return all - sum_of(exponential_counts_of(a, alternating, below), 0, below, zero);
    }
    case PolyaOperator::Cycle: {
        Series logs = log_of_inverse_complement(a);
        // The coefficient at n of sum_j phi(j)/j l(v^j), with l's numerators in place of a's.
        Series all = power_sum(logs, [](std::uint64_t j) { return static_cast<long>(n_euler_phi(j)); }, true);
        if (form.low <= 1) return all;
        return all - sum_of(cycle_counts_of(a, below), 1, below, zero);
    }
    case PolyaOperator::Diagonal: {
        const std::uint64_t first = std::max<std::uint32_t>(form.low, 1);
        Series all = power_sum(a, [&](std::uint64_t j) { return j >= first ? 1L : 0L; }, false);
        if (form.low == 0) all = all + series_substitute_powers(a, 0);
        return all;
    }
    }
    abort_with("unknown Polya operator");
}

}  // namespace

Series series_polya(const PolyaForm &form, const Series &a) {
    return form.bounded() ? bounded(form, a) : unbounded(form, a);
}

}  // namespace tarnix
