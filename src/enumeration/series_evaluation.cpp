/*
 * Supplies the leaf values and arithmetic that the generic Evaluator calls when it evaluates an
 * expression as truncated Series at one order. Class calls read the current series from values_
 * through class_positions_, both held by reference, so both must outlive the leaves. Two optional
 * caches change how inverses are found: inverses_ shares kept inverses and Polya values across
 * passes at different orders, and nearby_ hands the previous Newton step's inverse of the same
 * base to series_inverse_near.
 */
#include "enumeration/series_evaluation.h"

#include "gf/invocation.h"
#include "math/series_elementary.h"
#include "math/series_polya.h"
#include "spec/spec_context.h"
#include "support/failure.h"

namespace tarnix {

SeriesLeaves::SeriesLeaves(const std::vector<Variable> &variables,
                           const std::unordered_map<Symbol, std::size_t> &class_positions,
                           const std::vector<Series> &values, std::uint16_t order)
    : variable_count_(variables.size()), order_(order), class_positions_(class_positions), values_(values) {
    // With a repeated symbol, emplace keeps its first position.
    for (std::size_t i = 0; i < variables.size(); ++i) variable_positions_.emplace(variables[i].symbol, i);
}

Series SeriesLeaves::constant(const Rational &c) const { return Series::constant(variable_count_, order_, c); }

Series SeriesLeaves::variable(Symbol v) const {
    auto found = variable_positions_.find(v);
    if (found == variable_positions_.end()) abort_missing_value();
    return Series::variable(variable_count_, order_, found->second);
}

Series SeriesLeaves::call(Symbol f, const std::vector<Expr> &args) const {
    Invocation invocation = invocation_of_call(f, args);
    auto found = class_positions_.find(f);
    if (found == class_positions_.end()) abort_missing_value();
    const Series &value = values_[found->second];
    // Exponent 1 is the plain call C(v1, ..., vn): the stored series is returned as is when
    // already at order_, otherwise cut down. Any other exponent k substitutes v^k for every
    // variable, so k = 2 gives C(z^2, u^2).
    if (invocation.exponent == 1) return value.order() == order_ ? value : value.truncated(order_);
    return series_substitute_powers(value, invocation.exponent, order_);
}

const Series *SeriesLeaves::held_call(Symbol f, const std::vector<Expr> &args) const {
    auto found = class_positions_.find(f);
    // Unknown classes and calls needing truncation or substitution give null rather than an abort,
    // so the evaluator falls back to call, which aborts or does that work.
    if (found == class_positions_.end()) return nullptr;
    const Series &value = values_[found->second];
    if (value.order() != order_ || invocation_of_call(f, args).exponent != 1) return nullptr;
    return &value;
}

Series SeriesLeaves::divide(const Series &a, const Series &b) const {
    return series_div(a, b).value_or_abort();
}

Series SeriesLeaves::invert(const Series &x) const {
    return series_inverse(x).value_or_abort();
}

Series SeriesLeaves::invert(const Expr &base, const Series &x) const {
    // Without a nearby map every inverse is computed from scratch.
    if (!nearby_) return invert(x);
    auto found = nearby_->find(base);
    if (found == nearby_->end()) {
        Series inverse = invert(x);
        if (record_nearby_) nearby_->emplace(base, NearbyInverse{x, inverse});
        return inverse;
    }
    // The previous step's entry serves this inverse only: it is handed over (and freed before the
    // largest products), and replaced by this step's when recorded.
    NearbyInverse previous = std::move(found->second);
    nearby_->erase(found);
    Series inverse = series_inverse_near(x, std::move(previous.base), std::move(previous.inverse)).value_or_abort();
    if (record_nearby_) nearby_->emplace(base, NearbyInverse{x, inverse});
    return inverse;
}

std::optional<Series> SeriesLeaves::kept(const Expr &key) const {
    if (!inverses_) return std::nullopt;
    auto found = inverses_->find(key);
    // A stored value below order_ lacks the higher coefficients, so it counts as absent; one above
    // order_ is truncated. Kept at order 10, it serves a pass at order 8 cut to 8, while a pass at
    // order 12 computes again.
    if (found == inverses_->end() || found->second.order() < order_) return std::nullopt;
    return found->second.order() == order_ ? found->second : found->second.truncated(order_);
}

void SeriesLeaves::keep(const Expr &key, const Series &value) const {
    if (!inverses_ || keep_order_ == 0) return;
    // With keep_order_ 10, a value at order 20 is stored at order 10; an existing entry is
    // replaced only by one of higher order, so the longest one seen stays.
    Series kept = value.order() > keep_order_ ? value.truncated(keep_order_) : value;
    auto found = inverses_->find(key);
    if (found == inverses_->end()) inverses_->emplace(key, std::move(kept));
    else if (found->second.order() < kept.order()) found->second = std::move(kept);
}

// Inverses are keyed by the expression base^-1 in the same map that holds Polya values under their
// nodes.
std::optional<Series> SeriesLeaves::kept_inverse(const Expr &base) const { return kept(pow(base, -1)); }

void SeriesLeaves::keep_inverse(const Expr &base, const Series &inverse) const { keep(pow(base, -1), inverse); }

Series SeriesLeaves::power(const Series &x, unsigned long exponent) const {
    // Any error value from series_pow aborts here.
    return series_pow(x, static_cast<long>(exponent)).value_or_abort();
}

}  // namespace tarnix

namespace tarnix {

Series SeriesLeaves::polya(const Expr &node, const Series &operand) const {
    return series_polya(node.polya_form(), operand);
}

Series SeriesLeaves::function(ElementaryFunction f, const Series &x) const { return series_elementary(f, x); }

}  // namespace tarnix
