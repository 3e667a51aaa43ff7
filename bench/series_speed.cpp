// Speed of the series arithmetic, as ratios of times measured in one run.
//
// Build and run from the repository root (optimised, without the rest of the core):
//
//   g++ -O2 -std=c++20 -Isrc bench/series_speed.cpp src/math/series*.cpp src/math/expr*.cpp
//       src/math/integer.cpp src/math/polynomial.cpp src/math/call_arguments.cpp
//       src/math/product_threads.cpp src/math/freed_memory.cpp src/symbol/*.cpp src/support/*.cpp
//       -lflint -lmpfr -lgmp
//       -o /tmp/series_speed && /tmp/series_speed [terms]
//
// 1. Series product against the schoolbook product of the same coefficients (dense nested
//    loops), in one and two variables.
// 2. Plane trees T = z/(1 - T) to `terms` (default 10,000) terms by Newton iteration on series,
//    four ways, each against the time of turning the result's coefficients into decimal text
//    (the floor any method pays for this output; the goal for the enumerator is about 10):
//      generic      every step evaluates G(Y) = z/(1 - Y), the jacobian z/(1 - Y)^2 and the
//                   correction (1 - J)^-1 (G(Y) - Y) at full precision;
//      half         the jacobian and its inverse at the precision the correction needs (about
//                   half), since G(Y) - Y vanishes on the lower half;
//      numerator    as half, and G(Y) - Y computed as (z - Y + Y^2) / (1 - Y): one full-size
//                   square, everything else at half precision;
//      implicit     Newton on Y - Y^2 - z = 0 instead: one full-size square and one inverse at
//                   half precision per step, the least a Newton step can do here;
//    each with precisions doubling from 2 (the last step starts anywhere between half and all of
//    the final precision) and halving down from the final one.
// 3. The same iteration modulo word-size primes (nmod_poly), scaled to the number of primes the
//    result needs, plus the reconstruction (fmpz_multi_CRT_ui), against decimal text.
// 4. Raw FLINT: one full-size product (fmpz_poly_mullow, fmpz_poly_mullow_SS, sqrlow) and one
//    inverse against decimal text.
#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "math/series.h"

using namespace tarnix;

namespace {

// Processor time of the work: steadier than wall time on a machine shared with other jobs.
double seconds(const std::function<void()> &work) {
    auto now = [] {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    double start = now();
    work();
    return now() - start;
}

Series value_or_abort(Result<Series> r) { return std::move(r).value_or_abort(); }

// The precisions of a Newton iteration to `terms`: doubling from 2 (2, 4, 8, ..., then `terms`),
// or halving down from `terms` (..., ceil(terms/4), ceil(terms/2), terms), whose last step starts
// from half the final precision instead of anywhere between a half and all of it.
bool halving_schedule = false;

std::vector<std::uint16_t> precisions(std::uint16_t terms) {
    std::vector<std::uint16_t> steps;
    if (halving_schedule) {
        for (std::size_t p = terms; p > 1; p = (p + 1) / 2) steps.insert(steps.begin(), static_cast<std::uint16_t>(p));
        if (steps.empty()) steps.push_back(terms);
        return steps;
    }
    for (std::size_t p = 2;; p *= 2) {
        steps.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(p, terms)));
        if (p >= terms) break;
    }
    return steps;
}

Series one(std::uint16_t order) { return Series::constant(1, order, Rational(1)); }

Series plane_trees_generic(std::uint16_t terms) {
    Series y = Series::zero(1, 1);
    for (std::uint16_t p : precisions(terms)) {
        Series yp = y.order() < p ? y.extended(p) : y;
        Series z = Series::variable(1, p, 0);
        Series u = value_or_abort(series_inverse(one(p) - yp));
        Series g = z * u;
        Series jacobian = z * u * u;
        Series correction = value_or_abort(series_div(g - yp, one(p) - jacobian));
        y = yp + correction;
    }
    return y;
}

