// Values of Polya nodes (expr.h, PolyaForm) at a point: multisets, power sets, cycles and
// diagonals of an operand A, from a_1 = A at the point and the inputs a_j = A at its j-th powers.
//
// At a point t, a node's value is a function of a_1 = A(t), which depends on the classes' values
// at t (the unknowns of the class equations there), and of a_j = A(t^j), j >= 2, which are values
// at other points: inputs, like the calls of classes at powers. The inputs of an operand are the
// first powers a_2 .. a_J, each an enclosure, and enclosures of the sums over all j > J that the
// infinite forms need. Those tails are proven from one fact: every object of A has a monomial t^n
// of value at most theta < 1 at the point, so A(t^j) <= theta^(j-J) A(t^J) for j >= J.
//
// As functions of a_1, with the inputs fixed, the values of multisets, cycles and diagonals are
// power series with non-negative coefficients (increasing and convex), and so is the value of
// all power sets, exp(a_1) times a positive constant, and of those with at least one component;
// a power set with an upper count or a lower count of 2 or more is a signed polynomial in a_1
// (power_set_is_signed), which the proofs of values treat apart.
#pragma once

#include <cstdint>
#include <vector>

#include "gf/cycle_index.h"
#include "math/expr.h"
#include "oracle/class_system.h"
#include "oracle/error_float.h"
#include "support/failure.h"

namespace tarnix {

template <class Number>
struct PolyaInputs {
    explicit PolyaInputs(const Number &zero) : tail_exp(zero), tail_signed(zero), tail_log(zero), tail_diag(zero) {}

    std::vector<Number> powers;  // a_2, ..., a_J: powers[j - 2] = a_j
    // Enclosures of the sums over j > J:
    Number tail_exp;     // sum a_j / j                            (multisets)
    Number tail_signed;  // sum (-1)^(j-1) a_j / j                 (power sets)
    Number tail_log;     // sum phi(j)/j log(1/(1 - a_j))          (cycles)
    Number tail_diag;    // sum a_j                                (diagonals)

    // J, the last power given one by one (1 when none is).
    std::uint32_t last_power() const { return static_cast<std::uint32_t>(powers.size()) + 1u; }
};

// How many powers a node needs one by one (besides a_1): its upper count when it has one, its
// lower count less one otherwise (the counts below the lower one are subtracted term by term).
std::uint32_t powers_needed(const PolyaForm &form);

// Whether the node is a power set whose value is not increasing and convex in a_1 on all of
// [0, infinity) (an upper count, or a lower count of 2 or more).
bool power_set_is_signed(const PolyaForm &form);

// The arithmetic the value needs, over doubles or balls:
//   Number zero(), one(); Number rational(const Rational &); Number exp(const Number &);
//   Number expm1(const Number &): e^x - 1, accurate also for tiny x;
//   Number log_of_inverse_complement(const Number &a): log(1/(1 - a)), throwing OutsideDomain
//   when 1 - a is not (proven) positive.
template <class Number, class Ops>
Number polya_value(const PolyaForm &form, const Number &a1, const PolyaInputs<Number> &inputs, const Ops &ops) {
    const std::uint32_t given = inputs.last_power();
    if (powers_needed(form) > given) abort_with("a Polya node needs powers that were not given");
    auto a = [&](std::uint32_t j) -> const Number & { return j == 1 ? a1 : inputs.powers[j - 2]; };
    std::vector<Number> powers{ops.zero(), a1};
    for (const auto &p : inputs.powers) powers.push_back(p);
    auto over = [&](long n) { return ops.rational(Rational(1, n)); };

    switch (form.op) {
    case PolyaOperator::Multiset:
    case PolyaOperator::PowerSet: {
        const bool alternating = form.op == PolyaOperator::PowerSet;
        const std::uint32_t top = form.high ? *form.high : (form.low == 0 ? 0 : form.low - 1u);
        std::vector<Number> h = exponential_counts(powers, alternating, top, ops.one(),
                                                   [&](const Number &x, std::uint32_t k) { return x * over(k); });
        Number below = ops.zero();
        if (form.high) {
            for (std::uint32_t k = form.low; k <= *form.high; ++k) below = below + h[k];
            return below;
        }
        Number sum = alternating ? inputs.tail_signed : inputs.tail_exp;
        for (std::uint32_t j = 1; j <= given; ++j) {
            Number term = a(j) * over(j);
            sum = alternating && j % 2 == 0 ? sum - term : sum + term;
        }
        // e^S - 1 without cancellation: the collections with a component are as small as S at
        // tiny points, where their value must keep its relative accuracy.
        if (form.low == 0) return ops.exp(sum);
        for (std::uint32_t k = 1; k < form.low; ++k) below = below + h[k];
        return ops.expm1(sum) - below;
    }
    case PolyaOperator::Cycle: {
        auto exactly = [&](std::uint32_t k) {
            Number total = ops.zero();
            for (std::uint32_t d = 1; d <= k; ++d) {
                if (k % d) continue;
                Number power = ops.one();
                for (std::uint32_t i = 0; i < k / d; ++i) power = power * a(d);
                total = total + ops.rational(Rational(static_cast<long>(euler_phi(d)), k)) * power;
            }
            return total;
        };
        Number total = ops.zero();
        if (form.high) {
            for (std::uint32_t k = std::max<std::uint32_t>(form.low, 1); k <= *form.high; ++k) total = total + exactly(k);
            return total;
        }
        total = inputs.tail_log;
        for (std::uint32_t j = 1; j <= given; ++j)
            total = total + ops.rational(Rational(static_cast<long>(euler_phi(j)), j)) * ops.log_of_inverse_complement(a(j));
        for (std::uint32_t k = 1; k < form.low; ++k) total = total - exactly(k);
        return total;
    }
    case PolyaOperator::Diagonal: {
        if (form.low == 0) abort_not_implemented("the value of a diagonal of 0 copies");
        Number total = ops.zero();
        const std::uint32_t top = form.high ? *form.high : given;
        for (std::uint32_t k = form.low; k <= top; ++k) total = total + a(k);
        return form.high ? total : total + inputs.tail_diag;
    }
    }
    abort_with("unknown Polya operator");
}

// The tails beyond J = powers.size() + 1 of an operand whose values satisfy
// a_j <= theta^(j - J) a_J for j > J, from an upper bound of a_J (a_1 when no power is given) and
// theta < 1 (balls at `precision`):
//   exp, signed: |sum| <= a_J theta / ((J + 1)(1 - theta));
//   log:         sum <= a_J theta / ((1 - theta)(1 - a_J theta)) (each log(1/(1 - a)) <= a/(1 - a),
//                phi(j)/j <= 1), needing a_J theta < 1;
//   diag:        sum <= a_J theta / (1 - theta).
// Positive tails are [0, bound], the signed one [-bound, bound]. Returns false when a_J theta is
// not below 1 (no bound).
bool bound_tails(PolyaInputs<ErrorFloat> &inputs, const ErrorFloat &last_upper, const ErrorFloat &theta,
                 long precision);

// An upper bound theta of t^n over the objects n of an operand at the point t, whose coordinates
// must all be at most 1 (each t_i^(n_i) <= t_i^(least_i), and t^n <= tau^(least total) with tau
// the largest coordinate): the smaller of the two products, as an exact ball at its upper end.
ErrorFloat monomial_bound(const LeastSizes &least, const std::vector<ErrorFloat> &point, long precision);

}  // namespace tarnix
