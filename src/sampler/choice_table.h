// Certified cumulative probabilities of random choices.
//
// A ChoiceTable holds, for a choice among alternatives 0, 1, ..., certified bounds of the
// cumulative probabilities B_i = P(choice <= i): L_i <= B_i <= H_i, computed in ball arithmetic
// from the proven values of the oracle (every error a proven bound, every rounding outward). The
// choice for a uniform u is the i with B_(i-1) <= u < B_i; it is taken only when u lies clear of
// every [L, H] it is compared with, so the law of the choices is exact whatever the precision.
//
// The bounds are also kept rounded outward to 64-bit fixed point, so that almost every choice
// costs one 64-bit random word and a few integer comparisons; only a word that falls inside a
// boundary's fixed-point interval goes on to the full bounds and more random bits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "math/float.h"
#include "oracle/error_float.h"
#include "spec/spec_node.h"

namespace tarnix {

// Where the sampler's diagnostic lines go (the process's standard output in the module).
using DiagnosticOutput = std::function<void(const std::string &text)>;

// The fixed-point form of a boundary: a 64-bit word w (u in [w, w + 1)·2^-64) lies surely below
// the boundary when w < below, surely at or above it when w >= above. The word 2^64 - 1 is never
// decided in fixed point.
struct FixedPointBoundary {
    std::uint64_t below;
    std::uint64_t above;
};

struct ChoiceTable {
    // Union: the children's values; sequence: the length probabilities P(k) of the entries kept;
    // cycle index: the values of the terms.
    std::vector<ErrorFloat> weights;
    std::vector<Float> cumulative_lower;  // L_i
    std::vector<Float> cumulative_upper;  // H_i
    std::vector<FixedPointBoundary> fixed_point;

    std::size_t size() const { return cumulative_lower.size(); }
};

// Appends the boundary L <= B <= H (bounds of a ball, rounded outward) to the table.
void append_boundary(ChoiceTable &table, const ErrorFloat &cumulative, mpfr_prec_t precision);

// A choice with probabilities proportional to the weights (non-negative balls, at least one):
// B_i = S_i / (S_i + R_i) with S_i the sum of the weights up to i and R_i the sum of the rest,
// and B_(m-1) = 1 exactly. A total whose midpoint is 0 aborts with the missing-value abort.
ChoiceTable build_weight_table(std::vector<ErrorFloat> weights);

// A union: the children's values as weights; union_value is their sum (its double must not be
// 0: the missing-value abort).
ChoiceTable build_union_table(std::vector<ErrorFloat> child_values, const ErrorFloat &union_value);

// The length of an unconstrained sequence: P(k) = A^k (1 - A), k = 0, 1, 2, ...
struct GeometricTable {
    ErrorFloat child_value;  // A, in [0, 1)
    // Boundaries 1 - A^(k+1) for the first lengths (printed, and scanned for small A).
    ChoiceTable head;
    // Lengths drawn by inversion, k = floor(log(1 - u) / log A), checked against certified bounds
    // of log A: used for every draw when A is close to 1 (long sequences), and beyond the head
    // otherwise.
    bool by_inversion = false;
    double log_a_low = 0, log_a_high = 0;  // log_a_low <= log A <= log_a_high < 0
};

// Thrown while building a table from a value whose ball, at the oracle's current precision,
// is too wide for it (a sequence's child value next to 1 whose ball reaches 1): the sampler
// raises the precision and builds the table again.
struct ValueTooCoarse {};

// The table of an unconstrained sequence with child value A. Any other constraint fails with
// "Sequence only supports unconstrained constraints". A whose double is 0, or whose ball lies
// below 0, aborts with the missing-value abort; a ball that reaches 1 throws ValueTooCoarse (the
// proven value lies below 1). Writes the table to `output`:
//   Constructing random sampler for SEQ(A)
//     -> Child value: <A>
//     -> Lower bounds: / -> Upper bounds: (one line per boundary of the head)
//     -> Probabilities, cumulative: (one line "<P(k)> (cumulative: <sum>)" per length)
GeometricTable build_sequence_table(const Constraint &constraint, const ErrorFloat &child_value,
                                    const DiagnosticOutput &output);

// Certified bounds of the boundary 1 - A^(k+1) of a geometric law, at the child value's
// precision (for draws beyond the fixed-point tests).
std::pair<Float, Float> geometric_boundary(const GeometricTable &table, std::uint64_t k);

}  // namespace tarnix
