#include "sampler/random_bits.h"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/failure.h"

namespace tarnix {

RandomBits::RandomBits() {
    unsigned char seed_bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof seed_bytes) {
        ssize_t got = getrandom(seed_bytes + filled, sizeof seed_bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            abort_with(std::string("Cannot read random bits from the operating system: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    mpz_t seed;
    mpz_init(seed);
    mpz_import(seed, sizeof seed_bytes, 1, 1, 0, 0, seed_bytes);
    seed_from(seed);
    mpz_clear(seed);
}

RandomBits::RandomBits(std::uint64_t seed) {
    mpz_t value;
    mpz_init_set_ui(value, seed);
    seed_from(value);
    mpz_clear(value);
}

namespace {

// GMP's state of its Mersenne Twister: the 624 words and the index of the next output.
struct GmpTwisterState {
    std::uint32_t mt[624];
    int index;
};

}  // namespace

void RandomBits::seed_from(mpz_srcptr seed) {
    gmp_randinit_default(state_);
    gmp_randseed(state_, seed);
    mpz_init(scratch_);
    // Takes the seeded state over when its layout is the one known here and the words made from
    // it are GMP's own (checked on a copy of GMP's generator, over more than one turn of the
    // state); otherwise GMP keeps drawing.
    const __mpz_struct *holder = state_->_mp_seed;
    // (A word of the block is read as its two halves in memory order: the first output is its
    // low half only on a little-endian machine. GMP leaves the state's algorithm field unset: the
    // comparison of the words is the check of the algorithm.)
    if (std::endian::native != std::endian::little ||
        static_cast<std::size_t>(holder->_mp_alloc) * sizeof(mp_limb_t) < sizeof(GmpTwisterState))
        return;
    GmpTwisterState taken;
    std::memcpy(&taken, holder->_mp_d, sizeof taken);
    if (taken.index < 0 || taken.index > static_cast<int>(kStateWords)) return;
    std::memcpy(mt_, taken.mt, sizeof mt_);
    index_ = static_cast<std::size_t>(taken.index);

    constexpr std::size_t kCheckedWords = 2 * kBlockWords;
    gmp_randstate_t copy;
    gmp_randinit_set(copy, state_);
    mpz_urandomb(scratch_, copy, 64 * kCheckedWords);
    gmp_randclear(copy);
    std::uint32_t mt[kStateWords];
    std::memcpy(mt, mt_, sizeof mt);
    std::size_t index = index_;
    std::vector<std::uint32_t> made(2 * kCheckedWords);
    twist_outputs(mt, index, made.data(), kCheckedWords);
    const mp_limb_t *limbs = mpz_limbs_read(scratch_);
    const std::size_t stored = mpz_size(scratch_);
    for (std::size_t i = 0; i < kCheckedWords; ++i) {
        const std::uint64_t word = made[2 * i] | static_cast<std::uint64_t>(made[2 * i + 1]) << 32;
        if (word != (i < stored ? limbs[i] : 0)) return;
    }
    own_ = true;
}

// (Built twice, for processors with and without AVX2, which runs the loops eight outputs at a time.)
__attribute__((target_clones("avx2", "default"))) void RandomBits::twist_outputs(std::uint32_t *mt, std::size_t &index, std::uint32_t *out, std::size_t count) {
    constexpr std::size_t n = kStateWords, m = 397;
    constexpr std::uint32_t kMatrix = 0x9908b0dfu, kUpper = 0x80000000u, kLower = 0x7fffffffu;
    std::size_t outputs = 2 * count;
    while (outputs > 0) {
        if (index == n) {
            // The next 624 words of the recurrence, in two runs that read words at least 227
            // places away (so that each run vectorizes).
            for (std::size_t k = 0; k < n - m; ++k) {
                const std::uint32_t y = (mt[k] & kUpper) | (mt[k + 1] & kLower);
                mt[k] = mt[k + m] ^ (y >> 1) ^ (-(y & 1u) & kMatrix);
            }
            for (std::size_t k = n - m; k < n - 1; ++k) {
                const std::uint32_t y = (mt[k] & kUpper) | (mt[k + 1] & kLower);
                mt[k] = mt[k + m - n] ^ (y >> 1) ^ (-(y & 1u) & kMatrix);
            }
            const std::uint32_t y = (mt[n - 1] & kUpper) | (mt[0] & kLower);
            mt[n - 1] = mt[m - 1] ^ (y >> 1) ^ (-(y & 1u) & kMatrix);
            index = 0;
        }
        const std::size_t run = std::min(outputs, n - index);
        const std::uint32_t *from = mt + index;
        for (std::size_t i = 0; i < run; ++i) {
            std::uint32_t y = from[i];
            y ^= y >> 11;
            y ^= (y << 7) & 0x9d2c5680u;
            y ^= (y << 15) & 0xefc60000u;
            y ^= y >> 18;
            out[i] = y;
        }
        out += run;
        index += run;
        outputs -= run;
    }
}

RandomBits::~RandomBits() {
    mpz_clear(scratch_);
    gmp_randclear(state_);
}

void RandomBits::refill() {
    static_assert(sizeof(mp_limb_t) == sizeof(std::uint64_t), "64-bit limbs");
    if (own_) {
        twist_outputs(mt_, index_, block_, kBlockWords);
    } else {
        mpz_urandomb(scratch_, state_, 64 * kBlockWords);
        // High limbs that came out zero are not stored: they are zero words.
        const std::size_t stored = mpz_size(scratch_);
        const mp_limb_t *limbs = mpz_limbs_read(scratch_);
        for (std::size_t i = 0; i < kBlockWords; ++i) {
            const std::uint64_t word = i < stored ? limbs[i] : 0;
            std::memcpy(&block_[2 * i], &word, sizeof word);
        }
    }
    next_ = 0;
    ++blocks_drawn_;
}

}  // namespace tarnix
