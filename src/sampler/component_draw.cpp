/*
 * Computes, on first use, the values and tables that draws of exactly k components need, and
 * caches them all in the ComponentDraw. The child's values a_j at the level's j-th powers fill
 * draw.powered strictly in order. The exponential counts h_k fill draw.exactly from them by a
 * recurrence. Term tables, first-block tables and logarithmic tables are memoised per k or per j
 * in the draw's maps. Each function extends the caches it reads before reading them, so a later
 * call reuses everything an earlier one computed.
 */
#include "sampler/component_draw.h"

#include "math/expr_manipulation.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// Exactly k components of a multiset are drawn from the table of their cycle types while it has
// at most this many terms (k <= 8), block by block beyond.
constexpr std::uint64_t kMostTerms = 22;

// Reads a_1, so draw.powered must already hold at least one value.
long precision_of(const ComponentDraw &draw) { return draw.powered.front().precision(); }

// The value of a cycle-index term: its coefficient times the product of its blocks a_j^m.
ErrorFloat term_value(ComponentDraw &draw, const CycleIndexTerm &term, const ComputationHooks &hooks) {
    ErrorFloat value = ErrorFloat::of_integer(1, precision_of(draw));
    for (const auto &block : term.blocks) value = value * pow(powered_value(draw, block.power, hooks), block.count);
    return scale(term.coefficient, value);
}

// h_0 ... h_k of a multiset or power set.
const ErrorFloat &exponential_value(ComponentDraw &draw, std::uint64_t k, const ComputationHooks &hooks) {
    // h_0 = 1 seeds the recurrence the first time it is needed.
    if (draw.exactly.empty()) draw.exactly.push_back(ErrorFloat::of_integer(1, precision_of(draw)));
    // Whether the signs s_j of the recurrence k h_k = sum s_j a_j h_(k-j) alternate.
    const bool alternating = alternating_exponential(*draw.op);
    while (draw.exactly.size() <= k) {
        const std::uint64_t next = draw.exactly.size();
        // The values a_1 ... a_next first, so that the recurrence only reads them.
        powered_value(draw, next, hooks);
        auto a = [&](std::uint64_t j) -> const ErrorFloat & { return draw.powered[j - 1]; };
        // The lambda divides the recurrence's sum by n, so each pushed entry is h_next itself.
        draw.exactly.push_back(next_exponential_count(
            draw.exactly, a, next, alternating,
            [](const ErrorFloat &total, std::uint64_t n) { return scale(Rational(1, n), total); }));
        hooks.poll();
    }
    return draw.exactly[k];
}

}  // namespace

ErrorFloat value_at_level(Oracle &oracle, std::uint64_t level, const Expr &expression, const ComputationHooks &hooks) {
    // Above level 1 the oracle evaluates at the level-th powers; at level 1 a failed evaluation
    // aborts.
    if (level != 1) return oracle.evaluate_expression_at_power(expression, level, hooks);
    auto value = oracle.evaluate_expression(expression);
    if (!value.ok()) abort_error_value(value.error());
    return std::move(value).value();
}

const ErrorFloat &powered_value(ComponentDraw &draw, std::uint64_t j, const ComputationHooks &hooks) {
    // a_j starts at j = 1, so index 0 aborts.
    if (j == 0) abort_index(0, draw.powered.size());
    while (draw.powered.size() < j) {
        const std::uint64_t power = draw.powered.size() + 1;
        // a_power is the child's value at level·power; for example, level 2 and power 3 evaluate
        // at level 6.
        draw.powered.push_back(value_at_level(*draw.oracle, draw.level * power, draw.child_gf, hooks));
    }
    return draw.powered[j - 1];
}