// y is exact up to order q (each step takes it to 2q + 1, or p); the correction (1 - J)^-1 F with
// F = O(q+1) needs (1 - J)^-1 only up to order p - q - 1.
Series plane_trees_half(std::uint16_t terms) {
    Series y = Series::zero(1, 1);
    std::uint16_t q = 0;  // y is exact up to here
    for (std::uint16_t p : precisions(terms)) {
        Series yp = y.extended(p);
        Series z = Series::variable(1, p, 0);
        Series u = value_or_abort(series_inverse(one(p) - yp));
        Series residual = z * u - yp;  // vanishes up to order q
        std::uint16_t r = static_cast<std::uint16_t>(p - q - 1);
        Series ur = u.truncated(r);
        Series jacobian = Series::variable(1, r, 0) * ur * ur;
        Series correction = value_or_abort(series_inverse(one(r) - jacobian)) * residual;
        y = yp + correction;
        q = static_cast<std::uint16_t>(std::min<std::size_t>(p, 2 * std::size_t{q} + 1));  // quadratic convergence
    }
    return y;
}

Series plane_trees_numerator(std::uint16_t terms) {
    Series y = Series::zero(1, 1);
    std::uint16_t q = 0;
    for (std::uint16_t p : precisions(terms)) {
        Series yp = y.extended(p);
        Series numerator = Series::variable(1, p, 0) - yp + yp * yp;  // (G(Y) - Y)(1 - Y), O(q+1)
        std::uint16_t r = static_cast<std::uint16_t>(p - q - 1);
        Series yr = yp.truncated(r);
        Series u = value_or_abort(series_inverse(one(r) - yr));
        Series jacobian = Series::variable(1, r, 0) * u * u;
        Series factor = value_or_abort(series_inverse(one(r) - jacobian)) * u;
        y = yp + factor * numerator;
        q = static_cast<std::uint16_t>(std::min<std::size_t>(p, 2 * std::size_t{q} + 1));  // quadratic convergence
    }
    return y;
}

// Newton on the equation cleared of its denominator, Y - Y^2 - z = 0: one full-size square and
// one inverse at the precision of the correction. The floor of what Newton iteration can cost here.
Series plane_trees_implicit(std::uint16_t terms) {
    Series y = Series::zero(1, 1);
    std::uint16_t q = 0;
    for (std::uint16_t p : precisions(terms)) {
        Series yp = y.extended(p);
        Series numerator = Series::variable(1, p, 0) - yp + yp * yp;  // vanishes up to order q
        std::uint16_t r = static_cast<std::uint16_t>(p - q - 1);
        Series yr = yp.truncated(r);
        y = yp + value_or_abort(series_inverse(one(r) - yr - yr)) * numerator;
        q = static_cast<std::uint16_t>(std::min<std::size_t>(p, 2 * std::size_t{q} + 1));  // quadratic convergence
    }
    return y;
}

// The Catalan numbers C(n-1) at z^n, n = 0..terms.
void plane_tree_counts(fmpz_poly_t t, long terms) {
    fmpz_t c;
    fmpz_init_set_ui(c, 1);
    fmpz_poly_zero(t);
    for (long n = 1; n <= terms; ++n) {
        fmpz_poly_set_coeff_fmpz(t, n, c);
        fmpz_mul_ui(c, c, 2 * (2 * n - 1));
        fmpz_divexact_ui(c, c, n + 1);
    }
    fmpz_clear(c);
}

// Plane trees modulo one prime, by the numerator scheme on nmod_poly.
void plane_trees_mod(nmod_poly_t y, long terms, mp_limb_t prime) {
    nmod_poly_t numerator, square, u, jacobian, factor, one_minus;
    for (auto *poly : {numerator, square, u, jacobian, factor, one_minus}) nmod_poly_init(poly, prime);
    nmod_poly_zero(y);
    long q = 0;
    for (long p = 2;; p *= 2) {
        long pp = std::min(p, terms);
        nmod_poly_mullow(square, y, y, pp + 1);
        nmod_poly_sub(numerator, square, y);
        nmod_poly_set_coeff_ui(numerator, 1, nmod_add(nmod_poly_get_coeff_ui(numerator, 1), 1, numerator->mod));
        long r = pp - q - 1;
        nmod_poly_neg(one_minus, y);
        nmod_poly_set_coeff_ui(one_minus, 0, 1);
        nmod_poly_inv_series(u, one_minus, r + 1);
        nmod_poly_mullow(jacobian, u, u, r);
        nmod_poly_shift_left(jacobian, jacobian, 1);
        nmod_poly_neg(jacobian, jacobian);
        nmod_poly_set_coeff_ui(jacobian, 0, 1);
        nmod_poly_inv_series(factor, jacobian, r + 1);
        nmod_poly_mullow(factor, factor, u, r + 1);
        nmod_poly_mullow(numerator, factor, numerator, pp + 1);
        nmod_poly_add(y, y, numerator);
        q = std::min(pp, 2 * q + 1);
        if (p >= terms) break;
    }
    for (auto *poly : {numerator, square, u, jacobian, factor, one_minus}) nmod_poly_clear(poly);
}

}  // namespace

