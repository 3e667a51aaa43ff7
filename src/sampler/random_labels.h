// The labels of a labelled object: a uniformly random permutation of 1..n given to its n labelled
// atoms, in the order a reader of the trace meets them.
#pragma once

#include <cstdint>
#include <vector>

#include "sampler/random_bits.h"

namespace tarnix {

// A uniform integer in 0..bound-1 (bound >= 1), exactly: a 64-bit word times the bound, the high
// half kept, words whose low half falls in the biased remainder drawn again (Lemire's method).
std::uint64_t uniform_below(std::uint64_t bound, RandomBits &bits);

// Appends a uniformly random permutation of 1..n to the trace (Fisher and Yates's shuffle).
void append_random_labels(std::vector<std::uint64_t> &trace, std::uint64_t n, RandomBits &bits);

}  // namespace tarnix
