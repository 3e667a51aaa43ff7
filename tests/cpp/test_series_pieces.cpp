// Products, squares and inverses in pieces against FLINT's own on random integer polynomials whose
// coefficients grow with the index (as counting series do) or are of mixed sizes and signs, with
// limits that force cuts down to single coefficients; every mismatch prints its inputs.
#include <gtest/gtest.h>

#include <flint/fmpz_poly.h>
#include <flint/fmpz_vec.h>

#include <algorithm>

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

// Runs compute(coefficients) on room for n coefficients of `result`, then normalises it.
template <class Compute>
void computed_into(Poly &result, slong n, Compute compute) {
    fmpz_poly_fit_length(result.raw(), n);
    compute(result.raw()->coeffs);
    _fmpz_poly_set_length(result.raw(), n);
    _fmpz_poly_normalise(result.raw());
}

// The truncated product through mullow_in_pieces, the result normalised.
void pieces_product(Poly &result, Poly &a, Poly &b, slong n, const PieceLimits &limits, bool square) {
    const fmpz_poly_struct *x = a.raw(), *y = square ? a.raw() : b.raw();
    computed_into(result, n, [&](fmpz *coefficients) {
        detail::mullow_in_pieces(coefficients, x->coeffs, x->length, y->coeffs, y->length, n, limits);
    });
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
            computed_into(got, n, [&](fmpz *coefficients) {
                detail::inv_series_in_pieces(coefficients, q.raw()->coeffs, q.raw()->length, n, limits);
            });
            fmpz_poly_inv_series(want.raw(), q.raw(), n);
            EXPECT_TRUE(fmpz_poly_equal(got.raw(), want.raw())) << "inverse: " << got.text();
        }
    }
    flint_randclear(state);
}

// Quotients by Karp and Markstein's division, and inverses lifted from a start that holds the
// first `known` coefficients (none, a few, half, all): both against FLINT's.
TEST(SeriesPieces, QuotientsAndLiftedInversesMatchFlint) {
    flint_rand_t state;
    flint_randinit(state);
    for (int round = 0; round < 25; ++round) {
        Poly a, q, got, want;
        const slong growth = static_cast<slong>(n_randint(state, 3)) * 30;
        random_poly(q, state, 1 + static_cast<slong>(n_randint(state, 150)), growth, 100, n_randint(state, 2) == 0,
                    n_randint(state, 2) == 0 ? 1 : -1);
        random_poly(a, state, 1 + static_cast<slong>(n_randint(state, 150)), growth, 100, true, 1 + round % 5);
        const slong n = 1 + static_cast<slong>(n_randint(state, 200));
        for (const PieceLimits &limits : kLimits) {
            SCOPED_TRACE("a = " + a.text() + "\nq = " + q.text() + "\nn = " + std::to_string(n));
            computed_into(got, n, [&](fmpz *coefficients) {
                detail::div_series_in_pieces(coefficients, a.raw()->coeffs, a.raw()->length, q.raw()->coeffs,
                                             q.raw()->length, n, limits);
            });
            fmpz_poly_div_series(want.raw(), a.raw(), q.raw(), n);
            EXPECT_TRUE(fmpz_poly_equal(got.raw(), want.raw())) << "quotient: " << got.text();

            fmpz_poly_inv_series(want.raw(), q.raw(), n);
            for (slong known : {slong{0}, std::min<slong>(n, 3), (n + 1) / 2, n / 3, n}) {
                SCOPED_TRACE("known = " + std::to_string(known));
                computed_into(got, n, [&](fmpz *coefficients) {
                    _fmpz_vec_zero(coefficients, n);
                    _fmpz_vec_set(coefficients, want.raw()->coeffs, std::min(known, want.raw()->length));
                    detail::inv_series_lifted(coefficients, q.raw()->coeffs, q.raw()->length, n, known, limits);
                });
                EXPECT_TRUE(fmpz_poly_equal(got.raw(), want.raw())) << "lifted inverse: " << got.text();
            }
        }
    }
    flint_randclear(state);
}

// A series in one variable from a polynomial's coefficients, held to `order`.
Series series_of(Poly &p, std::uint16_t order) {
    IntegerPolynomial polynomial;
    polynomial.variables = naive::test_variables(1);
    for (slong i = 0; i < p.raw()->length && i <= order; ++i)
        if (!fmpz_is_zero(p.raw()->coeffs + i)) {
            Integer c;
            fmpz_set(c.raw(), p.raw()->coeffs + i);
            polynomial.terms.push_back({{static_cast<std::uint16_t>(i)}, c});
        }
    return Series::from_polynomial(polynomial, order);
}