int main(int argc, char **argv) {
    const long terms = argc > 1 ? std::atol(argv[1]) : 10000;

    // 1. Series product against the schoolbook product.
    {
        const long n = 1500;
        fmpz_poly_t t;
        fmpz_poly_init(t);
        plane_tree_counts(t, n);
        IntegerPolynomial p;
        p.variables = {make_variable("z")};
        for (long i = 0; i <= n; ++i) {
            p.terms.push_back({{static_cast<std::uint16_t>(i)}, Integer()});
            fmpz_set(p.terms.back().coefficient.raw(), t->coeffs + i);
        }
        Series s = Series::from_polynomial(p, static_cast<std::uint16_t>(n));
        Series other = s + Series::constant(1, static_cast<std::uint16_t>(n), Rational(1));
        fmpz_poly_t t_other;
        fmpz_poly_init(t_other);
        fmpz_poly_set(t_other, t);
        fmpz_poly_set_coeff_ui(t_other, 0, 1);
        Series product_by_series;
        double fast = seconds([&] { product_by_series = s * other; });
        std::vector<Integer> naive(n + 1);
        double slow = seconds([&] {
            for (long i = 0; i <= n; ++i)
                for (long j = 0; i + j <= n; ++j) fmpz_addmul(naive[i + j].raw(), t->coeffs + i, t_other->coeffs + j);
        });
        bool right = true;
        for (long i = 0; i <= n; ++i) {
            right = right && product_by_series.coefficient({static_cast<std::uint16_t>(i)}) == Rational(naive[i]);
        }
        std::printf("product of two %ld-term univariate series: schoolbook / series = %.1f%s\n", n, slow / fast,
                    right ? "" : "  WRONG RESULT");
        fmpz_poly_clear(t_other);
        fmpz_poly_clear(t);

        const std::uint16_t order = 60;
        Series x = Series::variable(2, order, 0), y = Series::variable(2, order, 1);
        Series a = value_or_abort(series_inverse(Series::constant(2, order, Rational(1)) - x - y - x * y));
        Series b = value_or_abort(series_inverse(Series::constant(2, order, Rational(1)) - x - x * y * y));
        double fast2 = seconds([&] { (void)(a * b); });
        std::vector<Exponents> monomials;
        std::vector<Rational> ca, cb;
        a.layout().for_each_monomial([&](const Exponents &e, std::size_t) {
            monomials.push_back(e);
            ca.push_back(a.coefficient(e));
            cb.push_back(b.coefficient(e));
        });
        std::map<Exponents, Rational> product;
        double slow2 = seconds([&] {
            for (std::size_t i = 0; i < monomials.size(); ++i)
                for (std::size_t j = 0; j < monomials.size(); ++j) {
                    if (monomials[i][0] + monomials[j][0] + monomials[i][1] + monomials[j][1] > order) continue;
                    Exponents e{static_cast<std::uint16_t>(monomials[i][0] + monomials[j][0]),
                                static_cast<std::uint16_t>(monomials[i][1] + monomials[j][1])};
                    product[e] += ca[i] * cb[j];
                }
        });
        std::printf("product of two bivariate series to total degree %d: schoolbook / series = %.1f\n", order,
                    slow2 / fast2);
    }

    // The floor: decimal text of the plane-tree counts.
    fmpz_poly_t counts;
    fmpz_poly_init(counts);
    plane_tree_counts(counts, terms);
    double text = seconds([&] {
        for (long i = 0; i <= terms; ++i) {
            char *digits = fmpz_get_str(nullptr, 10, counts->coeffs + i);
            flint_free(digits);
        }
    });
    std::printf("plane trees to %ld terms, decimal text of the counts: %.3f s (the unit below)\n", terms, text);

    // 2. Newton iteration on series.
    const std::pair<const char *, Series (*)(std::uint16_t)> schemes[] = {
        {"generic", plane_trees_generic},
        {"half", plane_trees_half},
        {"numerator", plane_trees_numerator},
        {"implicit", plane_trees_implicit}};
    for (bool halving : {false, true})
        for (const auto &[name, scheme] : schemes) {
            halving_schedule = halving;
            Series result;
            double time = seconds([&] { result = scheme(static_cast<std::uint16_t>(terms)); });
            fmpz_poly_t got;
            fmpz_poly_init(got);
            fmpq_poly_get_numerator(got, result.packed().raw());
            bool right = fmpz_poly_equal(got, counts) && result.is_integral();
            fmpz_poly_clear(got);
            std::printf("  Newton on series, %-9s precision %-8s %6.2f x decimal text%s\n", name,
                        halving ? "halving" : "doubling", time / text, right ? "" : "  WRONG RESULT");
        }

    // 3. Modular: one prime, scaled to the primes the largest count needs, plus reconstruction.
    {
        const mp_limb_t first_prime = n_nextprime(UWORD(1) << 62, 1);
        nmod_poly_t y;
        nmod_poly_init(y, first_prime);
        double one_prime = seconds([&] { plane_trees_mod(y, terms, first_prime); });
        bool right = true;
        for (long i = 0; i <= terms; ++i)
            right = right && nmod_poly_get_coeff_ui(y, i) == fmpz_fdiv_ui(counts->coeffs + i, first_prime);
        nmod_poly_clear(y);
        const long bits = fmpz_bits(counts->coeffs + terms) + 1;
        const long prime_count = bits / 62 + 1;
        std::vector<mp_limb_t> primes(prime_count);
        primes[0] = first_prime;
        for (long i = 1; i < prime_count; ++i) primes[i] = n_nextprime(primes[i - 1], 1);
        fmpz_comb_t comb;
        fmpz_comb_init(comb, primes.data(), prime_count);
        fmpz_comb_temp_t temp;
        fmpz_comb_temp_init(temp, comb);
        // The residues of the largest count stand in for those of every count.
        std::vector<mp_limb_t> residues(prime_count);
        fmpz_multi_mod_ui(residues.data(), counts->coeffs + terms, comb, temp);
        fmpz_t value;
        fmpz_init(value);
        double reconstruct = seconds([&] {
            for (long i = 0; i <= terms; ++i) fmpz_multi_CRT_ui(value, residues.data(), comb, temp, 1);
        });
        fmpz_clear(value);
        fmpz_comb_temp_clear(temp);
        fmpz_comb_clear(comb);
        std::printf("  modular, %ld primes of 62 bits: iteration %.2f + reconstruction %.2f = %.2f x decimal text%s\n",
                    prime_count, one_prime * prime_count / text, reconstruct / text,
                    (one_prime * prime_count + reconstruct) / text, right ? "" : "  WRONG RESULT");
    }

    // 4. Raw FLINT operations at full size.
    {
        fmpz_poly_t product, denominator;
        fmpz_poly_init(product);
        fmpz_poly_init(denominator);
        fmpz_poly_neg(denominator, counts);
        fmpz_poly_set_coeff_ui(denominator, 0, 1);
        double mullow = seconds([&] { fmpz_poly_mullow(product, counts, denominator, terms + 1); });
        double mullow_ss = seconds([&] { fmpz_poly_mullow_SS(product, counts, denominator, terms + 1); });
        double sqrlow = seconds([&] { fmpz_poly_sqrlow(product, counts, terms + 1); });
        double inverse = seconds([&] { fmpz_poly_inv_series(product, denominator, terms + 1); });
        std::printf("  one full-size FLINT product %.2f (Schoenhage-Strassen %.2f), square %.2f, inverse %.2f "
                    "x decimal text\n",
                    mullow / text, mullow_ss / text, sqrlow / text, inverse / text);
        fmpz_poly_clear(product);
        fmpz_poly_clear(denominator);
    }
    fmpz_poly_clear(counts);
}
