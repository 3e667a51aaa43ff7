/*
 * Places a uniform number in [0,1), known by the 64-bit words revealed so far, among boundaries
 * known only within bounds. The words fix an interval from lower_end to upper_end, 2^(-64w) wide
 * for w words; locate steps an index from a guess toward the one whose boundaries enclose u,
 * revealing a word whenever a comparison stays undecided.
 */
#include "sampler/revealed_uniform.h"

#include <mpfr.h>

namespace tarnix {
namespace {

// A number of a u-interval needs 64 bits per revealed word (and one word's worth before any).
mpfr_prec_t bits_of(std::size_t words) { return 64 * static_cast<mpfr_prec_t>(std::max<std::size_t>(words, 1)); }

// Revealing stops (as undecided) after this many words: 2^-64000 of the mass.
constexpr std::size_t kMostWords = 1000;

}  // namespace

// The sum of word i times 2^(-64(i+1)); with no words it is 0.
Float RevealedUniform::lower_end() const {
    Float a(bits_of(words_.size()));
    Float word(64);
    for (std::size_t i = 0; i < words_.size(); ++i) {
        mpfr_set_ui(word.raw(), words_[i], MPFR_RNDN);  // exact in 64 bits
        mpfr_mul_2si(word.raw(), word.raw(), -64 * static_cast<long>(i + 1), MPFR_RNDN);
        mpfr_add(a.raw(), a.raw(), word.raw(), MPFR_RNDN);  // exact: the words do not overlap
    }
    return a;
}

Float RevealedUniform::upper_end() const {
    Float b = lower_end();
    Float width(2);
    mpfr_set_ui_2exp(width.raw(), 1, -64 * static_cast<long>(std::max<std::size_t>(words_.size(), 1)), MPFR_RNDN);
    // With no word revealed the interval is all of [0,1), so the width is 1.
    if (words_.empty()) mpfr_set_ui(width.raw(), 1, MPFR_RNDN);
    b.round_to_precision(bits_of(words_.size()) + 1);
    mpfr_add(b.raw(), b.raw(), width.raw(), MPFR_RNDN);  // exact at one bit more
    return b;
}

int RevealedUniform::compare(const Float &low, const Float &high) const {
    if (upper_end() <= low) return -1;
    if (lower_end() >= high) return 1;
    return 0;
}

bool RevealedUniform::inside(const Float &low, const Float &high) const {
    return lower_end() >= low && upper_end() <= high;
}

std::optional<std::uint64_t> locate(RevealedUniform &u, const std::function<BoundaryBounds(std::uint64_t)> &boundary,
                                    std::optional<std::uint64_t> count, std::uint64_t guess, RandomBits &bits) {
    if (u.empty()) u.reveal(bits);
    // With a count, the index starts no higher than count - 1, the last interval.
    std::uint64_t i = count ? std::min(guess, *count - 1) : guess;
    while (true) {
        // u >= B_(i-1)?
        if (i > 0) {
            BoundaryBounds below = boundary(i - 1);
            int side = u.compare(below.low, below.high);
            if (side < 0) {
                --i;
                continue;
            }
            if (side == 0) {
                // An interval inside the boundary's bounds cannot be separated by more words, so
                // the draw is undecided, as it also is after kMostWords words.
                if (u.inside(below.low, below.high) || u.words().size() >= kMostWords) return std::nullopt;
                u.reveal(bits);
                continue;
            }
        }
        // u < B_i?
        if (!count || i + 1 < *count) {
            BoundaryBounds above = boundary(i);
            int side = u.compare(above.low, above.high);
            if (side > 0) {
                ++i;
                continue;
            }
            if (side == 0) {
                if (u.inside(above.low, above.high) || u.words().size() >= kMostWords) return std::nullopt;
                u.reveal(bits);
                continue;
            }
        }
        // Here u >= B_(i-1) (or i is 0) and u < B_i (or i is the last index).
        return i;
    }
}

}  // namespace tarnix
