// The random bits of a sampling call: GMP's default generator (Mersenne Twister), seeded once.
//
// Seeding costs far more than drawing (a few hundred microseconds against a few nanoseconds for a
// 64-bit word), so a sampling call seeds one generator from the operating system and its
// attempts continue the stream. Words are drawn a block at a time (one call to the generator for
// 1024 words costs less than half of 1024 calls for one word each) and handed out in order.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>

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
        return block_[next_++];
    }
    // The random bits handed out so far.
    std::uint64_t used_bits() const { return 64 * (blocks_drawn_ * kBlockWords + next_ - kBlockWords); }

private:
    static constexpr std::size_t kBlockWords = 1024;
    void refill();

    gmp_randstate_t state_;
    mpz_t scratch_;
    std::uint64_t block_[kBlockWords];
    std::size_t next_ = kBlockWords;
    std::uint64_t blocks_drawn_ = 0;  // counts the words handed out, with next_
};

}  // namespace tarnix
