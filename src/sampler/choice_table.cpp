#include "sampler/choice_table.h"

#include <gmp.h>

#include <algorithm>
#include <cmath>

#include "support/failure.h"

namespace tarnix {
namespace {

constexpr std::uint64_t kLastWord = ~std::uint64_t{0};

// floor or ceil of x·2^64 for x in [0, 1], at most 2^64 - 1.
std::uint64_t fixed_point(const Float &x, mpfr_rnd_t rounding) {
    if (x.sign() <= 0) return 0;
    Float scaled(x.precision());
    mpfr_mul_2ui(scaled.raw(), x.raw(), 64, MPFR_RNDN);  // exact
    mpz_t integer;
    mpz_init(integer);
    mpfr_get_z(integer, scaled.raw(), rounding);
    std::uint64_t result = mpz_sizeinbase(integer, 2) > 64 ? kLastWord : mpz_get_ui(integer);
    mpz_clear(integer);
    return result;
}

Float clamped_to_unit(Float x) {
    if (x.sign() < 0 || x.is_nan()) mpfr_set_zero(x.raw(), 1);
    if (x > 1.0) mpfr_set_ui(x.raw(), 1, MPFR_RNDN);
    return x;
}

long largest_precision(const std::vector<ErrorFloat> &values) {
    long precision = 2;
    for (const auto &v : values) precision = std::max(precision, v.precision());
    return precision;
}

// S / (S + R) for non-negative balls S and R, as tightly as the dependency allows.
ErrorFloat share(const ErrorFloat &s, const ErrorFloat &r, long precision) {
    if (s.is_zero()) return ErrorFloat(precision);
    if (r.is_zero()) return ErrorFloat::of_integer(1, precision);
    ErrorFloat result(precision);
    if (s.is_positive() && r.is_nonnegative()) {
        // 1 / (1 + R/S): decreasing in R/S, so the ball is as narrow as R/S's.
        result = inverse(ErrorFloat::of_integer(1, precision) + r / s);
    } else {
        result = s / (s + r);
    }
    if (!result.is_finite()) {
        arb_zero_pm_one(result.raw());  // [-1, 1]: clamped to [0, 1] by the caller
    }
    return result;
}

void write_line(const DiagnosticOutput &output, const std::string &text) {
    if (output) output(text + "\n");
}

}  // namespace

void append_boundary(ChoiceTable &table, const ErrorFloat &cumulative, mpfr_prec_t precision) {
    Float low = clamped_to_unit(cumulative.lower(precision));
    Float high = clamped_to_unit(cumulative.upper(precision));
    table.fixed_point.push_back({fixed_point(low, MPFR_RNDD), fixed_point(high, MPFR_RNDU)});
    table.cumulative_lower.push_back(std::move(low));
    table.cumulative_upper.push_back(std::move(high));
}

ChoiceTable build_weight_table(std::vector<ErrorFloat> weights) {
    if (weights.empty()) abort_missing_value();
    const long precision = largest_precision(weights);
    const std::size_t m = weights.size();
    // Suffix sums R_i = w_(i+1) + ... + w_(m-1).
    std::vector<ErrorFloat> rest(m, ErrorFloat(precision));
    for (std::size_t i = m - 1; i-- > 0;) rest[i] = rest[i + 1] + weights[i + 1];
    ErrorFloat total = rest[0] + weights[0];
    if (total.is_zero()) {
        // Every weight is 0: the choice is one that is never made (its own weight in its parent
        // is 0). The table takes the first entry.
        weights.assign(m, ErrorFloat(precision));
        weights.front() = ErrorFloat::of_integer(1, precision);
        rest.assign(m, ErrorFloat(precision));
    }

    ChoiceTable table;
    ErrorFloat prefix(precision);
    for (std::size_t i = 0; i < m; ++i) {
        prefix = prefix + weights[i];
        // The last boundary is 1 exactly: every u lies below it.
        append_boundary(table, i + 1 == m ? ErrorFloat::of_integer(1, precision) : share(prefix, rest[i], precision),
                        precision);
    }
    table.weights = std::move(weights);
    return table;
}

ChoiceTable build_union_table(std::vector<ErrorFloat> child_values, const ErrorFloat &union_value) {
    // A union of value 0 is never drawn (its parents give it weight 0, or the sampler refuses a
    // primary class of value 0): build_weight_table gives it a table that is never used.
    if (union_value.midpoint_sign() == 0 && !union_value.is_zero()) abort_missing_value();
    return build_weight_table(std::move(child_values));
}

GeometricTable build_sequence_table(const Constraint &constraint, const ErrorFloat &child_value,
                                    const DiagnosticOutput &output) {
    if (constraint.kind != ConstraintKind::None) abort_with("Sequence only supports unconstrained constraints");
    // A child of value 0 (all its objects weigh 0 at the parameters) leaves only the empty sequence.
    if (child_value.midpoint_sign() == 0 && !child_value.is_zero()) abort_missing_value();
    const long precision = child_value.precision();
    const ErrorFloat one = ErrorFloat::of_integer(1, precision);
    if (!child_value.is_nonnegative()) abort_missing_value();
    // The oracle proves 1 - A > 0, but hands A out rounded to its precision number.
    if (!arb_lt(child_value.raw(), one.raw())) throw ValueTooCoarse{};

    write_line(output, "Constructing random sampler for SEQ(A)");
    write_line(output, "  -> Child value: " + child_value.to_string());

    GeometricTable table{child_value, {}, false, 0, 0};
    const ErrorFloat stop = one - child_value;  // 1 - A, the probability of length 0
    // The first lengths, while they can be told apart and add to the fixed-point scale.
    constexpr std::size_t kMostHeadEntries = 512;
    ErrorFloat power = child_value;  // A^(k+1)
    ErrorFloat weight = stop;        // A^k (1 - A)
    for (std::size_t k = 0; k < kMostHeadEntries; ++k) {
        table.head.weights.push_back(weight);
        append_boundary(table.head, one - power, precision);
        const std::size_t n = table.head.size();
        if (k >= 2 && table.head.cumulative_lower[n - 1] <= table.head.cumulative_upper[n - 2]) break;
        if (table.head.fixed_point.back().below == kLastWord) break;  // 1 - A^(k+1) >= 1 - 2^-64
        weight = weight * child_value;
        power = power * child_value;
    }

    // Long sequences: lengths by inversion through certified bounds of log A.
    table.by_inversion = child_value.value_double() > 0.9;
    ErrorFloat log_a(precision);
    arb_log(log_a.raw(), child_value.raw(), precision);
    table.log_a_low = mpfr_get_d(log_a.lower(precision).raw(), MPFR_RNDD);
    table.log_a_high = mpfr_get_d(log_a.upper(precision).raw(), MPFR_RNDU);

    write_line(output, "  -> Lower bounds:");
    for (const auto &bound : table.head.cumulative_lower) write_line(output, "    " + bound.to_string());
    write_line(output, "  -> Upper bounds:");
    for (const auto &bound : table.head.cumulative_upper) write_line(output, "    " + bound.to_string());
    write_line(output, "  -> Probabilities, cumulative:");
    ErrorFloat cumulative(precision);
    for (const auto &p : table.head.weights) {
        cumulative = cumulative + p;
        write_line(output, "    " + p.to_string() + " (cumulative: " + cumulative.to_string() + ")");
    }
    return table;
}

std::pair<Float, Float> geometric_boundary(const GeometricTable &table, std::uint64_t k) {
    const long precision = table.child_value.precision();
    ErrorFloat boundary = ErrorFloat::of_integer(1, precision) - pow(table.child_value, k + 1);
    return {clamped_to_unit(boundary.lower(precision)), clamped_to_unit(boundary.upper(precision))};
}

}  // namespace tarnix
