// The random bits of a sampling call: GMP's default generator (Mersenne Twister), seeded once.
//
// Seeding costs far more than drawing (a few hundred microseconds against a few nanoseconds for a
// 64-bit word), so a sampling call seeds one generator from the operating system and its
// attempts continue the stream. Words are drawn a block at a time and handed out in order.
//
// GMP seeds the generator (its seeding is part of what a seed means). The words themselves are
// the ones GMP's generator gives (each 64-bit word two 32-bit outputs, the first in the low
// half), but they are made here from the generator's state in loops that the compiler turns into
// vector instructions, at about a third of GMP's cost per word: drawing words is a large share of
// sampling. The state is taken over only after a check that the words made here are GMP's own;
// when they are not (another layout of GMP's state), GMP draws them.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnix {

class RandomBits {
public:
    // Seeded with 256 bits from the operating system (getrandom).
    RandomBits();
    // Seeded with a fixed number, for reproducible tests.
    explicit RandomBits(std::uint64_t seed);
    RandomBits(const RandomBits &) = delete;
    RandomBits &operator=(const RandomBits &) = delete;
    ~RandomBits();

    // 64 fresh uniform random bits.
    std::uint64_t next_word() {
        if (next_ == kBlockWords) refill();
        return word_at(next_++);
    }
    // For a drawing loop that keeps its place in the block in a register (a member would be
    // stored and loaded again at every word): the place of the next word, the word at a place,
    // and the place handed back. At kBlockWords the loop hands its place back and calls next_word().
    static constexpr std::size_t kBlockWords = 1024;
    std::size_t place() const { return next_; }
    std::uint64_t word_at(std::size_t place) const {
        std::uint64_t word;
        std::memcpy(&word, &block_[2 * place], sizeof word);
        return word;
    }
    void set_place(std::size_t place) { next_ = place; }
    // The word that next_word() gives next, left there.
    std::uint64_t peek_word() {
        if (next_ == kBlockWords) refill();
        return word_at(next_);
    }
    // The random bits handed out so far.
    std::uint64_t used_bits() const { return 64 * (blocks_drawn_ * kBlockWords + next_ - kBlockWords); }
    // Whether the words are made here (false: GMP draws them).
    bool makes_own_words() const { return own_; }

private:
    static constexpr std::size_t kStateWords = 624;
    void seed_from(mpz_srcptr seed);
    void refill();
    // 2·count 32-bit outputs of the twister whose state is (mt, index), into out.
    static void twist_outputs(std::uint32_t *mt, std::size_t &index, std::uint32_t *out, std::size_t count);

    gmp_randstate_t state_;
    mpz_t scratch_;
    bool own_ = false;
    std::uint32_t mt_[kStateWords];
    std::size_t index_ = kStateWords;
    // The block's words as 32-bit halves, low half first (the memory order of a 64-bit word).
    alignas(16) std::uint32_t block_[2 * kBlockWords];
    std::size_t next_ = kBlockWords;
    std::uint64_t blocks_drawn_ = 0;  // counts the words handed out, with next_
};

}  // namespace tarnix
