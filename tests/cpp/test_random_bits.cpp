// The sampler's random words are those of GMP's default generator seeded by GMP, whether they are
// made from the generator's state here or drawn by GMP.
#include <gtest/gtest.h>
#include <gmp.h>

#include <cstdint>

#include "sampler/random_bits.h"

using namespace tarnix;

TEST(RandomBits, WordsAreGmpDefaultGeneratorWords) {
    // Over many turns of the twister's state (624 outputs each), for seeds that fill the seed
    // integer differently.
    for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{21}, ~std::uint64_t{0}}) {
        RandomBits bits(seed);
        gmp_randstate_t state;
        gmp_randinit_default(state);
        mpz_t value, block;
        mpz_init_set_ui(value, seed);
        mpz_init(block);
        gmp_randseed(state, value);
        std::uint64_t mismatches = 0;
        for (int b = 0; b < 40; ++b) {
            mpz_urandomb(block, state, 64 * 1000);
            for (std::size_t i = 0; i < 1000; ++i) mismatches += bits.next_word() != mpz_getlimbn(block, i);
        }
        EXPECT_EQ(mismatches, 0u) << "seed " << seed;
        EXPECT_EQ(bits.used_bits(), 64u * 40000u);
        mpz_clear(block);
        mpz_clear(value);
        gmp_randclear(state);
    }
}

TEST(RandomBits, MakesItsOwnWordsWithThisGmp) {
    // The check at seeding accepts the layout of the installed GMP's state (otherwise every word
    // would cost GMP's price: a slower sampler, not a wrong one).
    EXPECT_TRUE(RandomBits(5).makes_own_words());
}
