// Laws on counts with certified cumulative bounds, computed as far as the draws need them.
//
// A CountTable is the law P(i) = w_i / T on the indices 0, 1, 2, ... (finitely many or without
// end): the weights w_i are exact numbers that a function gives one after another as balls (the
// exactly-k values of a multiset, the terms of a Poisson law, ...), and T is their proven total,
// known beforehand (the value of the whole constructor, from the oracle). The boundaries
// B_i = (w_0 + ... + w_i) / T are balls, held as a ChoiceTable (certified bounds, and their
// fixed-point forms for the common one-word choice); the last boundary of a finite law is 1
// exactly.
//
// Entries are computed on demand: a few at construction, more when a random word lies beyond
// the last computed boundary. An infinite law is never computed to its end: once the boundaries
// no longer rise at the current precision (the rest of the mass is below the error of T), a
// word beyond them is decided against the full bounds of boundaries computed one by one, and a
// word that falls inside their error calls for more precision, as every other choice does.
//
// The fixed-point boundaries' lower ends (`below`) never decrease (a lower bound of B_i is raised
// to that of B_(i-1) when it lies below it), so a word is placed by binary search.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "oracle/error_float.h"
#include "sampler/choice_table.h"
#include "sampler/revealed_uniform.h"
#include "support/hooks.h"

namespace tarnix {

class CountTable {
public:
    // The weight of index i, called for i = 0, 1, 2, ... in this order, each index once (so a
    // weight may be computed from the one before). It may consult the oracle (with the hooks).
    using Weights = std::function<ErrorFloat(std::uint64_t index, const ComputationHooks &hooks)>;

    // The law of `size` indices (nullopt: without end) with the given weights and total. The
    // first entries are computed at once.
    CountTable(Weights weights, ErrorFloat total, std::optional<std::uint64_t> size,
               const ComputationHooks &hooks = {});
    CountTable(CountTable &&) noexcept = default;
    CountTable &operator=(CountTable &&) noexcept = default;

    // The entries computed so far.
    const ChoiceTable &table() const { return table_; }
    std::optional<std::uint64_t> size() const { return size_; }
    // Whether every entry of a finite law is computed.
    bool complete() const { return size_ && table_.size() == *size_; }
    // Whether more entries may still rise in fixed point: false when complete, or when the last
    // boundaries no longer rise at this precision.
    bool extensible() const { return !complete() && !saturated_; }

    // Computes about as many entries again as there are (at least one); the hooks are polled.
    void extend(const ComputationHooks &hooks);
    // The certified bounds of boundary i, computing entries up to i as needed (i below the size).
    BoundaryBounds boundary(std::uint64_t i, const ComputationHooks &hooks);

private:
    void append(const ComputationHooks &hooks);

    Weights weights_;
    ErrorFloat total_;
    std::optional<std::uint64_t> size_;
    ErrorFloat partial_;  // w_0 + ... + w_(n-1) for the n entries computed
    ChoiceTable table_;
    // Entries in a row whose lower bound did not rise; the law counts as saturated after a few.
    unsigned stalled_ = 0;
    bool saturated_ = false;
};

// Weights of common laws, each to be called in order as CountTable requires.
//   Poisson(lambda) times a factor c: c e^-lambda lambda^n / n! for n = 0, 1, ..., given the weight
//   of 0, `stop` = c e^-lambda.
CountTable::Weights poisson_weights(ErrorFloat lambda, ErrorFloat stop);
//   Poisson(lambda) without the value 0: lambda^n / n! for n = 1, 2, ... (index n - 1); their
//   total is e^lambda - 1.
CountTable::Weights positive_poisson_weights(ErrorFloat lambda);
//   The logarithmic law: a^k / k for k = 1, 2, ... (index k - 1); their total is log(1 / (1 - a)).
CountTable::Weights logarithmic_weights(ErrorFloat a);

// log(1 / (1 - x)) for a ball x, accurate for small x, at its working precision.
ErrorFloat ball_log_inverse_complement(const ErrorFloat &x);

}  // namespace tarnix