// The inverse from a nearby series' inverse equals the direct one (coefficients and order), however
// far the two series agree and whatever their orders; a start that cannot be used (rational
// coefficients, a constant term that changed sign) falls back to the direct inverse.
TEST(SeriesPieces, InversesFromNearbySeriesEqualTheDirectOnes) {
    flint_rand_t state;
    flint_randinit(state);
    constexpr std::uint16_t kOrder = 160;
    struct Case {
        std::uint16_t previous_order;
        std::size_t agreement;  // the degree from which the previous series differs
    };
    const Case cases[] = {{80, 41}, {80, 20}, {160, 81}, {160, 1}, {160, 0}, {320, 100}, {80, 200}, {160, 161}, {40, 30}};
    for (const Case &c : cases)
        for (int round = 0; round < 4; ++round) {
            Poly a, changes;
            random_poly(a, state, kOrder + 1, 3, 50, round % 2 == 0, round % 2 == 0 ? 1 : -1);
            random_poly(changes, state, c.previous_order + 1, 3, 50, true, 1);
            Poly previous;
            fmpz_poly_set(previous.raw(), a.raw());
            // The previous series agrees with a below degree c.agreement and differs from there.
            for (slong i = static_cast<slong>(c.agreement); i <= c.previous_order; ++i) {
                fmpz_t sum;
                fmpz_init(sum);
                fmpz_poly_get_coeff_fmpz(sum, previous.raw(), i);
                fmpz_add_ui(sum, sum, 1 + n_randint(state, 5));
                fmpz_poly_set_coeff_fmpz(previous.raw(), i, sum);
                fmpz_clear(sum);
            }
            if (c.agreement == 0) fmpz_poly_set_coeff_si(previous.raw(), 0, 1);
            const Series sa = series_of(a, kOrder), sp = series_of(previous, c.previous_order);
            if (sp.constant_term().is_zero()) continue;
            const Series direct = series_inverse(sa).value_or_abort();
            SCOPED_TRACE("a = " + a.text() + "\nprevious = " + previous.text());
            EXPECT_TRUE(series_inverse_near(sa, sp, series_inverse(sp).value_or_abort()).value_or_abort() == direct);
            // A rational previous series (halved) only costs the direct inverse.
            const Series half = sp * Rational(1, 2);
            EXPECT_TRUE(series_inverse_near(sa, half, series_inverse(half).value_or_abort()).value_or_abort() == direct);
        }
    // No inverse without a constant term, whatever the nearby series.
    Poly one;
    fmpz_poly_set_si(one.raw(), 1);
    const Series z = Series::variable(1, kOrder, 0), s1 = series_of(one, kOrder);
    EXPECT_FALSE(series_inverse_near(z, s1, s1).ok());
    flint_randclear(state);
}

// Quotients of integer series in one variable (Karp and Markstein's division) equal the product by
// the inverse, orders included, for numerators that vanish to some degree and operands of different
// orders.
TEST(SeriesPieces, IntegerQuotientsEqualProductsByTheInverse) {
    flint_rand_t state;
    flint_randinit(state);
    struct Case {
        std::uint16_t numerator_order, denominator_order;
        slong valuation;
    };
    const Case cases[] = {{100, 100, 0}, {100, 50, 50}, {100, 50, 60}, {50, 100, 3}, {100, 40, 101}, {1, 1, 0}, {0, 5, 0}};
    for (const Case &c : cases)
        for (int round = 0; round < 4; ++round) {
            Poly a, q;
            random_poly(a, state, c.numerator_order + 1, 4, 40, true, 1 + round);
            for (slong i = 0; i < std::min<slong>(c.valuation, a.raw()->length); ++i)
                fmpz_zero(a.raw()->coeffs + i);
            _fmpz_poly_normalise(a.raw());
            random_poly(q, state, c.denominator_order + 1, 4, 40, round % 2 == 0, round % 2 == 0 ? 1 : -1);
            const Series sa = series_of(a, c.numerator_order), sq = series_of(q, c.denominator_order);
            SCOPED_TRACE("a = " + a.text() + "\nq = " + q.text());
            const Series quotient = series_div(sa, sq).value_or_abort();
            const Series product = sa * series_inverse(sq).value_or_abort();
            EXPECT_EQ(quotient.order(), product.order());
            EXPECT_TRUE(quotient == product) << quotient.to_string() << "\n" << product.to_string();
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
