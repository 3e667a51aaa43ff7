#include "math/series_polya.h"

#include <algorithm>
#include <vector>

#include "math/series_elementary.h"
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

// The counts k for which a collection of k components can have a term within the order: all of
// low..high when a has a constant term, otherwise up to order / valuation.
std::uint32_t last_useful_count(const Series &a, std::uint32_t high) {
    const std::size_t valuation = a.valuation();
    if (valuation == 0) return high;
    return static_cast<std::uint32_t>(std::min<std::size_t>(high, a.order() / valuation));
}

// a(v^j) for j = 0..max(up_to, 1) (index 0: a with every variable at 1).
std::vector<Series> powers_of(const Series &a, std::uint32_t up_to) {
    std::vector<Series> powers;
    powers.reserve(up_to + 2u);
    for (std::uint32_t j = 0; j <= std::max<std::uint32_t>(up_to, 1); ++j)
        powers.push_back(j == 1 ? a : series_substitute_powers(a, j));
    return powers;
}

// h_0, ..., h_up_to of an exponential form (alternating: a power set's).
std::vector<Series> exponential_counts_of(const std::vector<Series> &powers, bool alternating, std::uint32_t up_to) {
    const Series &a = powers[1];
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

// The sum of cycle-index terms, each its coefficient times its blocks a(v^j)^m.
Series terms_value(const std::vector<CycleIndexTerm> &terms, const std::vector<Series> &powers) {
    const Series &a = powers[1];
    Series total = Series::zero(a.variable_count(), a.order());
    for (const auto &term : terms) {
        Series value = Series::constant(a.variable_count(), a.order(), term.coefficient);
        for (const auto &block : term.blocks) value = value * series_pow(powers[block.power], block.count).value_or_abort();
        total = total + value;
    }
    return total;
}

// The values of exactly k components, k = 0..up_to (below the least count: zero).
std::vector<Series> exact_counts_of(const Operator &op, const Series &a, std::uint32_t up_to) {
    const std::vector<Series> powers = powers_of(a, up_to);
    if (op.exact_method == ExactMethod::Exponential) return exponential_counts_of(powers, alternating_exponential(op), up_to);
    std::vector<Series> exact;
    for (std::uint32_t k = 0; k <= up_to; ++k) exact.push_back(terms_value(op.terms(k), powers));
    return exact;
}

Series sum_of(const std::vector<Series> &terms, std::uint32_t from, std::uint32_t to, const Series &zero) {
    Series total = zero;
    for (std::uint32_t k = from; k <= to && k < terms.size(); ++k) total = total + terms[k];
    return total;
}

Series bounded(const PolyaForm &form, const Series &a) {
    const Series zero = Series::zero(a.variable_count(), a.order());
    const std::uint32_t high = last_useful_count(a, *form.high);
    const std::uint32_t low = std::max(form.low, form.op->least_count);
    if (low > high) return zero;
    return sum_of(exact_counts_of(*form.op, a, high), low, high, zero);
}

// One part of an unbounded form (see operator.h), before its scale; a diagonal's sum starts at the
// range's low end.
Series part_value(const UnboundedPart &part, const PolyaForm &form, const Series &a) {
    auto weight = [&](std::uint64_t j) { return part.weight(j); };
    switch (part.shape) {
    case PartShape::Exponential: return series_exp(power_sum(a, weight, part.per_power));
    case PartShape::LogSum:
        // The coefficient at n of sum_j w_j l(v^j), with l's numerators in place of a's.
        return power_sum(series_log_inverse_complement(a), weight, part.per_power);
    case PartShape::PowerSum: {
        if (!part.term_per_count) return power_sum(a, weight, part.per_power);
        const std::uint64_t first = std::max<std::uint32_t>(form.low, 1);
        Series all = power_sum(a, [&](std::uint64_t j) { return j >= first ? part.weight(j) : 0L; }, part.per_power);
        if (form.low == 0) all = all + series_substitute_powers(a, 0);
        return all;
    }
    case PartShape::Fraction: {
        const std::uint32_t up_to = std::max(part.pole, form.op->unbounded_powers());
        const std::vector<Series> powers = powers_of(a, up_to);
        const Series one = Series::constant(a.variable_count(), a.order(), Rational(1));
        return terms_value(part.numerator, powers) * series_inverse(one - powers[part.pole]).value_or_abort();
    }
    }
    abort_with("unknown part shape");
}

Series unbounded(const PolyaForm &form, const Series &a) {
    const Operator &op = *form.op;
    if (!a.constant_term().is_zero())
        abort_with(std::string(op.name) +
                   " without an upper count of a class with an object of size 0 has infinitely many objects of size 0");
    const Series zero = Series::zero(a.variable_count(), a.order());
    Series total = zero;
    bool ranged = false;  // the parts already hold exactly the range's counts
    for (const auto &part : op.unbounded) {
        Series value = part_value(part, form, a);
        total = total + (part.scale.is_one() ? std::move(value) : std::move(value) * part.scale);
        ranged = ranged || part.term_per_count;
    }
    const std::uint32_t low = std::max(form.low, op.least_count);
    if (ranged || low == op.least_count) return total;
    // Less the counts below the range's.
    const std::uint32_t below = last_useful_count(a, low - 1u);
    if (below < op.least_count) return total;
    return total - sum_of(exact_counts_of(op, a, below), op.least_count, below, zero);
}

}  // namespace

Series series_polya(const PolyaForm &form, const Series &a) {
    return form.bounded() ? bounded(form, a) : unbounded(form, a);
}

}  // namespace tarnix
