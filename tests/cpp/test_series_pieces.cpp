// Products, squares and inverses in pieces against FLINT's own on random integer polynomials whose
// coefficients grow with the index (as counting series do) or are of mixed sizes and signs, with
// limits that force cuts down to single coefficients; every mismatch prints its inputs.
#include <gtest/gtest.h>

#include <flint/fmpz_poly.h>

#include <string>
#include <vector>

#include "math/series.h"
#include "naive_series.h"
#include "math/series_pieces.h"

namespace tarnix {
namespace {

using detail::PieceLimits;

class Poly {
public:
    Poly() { fmpz_poly_init(value_); }
    Poly(const Poly &) = delete;
    Poly &operator=(const Poly &) = delete;
    ~Poly() { fmpz_poly_clear(value_); }
    fmpz_poly_struct *raw() { return value_; }
    std::string text() const {
        char *chars = fmpz_poly_get_str(value_);
        std::string out(chars);
        flint_free(chars);
        return out;
    }

private:
    fmpz_poly_t value_;
};

// Coefficient i of about growth * i + spread bits (some zero, some negative when `signed_`), the
// constant term `constant` when nonzero.
void random_poly(Poly &p, flint_rand_t state, slong length, slong growth, slong spread, bool signed_,
                 slong constant = 0) {
    fmpz_poly_zero(p.raw());
    for (slong i = 0; i < length; ++i) {
        fmpz_t c;
        fmpz_init(c);
        if (n_randint(state, 8) != 0) {
            fmpz_randbits(c, state, static_cast<flint_bitcnt_t>(growth * i + 1 + n_randint(state, spread + 1)));
            if (!signed_) fmpz_abs(c, c);
        }
        fmpz_poly_set_coeff_fmpz(p.raw(), i, c);
        fmpz_clear(c);
    }
    if (constant != 0) fmpz_poly_set_coeff_si(p.raw(), 0, constant);
}

// The truncated product through mullow_in_pieces, the result normalised.
void pieces_product(Poly &result, Poly &a, Poly &b, slong n, const PieceLimits &limits, bool square) {
    fmpz_poly_fit_length(result.raw(), n);
    const fmpz_poly_struct *x = a.raw(), *y = square ? a.raw() : b.raw();
    detail::mullow_in_pieces(result.raw()->coeffs, x->coeffs, x->length, y->coeffs, y->length, n, limits);
    _fmpz_poly_set_length(result.raw(), n);
    _fmpz_poly_normalise(result.raw());
}

// Limits that cut whenever possible, the default ones, and a middle ground.
const PieceLimits kLimits[] = {{0, 0.0, 1e9}, {}, {0, 0.5, 1.5}};

TEST(SeriesPieces, TruncatedProductsAndSquaresMatchFlint) {
    flint_rand_t state;
    flint_randinit(state);
    for (int round = 0; round < 300; ++round) {
        Poly a, b, got, want;
        const slong la = 1 + static_cast<slong>(n_randint(state, 60)), lb = 1 + static_cast<slong>(n_randint(state, 60));
        const slong growth = static_cast<slong>(n_randint(state, 4)) * 40;
        const bool signed_ = n_randint(state, 2) == 0;
        random_poly(a, state, la, growth, 200, signed_);
        random_poly(b, state, lb, growth, 200, signed_);
        if (a.raw()->length == 0 || b.raw()->length == 0) continue;
        const slong n = 1 + static_cast<slong>(n_randint(state, static_cast<mp_limb_t>(la + lb + 10)));
        for (const PieceLimits &limits : kLimits) {
            SCOPED_TRACE("a = " + a.text() + "\nb = " + b.text() + "\nn = " + std::to_string(n) +
                         ", ratio = " + std::to_string(limits.workspace_ratio));
            pieces_product(got, a, b, n, limits, false);
            fmpz_poly_mullow(want.raw(), a.raw(), b.raw(), n);
            EXPECT_TRUE(fmpz_poly_equal(got.raw(), want.raw())) << "product: " << got.text();
            pieces_product(got, a, b, n, limits, true);
            fmpz_poly_sqrlow(want.raw(), a.raw(), n);
            EXPECT_TRUE(fmpz_poly_equal(got.raw(), want.raw())) << "square: " << got.text();
        }
    }
    flint_randclear(state);
}

TEST(SeriesPieces, InversesMatchFlint) {
    flint_rand_t state;
    flint_randinit(state);
    for (int round = 0; round < 60; ++round) {
        Poly q, got, want;
        const slong length = 1 + static_cast<slong>(n_randint(state, 150));
        random_poly(q, state, length, static_cast<slong>(n_randint(state, 3)) * 30, 100, n_randint(state, 2) == 0,
                    n_randint(state, 2) == 0 ? 1 : -1);
        // Beyond the Newton iteration's base length, and both shorter and longer than q.
        const slong n = 1 + static_cast<slong>(n_randint(state, 200));
        for (const PieceLimits &limits : kLimits) {
            SCOPED_TRACE("q = " + q.text() + "\nn = " + std::to_string(n));
            fmpz_poly_fit_length(got.raw(), n);
            detail::inv_series_in_pieces(got.raw()->coeffs, q.raw()->coeffs, q.raw()->length, n, limits);
            _fmpz_poly_set_length(got.raw(), n);
            _fmpz_poly_normalise(got.raw());
            fmpz_poly_inv_series(want.raw(), q.raw(), n);
            EXPECT_TRUE(fmpz_poly_equal(got.raw(), want.raw())) << "inverse: " << got.text();
        }
    }
    flint_randclear(state);
}

// Catalan numbers through the series layer, at an order where the default limits cut the
// products and inverses: C = 1/(1 - zC) and C^2 = (C - 1)/z, against C(k) = binomial(2k, k)/(k+1).
TEST(SeriesPieces, SeriesOperationsOnLargeCountingSeriesStayExact) {
    constexpr std::uint16_t kOrder = 3000;
    std::vector<Integer> catalan(kOrder + 2);
    for (std::size_t k = 0; k < catalan.size(); ++k) {
        fmpz_bin_uiui(catalan[k].raw(), 2 * k, k);
        fmpz_divexact_ui(catalan[k].raw(), catalan[k].raw(), k + 1);
    }
    IntegerPolynomial c_polynomial;
    c_polynomial.variables = naive::test_variables(1);
    for (std::size_t k = 0; k <= kOrder; ++k)
        c_polynomial.terms.push_back({{static_cast<std::uint16_t>(k)}, catalan[k]});
    const Series c = Series::from_polynomial(c_polynomial, kOrder);
    const Series z = Series::variable(1, kOrder, 0);
    const Series one = Series::constant(1, kOrder, Rational(1));
    EXPECT_TRUE(series_inverse(one - z * c).value_or_abort() == c);
    const Series square = series_pow(c, 2).value_or_abort();
    EXPECT_TRUE(square == c * c);
    for (std::uint16_t k = 0; k < kOrder; ++k)
        ASSERT_EQ(square.coefficient({k}), Rational(catalan[k + 1])) << "coefficient " << k;
}

}  // namespace
}  // namespace tarnix
