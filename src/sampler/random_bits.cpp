#include "sampler/random_bits.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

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
    gmp_randinit_default(state_);
    gmp_randseed(state_, seed);
    mpz_clear(seed);
    mpz_init(scratch_);
}

RandomBits::RandomBits(std::uint64_t seed) {
    gmp_randinit_default(state_);
    mpz_t value;
    mpz_init_set_ui(value, seed);
    gmp_randseed(state_, value);
    mpz_clear(value);
    mpz_init(scratch_);
}

RandomBits::~RandomBits() {
    mpz_clear(scratch_);
    gmp_randclear(state_);
}

void RandomBits::refill() {
    static_assert(sizeof(mp_limb_t) == sizeof(std::uint64_t), "64-bit limbs");
    mpz_urandomb(scratch_, state_, 64 * kBlockWords);
    // High limbs that came out zero are not stored: they are zero words.
    const std::size_t stored = mpz_size(scratch_);
    const mp_limb_t *limbs = mpz_limbs_read(scratch_);
    for (std::size_t i = 0; i < kBlockWords; ++i) block_[i] = i < stored ? limbs[i] : 0;
    next_ = 0;
    ++blocks_drawn_;
}

}  // namespace tarnix
