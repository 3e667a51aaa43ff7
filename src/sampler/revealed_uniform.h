// A uniform random number u in [0, 1), revealed 64 bits at a time.
//
// After n words w1 ... wn, u lies in [a, a + 2^-64n) with a = 0.w1 w2 ... wn in binary; the words
// already revealed never change, and revealing appends fresh words below them. A choice against
// certified bounds reveals words only while u's interval straddles a bound: almost every choice
// reads one word.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "math/float.h"
#include "sampler/random_bits.h"

namespace tarnix {

class RevealedUniform {
public:
    RevealedUniform() = default;
    explicit RevealedUniform(std::vector<std::uint64_t> words) : words_(std::move(words)) {}

    const std::vector<std::uint64_t> &words() const { return words_; }
    bool empty() const { return words_.empty(); }
    void reveal(RandomBits &bits) { words_.push_back(bits.next_word()); }

    // Where u lies against a number x known to lie in [low, high]: -1 when u < x whatever the
    // bits still hidden, +1 when u >= x, 0 when undecided.
    int compare(const Float &low, const Float &high) const;
    // Whether u's interval lies inside [low, high]: no more bits can decide against such bounds.
    bool inside(const Float &low, const Float &high) const;

    // a, exactly (a Float of 64 bits per word; 0 with 64 bits before any word).
    Float lower_end() const;
    // The default display of a.
    std::string to_string() const { return lower_end().to_string(); }

private:
    Float upper_end() const;
    std::vector<std::uint64_t> words_;
};

// Certified bounds of a boundary B_i = P(choice <= i): low <= B_i <= high.
struct BoundaryBounds {
    const Float &low;
    const Float &high;
};

// The choice i with B_(i-1) <= u < B_i, where B_(-1) = 0, and B_(count-1) = 1 when count is
// finite (count = nullopt: boundaries without end). `boundary(i)` gives certified bounds; `guess`
// is where to start looking (any index). Reveals words of u as needed; nothing when u lies
// inside the bounds of a boundary (the bounds are too wide to decide: the precision must rise).
std::optional<std::uint64_t> locate(RevealedUniform &u, const std::function<BoundaryBounds(std::uint64_t)> &boundary,
                                    std::optional<std::uint64_t> count, std::uint64_t guess, RandomBits &bits);

}  // namespace tarnix
