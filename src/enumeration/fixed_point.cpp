// The substitution path of the enumerator, for systems without a usable or with a nilpotent
// jacobian: every class takes the value of its expression at the previous values (all classes at
// once) until nothing changes. Quotients are expanded as series and rational coefficients (the
// halves of cycles and multisets of two) are carried exactly; integrality is checked at the end.
#include <algorithm>
#include <string>

#include "enumeration/enumeration.h"
#include "enumeration/series_evaluation.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// For every variable, the largest exponent it has in a term; 0 for the zero series.
std::vector<std::uint16_t> largest_exponents(const Series &series) {
    std::vector<std::uint16_t> largest(series.variable_count(), 0);
    series.for_each_term([&](const Exponents &exponents, const Rational &) {
        for (std::size_t i = 0; i < exponents.size(); ++i) largest[i] = std::max(largest[i], exponents[i]);
    });
    return largest;
}

}  // namespace

Series box_truncated(const Series &series, std::uint16_t max_exponent) {
    return series.filtered([&](const Exponents &exponents) {
        return std::all_of(exponents.begin(), exponents.end(), [&](std::uint16_t e) { return e <= max_exponent; });
    });
}

std::uint16_t agreement_order(const Series &next, const Series &previous) {
    if (next == previous) {
        auto largest = largest_exponents(next);
        return largest.empty() ? 0 : *std::max_element(largest.begin(), largest.end());
    }
    auto largest = largest_exponents(next - previous);
    if (largest.empty()) abort_index(0, 0);
    std::uint16_t smallest = *std::min_element(largest.begin(), largest.end());
    return smallest == 0 ? 0 : smallest - 1;
}

std::optional<Error> Enumerator::run_fixed_point(std::uint16_t up_to) {
    const std::size_t nvars = variables_.size();
    // Iterates are held to total degree nvars * up_to, which covers the box of exponents up to
    // up_to; terms outside the box are dropped after every round. Terms inside the box depend
    // only on terms inside it, so the box is exact.
    const std::size_t total_order = nvars * up_to;
    if (total_order > UINT16_MAX)
        return Error{"Cannot enumerate to order " + std::to_string(up_to) + " in " + std::to_string(nvars) +
                     " variables: the exponent box is too large"};
    // The order reached: the smallest agreement of a class's last two iterates (a class settled
    // in one evaluation agrees with itself: the largest exponent of its series).
    std::uint16_t agreement = UINT16_MAX;
    for (const auto &component : components_) {
        hooks_.poll();
        Result<std::uint16_t> reached = substitute_on(component, up_to);
        if (!reached) return Error{reached.error()};
        agreement = std::min(agreement, reached.value());
    }
    computed_up_to_ = agreement;
    return std::nullopt;
}

Result<std::uint16_t> Enumerator::substitute_on(const Component &component, std::uint16_t up_to) {
    const std::vector<std::size_t> &members = component.members;
    const std::size_t n = members.size();
    const std::size_t total_order = variables_.size() * up_to;
    const auto order = static_cast<std::uint16_t>(total_order);
    for (std::size_t i : members) {
        Series &value = values_[i];
        value = value.order() <= order ? value.extended(order) : value.truncated(order);
    }
    if (!component.cyclic) {
        // A class outside every cycle: one evaluation at the (exact) series of the classes it
        // refers to.
        const std::size_t i = members.front();
        SeriesLeaves leaves(variables_, positions_, values_, order);
        SeriesEvaluator evaluator(leaves);
        values_[i] = box_truncated(evaluator.evaluate(expressions_[i]), up_to);
        return agreement_order(values_[i], values_[i]);
    }

    // The members take the values of their expressions at the previous values (all members at
    // once) until nothing changes. A system whose substitution settles gains at least one degree
    // every n rounds; the bound only turns one that never settles into an error instead of a hang.
    const std::size_t round_limit = (n + 1) * (total_order + 2) + 16;
    for (std::size_t round = 0;; ++round) {
        hooks_.poll();
        if (round > round_limit)
            return Error{"The class equations do not settle: substitution did not reach a fixed point at order " +
                         std::to_string(up_to)};
        std::vector<Series> next;
        next.reserve(n);
        {
            SeriesLeaves leaves(variables_, positions_, values_, order);
            SeriesEvaluator evaluator(leaves);
            for (std::size_t i : members) {
                next.push_back(box_truncated(evaluator.evaluate(expressions_[i]), up_to));
                hooks_.poll();
            }
        }
        bool all_equal = true;
        std::uint16_t agreement = UINT16_MAX;
        for (std::size_t k = 0; k < n; ++k) {
            const Series &current = values_[members[k]];
            all_equal = all_equal && next[k] == current;
            agreement = std::min(agreement, agreement_order(next[k], current));
        }
        for (std::size_t k = 0; k < n; ++k) values_[members[k]] = std::move(next[k]);
        if (all_equal || agreement >= up_to) return agreement;
    }
}

}  // namespace tarnix
