// Values of Polya nodes (expr.h, PolyaForm) at a point: an operator (math/operator.h) applied to an
// operand A, from a_1 = A at the point and the inputs a_j = A at its j-th powers.
//
// At a point t, a node's value is a function of a_1 = A(t), which depends on the classes' values
// at t (the unknowns of the class equations there), and of a_j = A(t^j), j >= 2, which are values
// at other points: inputs, like the calls of classes at powers. The inputs of an operand are the
// first powers a_2 .. a_J, each an enclosure, and enclosures of the sums over all j > J that the
// infinite parts of unbounded forms need, one per tail shape. Those tails are proven from one
// fact: every object of A has a monomial t^n of value at most theta < 1 at the point, so
// A(t^j) <= theta^(j-J) A(t^J) for j >= J.
//
// As functions of a_1, with the inputs fixed, the values of operators whose terms are all
// non-negative are power series with non-negative coefficients (increasing and convex), and so is
// the value of all power sets, exp(a_1) times a positive constant, and of those with at least one
// component; a power set with an upper count or a lower count of 2 or more is a signed polynomial
// in a_1 (signed_in_first_power), which the proofs of values treat apart.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "math/expr.h"
#include "math/operator.h"
#include "oracle/class_system.h"
#include "oracle/error_float.h"
#include "support/failure.h"

namespace tarnix {

template <class Number>
struct PolyaInputs {
    explicit PolyaInputs(const Number &zero) : tails{zero, zero, zero, zero} {}

    std::vector<Number> powers;  // a_2, ..., a_J: powers[j - 2] = a_j
    // Enclosures of the sums over j > J, by tail shape (operator.h, TailShape).
    std::array<Number, kTailShapes> tails;
    static_assert(kTailShapes == 4, "one initial value per tail shape");

    const Number &tail(TailShape shape) const { return tails[static_cast<std::size_t>(shape)]; }
    Number &tail(TailShape shape) { return tails[static_cast<std::size_t>(shape)]; }
    // J, the last power given one by one (1 when none is).
    std::uint32_t last_power() const { return static_cast<std::uint32_t>(powers.size()) + 1u; }
};

// Copies the powers and tails of inputs over one number type into another, converting each entry.
template <class To, class From, class Convert>
PolyaInputs<To> convert_inputs(const PolyaInputs<From> &given, const To &zero, Convert &&convert) {
    PolyaInputs<To> converted(zero);
    converted.powers.reserve(given.powers.size());
    for (const auto &power : given.powers) converted.powers.push_back(convert(power));
    for (std::size_t t = 0; t < kTailShapes; ++t) converted.tails[t] = convert(given.tails[t]);
    return converted;
}

// How many powers a node needs one by one (besides a_1): its upper count when it has one;
// otherwise its lower count less one (the counts below the lower one are subtracted term by term)
// and the powers its unbounded form reads (fractions over 1 - a_p).
std::uint32_t powers_needed(const PolyaForm &form);

// Whether the node's value is not increasing and convex in a_1 on all of [0, infinity): an
// operator with signed terms over an upper count, or a lower count of 2 or more.
bool signed_in_first_power(const PolyaForm &form);

// The arithmetic the value needs, over doubles or balls:
//   Number zero(), one(); Number rational(const Rational &); Number exp(const Number &);
//   Number expm1(const Number &): e^x - 1, accurate also for tiny x;
//   Number log_of_inverse_complement(const Number &a): log(1/(1 - a)), and
//   Number inverse_complement(const Number &a): 1/(1 - a), both throwing OutsideDomain when 1 - a
//   is not (proven) positive.
template <class Number, class Ops>
class PolyaValue {
public:
    PolyaValue(const PolyaForm &form, const Number &a1, const PolyaInputs<Number> &inputs, const Ops &ops)
        : form_(form), op_(*form.op), a1_(a1), inputs_(inputs), ops_(ops), given_(inputs.last_power()),
          low_(std::max(form.low, op_.least_count)) {
        if (powers_needed(form) > given_) abort_with("a Polya node needs powers that were not given");
    }

    Number value() const {
        for (const auto &part : op_.unbounded)
            if (part.term_per_count) return counts_of_sum(part);
        if (form_.high) {
            if (op_.exact_method == ExactMethod::Exponential) {
                const std::vector<Number> h = exponential(*form_.high);
                Number total = ops_.zero();
                for (std::uint32_t k = low_; k <= *form_.high; ++k) total = total + h[k];
                return total;
            }
            Number total = ops_.zero();
            for (std::uint32_t k = low_; k <= *form_.high; ++k) total = total + by_terms(k);
            return total;
        }
        return unbounded();
    }

private:
    const Number &a(std::uint32_t j) const { return j == 1 ? a1_ : inputs_.powers[j - 2]; }

    // h_0 ... h_top of an exponential form.
    std::vector<Number> exponential(std::uint32_t top) const {
        std::vector<Number> powers{ops_.zero(), a1_};
        for (const auto &p : inputs_.powers) powers.push_back(p);
        return exponential_counts(powers, alternating_exponential(op_), top, ops_.one(),
                                  [&](const Number &x, std::uint32_t k) { return x * ops_.rational(Rational(1, k)); });
    }

    // A term: its coefficient times its blocks, each factor multiplied in.
    Number term_value(const CycleIndexTerm &term) const {
        Number power = ops_.one();
        for (const auto &block : term.blocks)
            for (std::uint32_t i = 0; i < block.count; ++i) power = power * a(block.power);
        return ops_.rational(term.coefficient) * power;
    }
    Number by_terms(std::uint32_t k) const {
        Number total = ops_.zero();
        for (const auto &term : op_.terms(k)) total = total + term_value(term);
        return total;
    }

