// Cycle indexes shared by several operators: the symmetric and the cyclic group.
#include <flint/ulong_extras.h>

#include <algorithm>
#include <functional>

#include "math/operator.h"

namespace tarnix::operator_terms {
namespace {

// The partitions of k as multiplicities m[j] (j = 1..k), visiting those with more parts of 1
// first: parts are chosen from the largest down, each part size from its most copies down.
template <class Visit>
void for_each_partition(std::uint32_t k, Visit &&visit) {
    std::vector<std::uint32_t> m(k + 1u, 0);
    // Fill sizes from j down to 1 with the rest r.
    std::function<void(std::uint32_t, std::uint32_t)> fill = [&](std::uint32_t j, std::uint32_t rest) {
        if (j == 1) {
            m[1] = rest;
            visit(m);
            m[1] = 0;
            return;
        }
        for (std::uint32_t copies = 0; copies * j <= rest; ++copies) {
            m[j] = copies;
            fill(j - 1, rest - copies * j);
        }
        m[j] = 0;
    };
    if (k == 0) {
        visit(m);
        return;
    }
    fill(k, k);
}

CycleIndexTerm partition_term(const std::vector<std::uint32_t> &m, bool signed_terms) {
    CycleIndexTerm term;
    Integer denominator(1);
    std::uint64_t parts = 0, total = 0;
    for (std::uint32_t j = 1; j < m.size(); ++j) {
        if (!m[j]) continue;
        term.blocks.push_back(CycleIndexBlock{j, m[j]});
        for (std::uint32_t c = 1; c <= m[j]; ++c) fmpz_mul_ui(denominator.raw(), denominator.raw(), std::uint64_t{j} * c);
        parts += m[j];
        total += std::uint64_t{j} * m[j];
    }
    const long sign = signed_terms && (total - parts) % 2 ? -1 : 1;
    fmpq_set_fmpz_frac(term.coefficient.raw(), Integer(sign).raw(), denominator.raw());
    return term;
}

}  // namespace

std::vector<CycleIndexTerm> symmetric(std::uint32_t k, bool signed_terms) {
    std::vector<CycleIndexTerm> terms;
    for_each_partition(k, [&](const std::vector<std::uint32_t> &m) { terms.push_back(partition_term(m, signed_terms)); });
    return terms;
}

std::uint64_t partition_count(std::uint32_t k) {
    // The usual dynamic programme, saturating.
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    std::vector<std::uint64_t> p(k + 1u, 0);
    p[0] = 1;
    for (std::uint32_t part = 1; part <= k; ++part)
        for (std::uint32_t n = part; n <= k; ++n) p[n] = std::min(kMax, p[n] + p[n - part]);
    return p[k];
}

std::vector<CycleIndexTerm> cyclic(std::uint32_t k, const Rational &share) {
    std::vector<CycleIndexTerm> terms;
    for (std::uint32_t d = 1; d <= k; ++d)
        if (k % d == 0)
            terms.push_back(CycleIndexTerm{Rational(static_cast<long>(euler_phi(d)), static_cast<long>(k)) * share,
                                           {CycleIndexBlock{d, k / d}},
                                           Arrangement::RepeatedBlock});
    return terms;
}

std::uint64_t divisor_count(std::uint32_t k) {
    std::uint64_t divisors = 0;
    for (std::uint32_t d = 1; d <= k; ++d) divisors += k % d == 0;
    return divisors;
}

std::uint64_t euler_phi(std::uint64_t n) { return n_euler_phi(n); }

Rational one_over_factorial(std::uint32_t k) {
    Integer factorial;
    fmpz_fac_ui(factorial.raw(), k);
    Rational share;
    fmpq_set_fmpz_frac(share.raw(), Integer(1).raw(), factorial.raw());
    return share;
}

}  // namespace tarnix::operator_terms
