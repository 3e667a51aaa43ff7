#include "sampler/count_table.h"

#include "support/failure.h"

namespace tarnix {
namespace {

// Entries computed when a table is made: enough for most draws of small laws, few enough that
// laws whose weights need the oracle at new powers cost little until a draw reaches further.
constexpr std::size_t kFirstEntries = 8;
// Entries in a row whose fixed-point lower bound did not rise before a law counts as saturated
// (a single weight 0 does not stop it).
constexpr unsigned kStalledEntries = 8;

}  // namespace

CountTable::CountTable(Weights weights, ErrorFloat total, std::optional<std::uint64_t> size,
                       const ComputationHooks &hooks)
    : weights_(std::move(weights)), total_(std::move(total)), size_(size), partial_(total_.precision()) {
    if (size_ && *size_ == 0) abort_missing_value();
    while (table_.size() < kFirstEntries && extensible()) append(hooks);
}

void CountTable::append(const ComputationHooks &hooks) {
    const std::size_t i = table_.size();
    ErrorFloat weight = weights_(i, hooks);
    partial_ = partial_ + weight;
    const long precision = std::max(partial_.precision(), total_.precision());
    const bool last = size_ && i + 1 == *size_;
    if (last) {
        append_boundary(table_, ErrorFloat::of_integer(1, precision), precision);
    } else if (total_.is_exact() && total_.value() == 1.0) {
        append_boundary(table_, partial_, precision);
    } else {
        append_boundary(table_, partial_ / total_, precision);
    }
    table_.weights.push_back(std::move(weight));
    if (i == 0) return;
    // Lower bounds that never decrease: B_i >= B_(i-1) >= L_(i-1).
    FixedPointBoundary &now = table_.fixed_point[i];
    const FixedPointBoundary &before = table_.fixed_point[i - 1];
    if (table_.cumulative_lower[i] < table_.cumulative_lower[i - 1])
        table_.cumulative_lower[i] = table_.cumulative_lower[i - 1];
    if (now.below <= before.below) {
        now.below = before.below;
        if (++stalled_ >= kStalledEntries) saturated_ = true;
    } else {
        stalled_ = 0;
    }
    if (now.below == ~std::uint64_t{0}) saturated_ = true;
}

void CountTable::extend(const ComputationHooks &hooks) {
    const std::size_t more = std::max<std::size_t>(table_.size(), 1);
    for (std::size_t n = 0; n < more && extensible(); ++n) {
        append(hooks);
        hooks.poll();
    }
}

BoundaryBounds CountTable::boundary(std::uint64_t i, const ComputationHooks &hooks) {
    if (size_ && i >= *size_) abort_index(i, *size_);
    while (table_.size() <= i) append(hooks);
    return BoundaryBounds{table_.cumulative_lower[i], table_.cumulative_upper[i]};
}

CountTable::Weights poisson_weights(ErrorFloat lambda, ErrorFloat stop) {
    return [lambda = std::move(lambda), term = std::move(stop)](std::uint64_t n, const ComputationHooks &) mutable {
        if (n > 0) term = scale(Rational(1, n), term * lambda);
        return term;
    };
}

CountTable::Weights positive_poisson_weights(ErrorFloat lambda) {
    return [lambda = std::move(lambda), term = ErrorFloat(2)](std::uint64_t index, const ComputationHooks &) mutable {
        term = index == 0 ? lambda : scale(Rational(1, index + 1), term * lambda);
        return term;
    };
}

CountTable::Weights logarithmic_weights(ErrorFloat a) {
    return [a = std::move(a), power = ErrorFloat(2)](std::uint64_t index, const ComputationHooks &) mutable {
        power = index == 0 ? a : power * a;
        return scale(Rational(1, index + 1), power);
    };
}

ErrorFloat ball_log_inverse_complement(const ErrorFloat &x) {
    ErrorFloat result(x.precision());
    arb_neg(result.raw(), x.raw());
    arb_log1p(result.raw(), result.raw(), x.precision());
    arb_neg(result.raw(), result.raw());
    return result;
}

}  // namespace tarnix