    // w_j times x (without the product when w_j is 1).
    Number weighted(const UnboundedPart &part, std::uint64_t j, const Number &x) const {
        const Rational w = part.weight_of(j);
        return w.is_one() ? x : ops_.rational(w) * x;
    }

    // A sum whose term j is the count j (diagonals): the range of counts is a range of the sum.
    Number counts_of_sum(const UnboundedPart &part) const {
        if (low_ == 0) abort_not_implemented("the value of a diagonal of 0 copies");
        Number total = ops_.zero();
        const std::uint32_t top = form_.high ? *form_.high : given_;
        for (std::uint32_t k = low_; k <= top; ++k) total = total + weighted(part, k, a(k));
        return form_.high ? total : total + inputs_.tail(part.tail);
    }

    // The sum over j of the weighted a_j or log(1/(1 - a_j)), with its tail.
    Number weighted_sum(const UnboundedPart &part, bool logarithms) const {
        Number sum = inputs_.tail(part.tail);
        for (std::uint32_t j = 1; j <= given_; ++j) {
            if (logarithms) {
                sum = sum + ops_.rational(part.weight_of(j)) * ops_.log_of_inverse_complement(a(j));
                continue;
            }
            const long w = part.weight(j);
            Number term = a(j) * ops_.rational(part.per_power ? Rational(w < 0 ? -w : w, j) : Rational(w < 0 ? -w : w));
            sum = w < 0 ? sum - term : sum + term;
        }
        return sum;
    }

    Number fraction(const UnboundedPart &part) const {
        Number numerator = ops_.zero();
        for (const auto &term : part.numerator) numerator = numerator + term_value(term);
        return numerator * ops_.inverse_complement(a(part.pole));
    }

    Number unbounded() const {
        // e^S - 1 without cancellation when an exponential form loses its empty collection: the
        // collections with a component are as small as S at tiny points, where their value must
        // keep its relative accuracy.
        const bool without_empty = low_ > 0 && op_.empty_collection && op_.unbounded.size() == 1 &&
                                   op_.unbounded.front().shape == PartShape::Exponential &&
                                   op_.unbounded.front().scale.is_one();
        std::optional<Number> total;
        for (const auto &part : op_.unbounded) {
            Number value = ops_.zero();
            switch (part.shape) {
            case PartShape::Exponential: {
                const Number sum = weighted_sum(part, false);
                value = without_empty ? ops_.expm1(sum) : ops_.exp(sum);
                break;
            }
            case PartShape::LogSum: value = weighted_sum(part, true); break;
            case PartShape::PowerSum: value = weighted_sum(part, false); break;
            case PartShape::Fraction: value = fraction(part); break;
            }
            if (!part.scale.is_one()) value = ops_.rational(part.scale) * value;
            total = total ? *total + value : value;
        }
        if (low_ <= op_.least_count) return *total;
        // Less the counts below the range: an exponential form's from its recurrence, summed
        // first; others term by term.
        if (op_.exact_method == ExactMethod::Exponential) {
            const std::vector<Number> h = exponential(low_ - 1u);
            Number below = ops_.zero();
            for (std::uint32_t k = without_empty ? 1 : op_.least_count; k < low_; ++k) below = below + h[k];
            return *total - below;
        }
        Number result = *total;
        for (std::uint32_t k = op_.least_count; k < low_; ++k) result = result - by_terms(k);
        return result;
    }

    const PolyaForm &form_;
    const Operator &op_;
    const Number &a1_;
    const PolyaInputs<Number> &inputs_;
    const Ops &ops_;
    const std::uint32_t given_;
    const std::uint32_t low_;
};

template <class Number, class Ops>
Number polya_value(const PolyaForm &form, const Number &a1, const PolyaInputs<Number> &inputs, const Ops &ops) {
    return PolyaValue<Number, Ops>(form, a1, inputs, ops).value();
}

// An elementary function (expr.h, Function nodes: labelled sets and cycles) through the same
// arithmetic.
template <class Number, class Ops>
Number elementary_value(ElementaryFunction function, const Number &x, const Ops &ops) {
    switch (function) {
    case ElementaryFunction::Exp: return ops.exp(x);
    case ElementaryFunction::ExpMinusOne: return ops.expm1(x);
    case ElementaryFunction::LogInverseComplement: return ops.log_of_inverse_complement(x);
    }
    abort_with("unknown elementary function");
}

// The tails beyond J = powers.size() + 1 of an operand whose values satisfy
// a_j <= theta^(j - J) a_J for j > J, from an upper bound of a_J (a_1 when no power is given) and
// theta < 1 (balls at `precision`), for each tail shape (operator.h):
//   exponential, signed: |sum| <= a_J theta / ((J + 1)(1 - theta));
//   logarithmic:         sum <= a_J theta / ((1 - theta)(1 - a_J theta)) (each log(1/(1 - a)) <=
//                        a/(1 - a), w_j <= 1), needing a_J theta < 1;
//   plain:               sum <= a_J theta / (1 - theta).
// Positive tails are [0, bound], the signed one [-bound, bound]. Returns false when a_J theta is
// not below 1 (no bound).
bool bound_tails(PolyaInputs<ErrorFloat> &inputs, const ErrorFloat &last_upper, const ErrorFloat &theta,
                 long precision);

// An upper bound theta of t^n over the objects n of an operand at the point t, whose coordinates
// must all be at most 1 (each t_i^(n_i) <= t_i^(least_i), and t^n <= tau^(least total) with tau
// the largest coordinate): the smaller of the two products, as an exact ball at its upper end.
ErrorFloat monomial_bound(const LeastSizes &least, const std::vector<ErrorFloat> &point, long precision);

}  // namespace tarnix
