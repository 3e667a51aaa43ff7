// The cycle index of the Polya operators: one value that the generating functions, the oracle and
// the sampler read.
//
// The objects of k components of a Polya operator (expr.h, PolyaOperator) are counted by a
// polynomial in a_j = A[j] (the child at the j-th powers of the variables): a sum of terms, each a
// rational coefficient times a product of blocks a_j^m ("m factors a_j"). For
//   Multiset  the partitions of k, with m_j parts j: 1/prod(j^m_j m_j!) prod a_j^m_j
//             (the cycle types of the symmetric group);
//   PowerSet  the same with the sign (-1)^(k - number of parts) (components all distinct);
//   Cycle     the divisors d of k: phi(d)/k a_d^(k/d) (the rotations of the cyclic group);
//   Diagonal  the single term a_k.
// How a term is drawn follows from the operator: for a multiset each factor a_j is one component
// drawn at the j-th powers and repeated j times; for a cycle the k/d factors a_d form one block of
// components drawn at the d-th powers, the block repeated d times in order; for a diagonal one
// component at the k-th powers repeated k times. Power sets are not drawn from their (signed) terms.
//
// The number of terms grows fast with k (the partitions of 60 are about a million): consumers list
// the terms only for small k and use the recurrences below otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "math/expr.h"
#include "math/integer.h"

namespace tarnix {

struct CycleIndexBlock {
    std::uint32_t power;  // j: the factor a_j
    std::uint32_t count;  // m: how many such factors
    friend bool operator==(const CycleIndexBlock &, const CycleIndexBlock &) = default;
};

struct CycleIndexTerm {
    Rational coefficient;
    std::vector<CycleIndexBlock> blocks;  // ascending powers, each power once
};

// The terms of exactly k components (k = 0: the single term 1 for a Multiset, PowerSet and
// Diagonal (a_0), none for a Cycle). Multiset and PowerSet terms come in the order of the
// partitions with most parts 1 first; Cycle terms by ascending divisor.
std::vector<CycleIndexTerm> cycle_index_terms(PolyaOperator op, std::uint32_t k);

// How many terms cycle_index_terms(op, k) has, without listing them (saturating at 2^32 - 1).
std::uint64_t cycle_index_term_count(PolyaOperator op, std::uint32_t k);

// Euler's totient.
std::uint64_t euler_phi(std::uint64_t n);

// The recurrences behind the exponential forms, over any number type with +, * and division by
// an integer: with a[j] = a_j (a[0] unused) and s_j the operator's sign (1 for a Multiset,
// (-1)^(j-1) for a PowerSet),
//   h_0 = 1,  k h_k = sum_{j=1..k} s_j a_j h_(k-j),
// so h_k is the value of exactly k components (Newton's identities). `scale_by_inverse(x, k)`
// returns x / k.
// One step of the same recurrence: h_k for k = h.size() >= 1, from h_0 ... h_(k-1) and the values
// a(j) for j = 1 ... min(k, powers) (a_j beyond `powers` taken as 0), for consumers that extend h
// one count at a time.
template <class Number, class PowerValue, class ScaleByInverse>
Number next_exponential_count(const std::vector<Number> &h, PowerValue &&a, std::uint64_t powers, bool alternating,
                              ScaleByInverse scale_by_inverse) {
    const auto k = static_cast<std::uint32_t>(h.size());
    Number total = a(1) * h[k - 1];
    for (std::uint32_t j = 2; j <= k && j <= powers; ++j) {
        Number term = a(j) * h[k - j];
        total = (alternating && j % 2 == 0) ? total - term : total + term;
    }
    return scale_by_inverse(total, k);
}

template <class Number, class ScaleByInverse>
std::vector<Number> exponential_counts(const std::vector<Number> &a, bool alternating, std::uint32_t up_to,
                                       const Number &one, ScaleByInverse scale_by_inverse) {
    std::vector<Number> h;
    h.reserve(up_to + 1u);
    h.push_back(one);
    auto value = [&](std::uint32_t j) -> const Number & { return a[j]; };
    for (std::uint32_t k = 1; k <= up_to; ++k)
        h.push_back(next_exponential_count(h, value, a.size() - 1, alternating, scale_by_inverse));
    return h;
}

}  // namespace tarnix