ErrorFloat exactly_value(ComponentDraw &draw, std::uint64_t k, const ComputationHooks &hooks) {
    const Operator &op = *draw.op;
    if (draw.labelled) {
        // The identity's term alone: share(k) a_1^k.
        if (k > UINT32_MAX) return ErrorFloat(precision_of(draw));
        const Rational share = op.identity_share(static_cast<std::uint32_t>(k));
        ErrorFloat power = pow(powered_value(draw, 1, hooks), k);
        return share.is_one() ? power : scale(share, power);
    }
    if (op.exact_method == ExactMethod::Exponential) return exponential_value(draw, k, hooks);
    // k independent components: a_1^k.
    if (op.exact_draw == ExactDraw::Independent) return pow(powered_value(draw, 1, hooks), k);
    if (op.symmetry == Symmetry::Repeated) {
        // k copies of one component: a_k. No copies: one object for each object of the child, every
        // variable at 1.
        if (k == 0) return value_at_level(*draw.oracle, draw.level, substitute_powers(draw.child_gf, 0), hooks);
        return powered_value(draw, k, hooks);
    }
    // Below the operator's least count no term is summed, and the default-built ball stands for
    // the value.
    if (k < op.least_count || k > UINT32_MAX) return ErrorFloat(precision_of(draw));
    ErrorFloat total(precision_of(draw));
    for (const auto &term : op.terms(static_cast<std::uint32_t>(k))) total = total + term_value(draw, term, hooks);
    return total;
}

bool drawn_by_terms(const ComponentDraw &draw, std::uint64_t k) {
    if (draw.labelled) return false;
    switch (draw.op->exact_draw) {
    case ExactDraw::ByTerms: return true;
    // For example, a k whose cycle index has 22 terms uses the term table, while 23 or more are
    // drawn block by block.
    case ExactDraw::ByTermsOrBlocks: return k <= UINT32_MAX && draw.op->term_count(static_cast<std::uint32_t>(k)) <= kMostTerms;
    case ExactDraw::Independent:
    case ExactDraw::DistinctRedrawn: return false;
    }
    return false;
}

const TermTable &term_table(ComponentDraw &draw, std::uint64_t k, const ComputationHooks &hooks) {
    if (auto found = draw.terms.find(k); found != draw.terms.end()) return found->second;
    if (k > UINT32_MAX) abort_index(k, UINT32_MAX);
    TermTable table;
    table.terms = draw.op->terms(static_cast<std::uint32_t>(k));
    std::vector<ErrorFloat> weights;
    for (const auto &term : table.terms) weights.push_back(term_value(draw, term, hooks));
    // Index i of the table chooses table.terms[i], with weights in the same order.
    table.table = build_weight_table(std::move(weights));
    return draw.terms.emplace(k, std::move(table)).first->second;
}

CountTable &first_block_table(ComponentDraw &draw, std::uint64_t k, const ComputationHooks &hooks) {
    if (auto found = draw.first_block.find(k); found != draw.first_block.end()) return found->second;
    // The normaliser k h_k of the law P(j) = a_j h_(k-j) / (k h_k).
    const ErrorFloat total = scale(Rational(static_cast<long>(k)), exponential_value(draw, k, hooks));
    // The weights keep a pointer to draw and extend its caches on later calls, so draw must stay
    // at this address while the table lives.
    ComponentDraw *d = &draw;
    CountTable::Weights weights = [d, k](std::uint64_t index, const ComputationHooks &h) {
        const std::uint64_t j = index + 1;
        const ErrorFloat a = powered_value(*d, j, h);  // a copy: the next call may extend the values
        return a * exponential_value(*d, k - j, h);
    };
    // A finite law of size k: indices 0 … k-1 stand for j = 1 … k.
    return draw.first_block.emplace(k, CountTable(std::move(weights), total, k, hooks)).first->second;
}

CountTable &logarithmic_table(ComponentDraw &draw, std::uint64_t j, const ComputationHooks &hooks) {
    if (auto found = draw.logarithmic.find(j); found != draw.logarithmic.end()) return found->second;
    const ErrorFloat &a = powered_value(draw, j, hooks);
    // A law without end over k >= 1, whose total log(1/(1 - a_j)) is computed before any weight.
    CountTable table(logarithmic_weights(a), ball_log_inverse_complement(a), std::nullopt, hooks);
    return draw.logarithmic.emplace(j, std::move(table)).first->second;
}

}  // namespace tarnix
