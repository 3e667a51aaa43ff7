// Large products spread over the machine's cores: the same results from threads that multiply at
// the same time (they share FLINT's pool of workers), and from a child process forked after the
// pool was made (which has none of its threads, and must multiply alone instead of waiting).
#include <gtest/gtest.h>

#include <flint/fmpz_poly.h>

#include <chrono>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "math/series_pieces.h"

namespace tarnix {
namespace {

// A polynomial of `length` coefficients of about `bits` bits: large enough for the threaded path.
void large_poly(fmpz_poly_t p, flint_rand_t state, slong length, flint_bitcnt_t bits) {
    fmpz_poly_fit_length(p, length);
    for (slong i = 0; i < length; ++i) fmpz_randbits(p->coeffs + i, state, bits);
    _fmpz_poly_set_length(p, length);
    _fmpz_poly_normalise(p);
}

// Whether mullow_in_pieces gives FLINT's product of a and b to n terms.
bool product_matches(const fmpz_poly_t a, const fmpz_poly_t b, slong n) {
    fmpz_poly_t got, want;
    fmpz_poly_init(got);
    fmpz_poly_init(want);
    fmpz_poly_fit_length(got, n);
    detail::mullow_in_pieces(got->coeffs, a->coeffs, a->length, b->coeffs, b->length, n);
    _fmpz_poly_set_length(got, n);
    _fmpz_poly_normalise(got);
    fmpz_poly_mullow(want, a, b, n);
    const bool equal = fmpz_poly_equal(got, want);
    fmpz_poly_clear(got);
    fmpz_poly_clear(want);
    return equal;
}

class ProductThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        flint_randinit(state_);
        fmpz_poly_init(a_);
        fmpz_poly_init(b_);
        large_poly(a_, state_, 1500, 3000);
        large_poly(b_, state_, 1500, 2000);
    }
    void TearDown() override {
        fmpz_poly_clear(a_);
        fmpz_poly_clear(b_);
        flint_randclear(state_);
    }
    flint_rand_t state_;
    fmpz_poly_t a_, b_;
};

TEST_F(ProductThreadsTest, ThreadsMultiplyingAtOnceGetExactProducts) {
    std::vector<int> matches(3, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < matches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) matches[t] += product_matches(a_, b_, 1500 + 300 * round);
        });
    for (auto &thread : threads) thread.join();
    for (int m : matches) EXPECT_EQ(m, 4);
}

TEST_F(ProductThreadsTest, ForkedChildMultipliesWithoutThePoolsThreads) {
    ASSERT_TRUE(product_matches(a_, b_, 2000));  // the pool exists from here on
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) _exit(product_matches(a_, b_, 2000) && product_matches(b_, a_, 2999) ? 0 : 1);
    // A child that waited for workers it does not have would never end: give it a minute.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the forked child hung in a product";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tarnix
