/*
 * Draws exact uniform integers below a bound from the generator's words, and shuffles the labels
 * 1..n appended to a trace.
 */
#include "sampler/random_labels.h"

#include <utility>

namespace tarnix {

std::uint64_t uniform_below(std::uint64_t bound, RandomBits &bits) {
    unsigned __int128 product = static_cast<unsigned __int128>(bits.next_word()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    // Only a low half below the bound can be biased, so the modulo runs only then; -bound % bound
    // is 2^64 mod bound, 4 for bound 6.
    if (low < bound) {
        // 2^64 mod bound words of the low half would make the smaller results more likely.
        const std::uint64_t threshold = -bound % bound;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(bits.next_word()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

void append_random_labels(std::vector<std::uint64_t> &trace, std::uint64_t n, RandomBits &bits) {
    const std::size_t first = trace.size();
    trace.resize(first + n);
    std::uint64_t *labels = trace.data() + first;
    for (std::uint64_t i = 0; i < n; ++i) labels[i] = i + 1;
    // Each i swaps with a place in 0..i-1, its own place included.
    for (std::uint64_t i = n; i > 1; --i) std::swap(labels[i - 1], labels[uniform_below(i, bits)]);
}

}  // namespace tarnix
