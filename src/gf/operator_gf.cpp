/*
 * Builds an operator's expression over its child's expression, and that expression's derivative by
 * a_1, straight from the Operator description. Bounded count ranges sum the cycle-index terms of
 * each count. Unbounded ranges sum the unbounded parts and subtract the counts below the range.
 * The labelled reading sets every a_j with j >= 2 to zero and writes each part in a_1 alone. One
 * PoweredChild is passed through every helper, so each A[k] is built once and shared by all terms.
 * Forms that cannot be written out become one Polya node.
 */
#include "gf/operator_gf.h"

#include <algorithm>
#include <vector>

#include "gf/class_gf.h"
#include "gf/powered_child.h"
#include "spec/tree_builders.h"
#include "support/failure.h"

namespace tarnix::detail {
namespace {

// A term coefficient * prod a_j^m over the child's powers.
Expr term_expression(const CycleIndexTerm &term, PoweredChild &child) {
    // The coefficient starts the product, and each block adds a_power raised to its multiplicity:
    // coefficient 1/2 with blocks (power 1, count 2) and (power 2, count 1) gives 1/2 a_1^2 a_2.
    std::vector<Expr> factors{number(term.coefficient)};
    // Written-out counts are 16-bit at most (constraint counts).
    for (const auto &block : term.blocks)
        factors.push_back(pow(child.at(static_cast<std::uint16_t>(block.power)), block.count));
    return product(factors);
}

// d/da_1 of a term: m_1 coefficient a_1^(m_1 - 1) prod_{j >= 2} a_j^(m_j), or 0 without a_1.
Expr term_derivative(const CycleIndexTerm &term, PoweredChild &child) {
    std::vector<Expr> factors{number(term.coefficient)};
    bool holds_first = false;
    for (const auto &block : term.blocks) {
        if (block.power == 1) {
            holds_first = true;
            // Only the power-1 block is differentiated: its multiplicity multiplies the
            // coefficient and its exponent drops by one, so 1/2 a_1^2 a_2 becomes 1 a_1 a_2.
            factors.front() = number(term.coefficient * Rational(static_cast<long>(block.count)));
            factors.push_back(pow(child.at(1), static_cast<long>(block.count) - 1));
        } else {
            factors.push_back(pow(child.at(static_cast<std::uint16_t>(block.power)), block.count));
        }
    }
    // A term without a_1 is a constant of the derivative and gives 0.
    return holds_first ? product(factors) : number(0);
}

// 1/(1 - a_p).
Expr inverse_complement(PoweredChild &child, std::uint32_t pole) {
    // Uses the powered child at the pole, so pole 2 gives 1/(1 - A[2]).
    return pow(number(1) - child.at(static_cast<std::uint16_t>(pole)), -1);
}

// A fraction part, written out: its numerator terms over 1 - a_pole.
Expr fraction_expression(const UnboundedPart &part, PoweredChild &child) {
    std::vector<Expr> terms;
    for (const auto &term : part.numerator) terms.push_back(term_expression(term, child));
    return product({number(part.scale), sum(terms), inverse_complement(child, part.pole)});
}

// d/da_1 of an infinite part or a fraction.
Expr part_derivative(const UnboundedPart &part, PoweredChild &child) {
    switch (part.shape) {
    case PartShape::LogSum:  // w_1 log(1/(1 - a_1))
        // Only the j = 1 summand depends on a_1, and the derivative of w_1 log(1/(1 - a_1)) is
        // w_1/(1 - a_1).
        return product({number(part.scale * part.weight_of(1)), inverse_complement(child, 1)});
    // A power sum is linear in each a_j, so its derivative is the constant scale times
    // weight_of(1).
    case PartShape::PowerSum: return number(part.scale * part.weight_of(1));
    case PartShape::Fraction: {
        std::vector<Expr> numerator, derived;
        for (const auto &term : part.numerator) {
            numerator.push_back(term_expression(term, child));
            derived.push_back(term_derivative(term, child));
        }
        // Quotient rule: the numerator's derivative over 1 - a_pole. When the pole is a_1 itself,
        // the numerator over (1 - a_1)^2 is added; any other pole is a constant.
        Expr value = sum(derived) * inverse_complement(child, part.pole);
        if (part.pole == 1) value = value + sum(numerator) * pow(inverse_complement(child, 1), 2);
        return number(part.scale) * value;
    }
    case PartShape::Exponential: break;
    }
    // Exponential parts reach this abort.
    abort_with("an exponential part has no written derivative");
}

// The labelled reading (every a_j, j >= 2, is 0: only the terms in a_1 alone are left).

// share(k) A^k for the counts low..high.
Expr identity_terms(const Operator &op, std::uint32_t low, std::uint32_t high, const Expr &a) {
    std::vector<Expr> terms;
    // Each count k contributes identity_share(k) A^k, so counts 2..3 give share(2) A^2 + share(3)
    // A^3.
    for (std::uint32_t k = low; k <= high; ++k) terms.push_back(number(op.identity_share(k)) * pow(a, k));
    return sum(terms);
}

// A part's form at a_j = 0 for j >= 2. A fraction keeps its numerator's terms in a_1 alone, over
// 1 - a_1 when its pole is at a_1 (over 1 otherwise).
Expr labelled_part(const UnboundedPart &part, const Expr &a, bool without_empty) {
    auto w1 = [&] { return number(part.weight_of(1)); };
    switch (part.shape) {
    case PartShape::Exponential:
        // A lone exponential that excludes its empty collection uses ExpMinusOne directly, rather
        // than subtracting the count-0 term afterwards.
        return elementary(without_empty ? ElementaryFunction::ExpMinusOne : ElementaryFunction::Exp, w1() * a);
    case PartShape::LogSum: return w1() * elementary(ElementaryFunction::LogInverseComplement, a);
    case PartShape::PowerSum: return w1() * a;
    case PartShape::Fraction: {
        std::vector<Expr> terms;
        for (const auto &term : part.numerator) {
            // Terms holding any a_j with j >= 2 vanish at a_j = 0 and are skipped; a term without
            // blocks is its coefficient times A^0.
            if (term.blocks.size() > 1 || (term.blocks.size() == 1 && term.blocks.front().power != 1)) continue;
            terms.push_back(number(term.coefficient) * pow(a, term.blocks.empty() ? 0 : term.blocks.front().count));
        }
        Expr numerator = sum(terms);
        // Only a pole at a_1 depends on A; for j >= 2, 1 - a_j becomes 1.
        return part.pole == 1 ? numerator * pow(number(1) - a, -1) : numerator;
    }
    }
    abort_with("unknown part shape");
}

Expr labelled_gf(const Operator &op, const CountRange &counts, const Expr &a) {
    // Bounded counts are the identity's terms alone.
    if (counts.high) return identity_terms(op, counts.low, *counts.high, a);
    // e^A - 1 without cancellation when a lone exponential loses its empty collection.
    const bool without_empty = counts.low > 0 && op.empty_collection && op.unbounded.size() == 1 &&
                               op.unbounded.front().shape == PartShape::Exponential;
    std::vector<Expr> parts;
    for (const auto &part : op.unbounded) parts.push_back(number(part.scale) * labelled_part(part, a, without_empty));
    Expr all = sum(parts);
    // The whole form starts at least_count, or at 1 when ExpMinusOne already removed count 0.
    // Counts from there to low - 1 are subtracted: low 3 with first 1 subtracts share(1) A +
    // share(2) A^2.
    const std::uint32_t first = without_empty ? 1 : op.least_count;
    if (counts.low <= first) return all;
    return all - identity_terms(op, first, counts.low - 1u, a);
}

// d/da_1 of the labelled reading: share(k) k A^(k-1) for bounded counts; the parts' derivatives
// at a_j = 0 less those of the counts below the range otherwise.
Expr labelled_derivative(const Operator &op, const CountRange &counts, const Expr &a) {
    auto derived_terms = [&](std::uint32_t low, std::uint32_t high) {
        std::vector<Expr> terms;
        // Starts at 1 because the k = 0 term is constant and has no derivative.
        for (std::uint32_t k = std::max<std::uint32_t>(low, 1); k <= high; ++k)
            terms.push_back(number(op.identity_share(k) * Rational(static_cast<long>(k))) * pow(a, k - 1));
        return sum(terms);
    };
    if (counts.high) return derived_terms(counts.low, *counts.high);
    std::vector<Expr> parts;
    for (const auto &part : op.unbounded) {
        auto w1 = [&] { return number(part.scale * part.weight_of(1)); };
        switch (part.shape) {
        case PartShape::Exponential:
            // The derivative of scale exp(w_1 A) is scale w_1 exp(w_1 A). The ExpMinusOne form
            // used by labelled_gf has the same derivative.
            parts.push_back(w1() * elementary(ElementaryFunction::Exp, number(part.weight_of(1)) * a));
            break;
        // The derivative of scale w_1 log(1/(1 - A)) is scale w_1/(1 - A).
        case PartShape::LogSum: parts.push_back(w1() * pow(number(1) - a, -1)); break;
        case PartShape::PowerSum: parts.push_back(w1()); break;
        case PartShape::Fraction: {
            std::vector<Expr> numerator, derived;
            for (const auto &term : part.numerator) {
                if (term.blocks.size() > 1 || (term.blocks.size() == 1 && term.blocks.front().power != 1)) continue;
                const long m = term.blocks.empty() ? 0 : static_cast<long>(term.blocks.front().count);
                numerator.push_back(number(term.coefficient) * pow(a, m));
                if (m > 0) derived.push_back(number(term.coefficient * Rational(m)) * pow(a, m - 1));
            }
            Expr value = sum(derived);
            // The same quotient rule as part_derivative, applied to the numerator terms in a_1
            // alone.
            if (part.pole == 1) value = value * pow(number(1) - a, -1) + sum(numerator) * pow(number(1) - a, -2);
            parts.push_back(number(part.scale) * value);
            break;
        }
        }
    }
    Expr all = sum(parts);
    if (counts.low <= op.least_count) return all;
    // Subtracts the derivatives of counts least_count..low-1. Count 0 has no derivative, so this
    // matches labelled_gf even when labelled_gf starts at 1.
    return all - derived_terms(op.least_count, counts.low - 1u);
}

}  // namespace

Expr written_out(const Operator &op, const CountRange &counts, PoweredChild &child) {
    std::vector<Expr> terms;
    // Requires counts.high to be set; every term of each count from low to high is written out.
    for (std::uint32_t k = counts.low; k <= *counts.high; ++k)
        for (const auto &term : op.terms(k)) terms.push_back(term_expression(term, child));
    return sum(terms);
}

Expr written_derivative(const Operator &op, const CountRange &counts, PoweredChild &child, bool labelled) {
    // The labelled reading works on the plain A, since every a_j with j >= 2 is 0.
    if (labelled) return labelled_derivative(op, counts, child.plain());
    std::vector<Expr> terms;
    auto derive_counts = [&](std::uint32_t from, std::uint32_t to, std::vector<Expr> &into) {
        for (std::uint32_t k = from; k <= to; ++k)
            for (const auto &term : op.terms(k)) into.push_back(term_derivative(term, child));
    };
    if (counts.high) {
        derive_counts(counts.low, *counts.high, terms);
        return sum(terms);
    }
    for (const auto &part : op.unbounded) terms.push_back(part_derivative(part, child));
    std::vector<Expr> below;
    // The unbounded form includes the counts least_count..low-1, which lie outside the range, so
    // their term derivatives are subtracted from the parts' derivatives.
    if (counts.low > 0) derive_counts(op.least_count, counts.low - 1u, below);
    return sum(terms) - sum(below);
}

Expr operator_gf(const Constructor &constructor) {
    const Operator &op = *constructor.op;
    const Constraint &c = constructor.constraint;
    // An exact count with no object, which the document asked for.
    if (c.kind == ConstraintKind::Exact && c.lower < op.least_count)
        abort_with(std::string(constructor_name(constructor)) + " constructor does not support 0");
    const CountRange counts = component_counts(constructor);
    PoweredChild child(class_gf(single_child(constructor)));
    // A bounded range whose high lies below low holds no count, so the expression is 0.
    if (counts.high && *counts.high < counts.low) return number(0);
    if (constructor.labelled) return labelled_gf(op, counts, child.plain());
    // Terms are written out only when the operator lists them up to written_up_to and the range
    // ends within that.
    if (counts.high && op.written_up_to && *counts.high <= *op.written_up_to) return written_out(op, counts, child);
    if (!counts.high && op.finite_unbounded()) {
        // The whole form less the counts below the range.
        std::vector<Expr> parts;
        for (const auto &part : op.unbounded) parts.push_back(fraction_expression(part, child));
        Expr all = sum(parts);
        if (counts.low <= op.least_count) return all;
        // For example, least_count 0 with low 2 subtracts the written-out counts 0 and 1.
        return all - written_out(op, CountRange{static_cast<std::uint16_t>(op.least_count), static_cast<std::uint16_t>(counts.low - 1u)}, child);
    }
    // Every other case becomes one Polya node over the plain A, carrying the operator and the
    // range.
    PolyaForm form{&op, counts.low, counts.high ? std::optional<std::uint32_t>(*counts.high) : std::nullopt};
    return polya(form, child.plain());
}

Constraint constraint_of_counts(std::uint32_t low, std::optional<std::uint32_t> high) {
    // Counts above 65535 are clamped to the 16-bit width of constraints.
    auto count = [](std::uint32_t k) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(k, UINT16_MAX)); };
    // Picks the narrowest constraint kind: (0, none) gives none, (2, 2) exact 2, (0, 5) at most 5,
    // and (2, 5) range 2..5.
    if (!high) return low == 0 ? Constraint::none() : Constraint::at_least(count(low));
    if (*high == low) return Constraint::exact(count(low));
    if (low == 0) return Constraint::at_most(count(*high));
    return Constraint::range(count(low), count(*high));
}

std::optional<Constraint> shifted_down(const CountRange &counts) {
    // High 0 leaves only count 0, whose derivative vanishes, so there is no shifted range.
    if (counts.high && *counts.high == 0) return std::nullopt;
    // Low 0 stays 0 instead of wrapping: 2..5 becomes 1..4, and 0..3 becomes 0..2.
    const std::uint32_t low = counts.low == 0 ? 0 : counts.low - 1u;
    std::optional<std::uint32_t> high;
    if (counts.high) high = *counts.high - 1u;
    return constraint_of_counts(low, high);
}

}  // namespace tarnix::detail
