// A naive reference for truncated multivariate series, for the tests of the packed series.
//
// Coefficients live in a map from exponent vector to exact rational, and every operation is the
// textbook nested loop over those maps: nothing here shares code with the packed arithmetic
// except FLINT's rational numbers. Also random series biased toward corner cases.
#pragma once

#include <flint/fmpq.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "math/integer.h"
#include "math/polynomial.h"
#include "math/series.h"
#include "symbol/symbol.h"

namespace tarnix::naive {

inline std::size_t degree_of(const Exponents &exponents) {
    std::size_t degree = 0;
    for (auto e : exponents) degree += e;
    return degree;
}

// All exponent vectors of n entries with total degree <= order, in lexicographic order, by plain
// recursion on the first entry.
inline void all_exponents_rec(std::size_t n, std::size_t budget, Exponents &prefix, std::vector<Exponents> &out) {
    if (prefix.size() == n) {
        out.push_back(prefix);
        return;
    }
    for (std::size_t e = 0; e <= budget; ++e) {
        prefix.push_back(static_cast<std::uint16_t>(e));
        all_exponents_rec(n, budget - e, prefix, out);
        prefix.pop_back();
    }
}
inline std::vector<Exponents> all_exponents(std::size_t n, std::size_t order) {
    std::vector<Exponents> out;
    Exponents prefix;
    all_exponents_rec(n, order, prefix, out);
    return out;
}

struct NaiveSeries {
    std::size_t n = 0;
    std::size_t order = 0;
    std::map<Exponents, Rational> terms;  // nonzero coefficients of total degree <= order

    Rational at(const Exponents &e) const {
        auto it = terms.find(e);
        return it == terms.end() ? Rational(0) : it->second;
    }
    void accumulate(const Exponents &e, const Rational &value) {
        if (degree_of(e) > order) return;
        Rational sum = at(e) + value;
        if (sum.is_zero()) terms.erase(e);
        else terms[e] = sum;
    }
    std::size_t valuation() const {
        std::size_t v = order + 1;
        for (const auto &[e, c] : terms) v = std::min(v, degree_of(e));
        return v;
    }
    std::string to_string() const {
        std::string text = "[n=" + std::to_string(n) + " order=" + std::to_string(order) + "]";
        for (const auto &[e, c] : terms) {
            text += " (";
            for (std::size_t i = 0; i < e.size(); ++i) text += (i ? "," : "") + std::to_string(e[i]);
            text += "):" + c.to_string();
        }
        return text;
    }
};

inline NaiveSeries naive_truncated(const NaiveSeries &a, std::size_t order) {
    NaiveSeries r{a.n, order, {}};
    for (const auto &[e, c] : a.terms)
        if (degree_of(e) <= order) r.terms[e] = c;
    return r;
}

inline NaiveSeries naive_add(const NaiveSeries &a, const NaiveSeries &b, bool subtract = false) {
    NaiveSeries r{a.n, std::min(a.order, b.order), {}};
    for (const auto &[e, c] : a.terms) r.accumulate(e, c);
    for (const auto &[e, c] : b.terms) r.accumulate(e, subtract ? -c : c);
    return r;
}

inline NaiveSeries naive_scale(const NaiveSeries &a, const Rational &factor) {
    NaiveSeries r{a.n, a.order, {}};
    for (const auto &[e, c] : a.terms) r.accumulate(e, c * factor);
    return r;
}

// The product, held to the order given by the precision rule of products.
inline NaiveSeries naive_mul(const NaiveSeries &a, const NaiveSeries &b) {
    std::size_t order = std::min({a.order + b.valuation(), b.order + a.valuation(), std::max(a.order, b.order)});
    NaiveSeries r{a.n, order, {}};
    for (const auto &[e1, c1] : a.terms)
        for (const auto &[e2, c2] : b.terms) {
            Exponents e(a.n);
            for (std::size_t i = 0; i < a.n; ++i) e[i] = static_cast<std::uint16_t>(e1[i] + e2[i]);
            r.accumulate(e, c1 * c2);
        }
    return r;
}

// 1/a by the division recurrence, degree by degree (the constant term must be nonzero).
inline NaiveSeries naive_inverse(const NaiveSeries &a) {
    NaiveSeries r{a.n, a.order, {}};
    Rational a0 = a.at(Exponents(a.n, 0));
    for (const Exponents &e : all_exponents(a.n, a.order)) {
        // Visiting in lexicographic order still sees every smaller e - f first: f != 0 makes
        // e - f lexicographically smaller.
        Rational c = degree_of(e) == 0 ? Rational(1) : Rational(0);
        for (const auto &[f, af] : a.terms) {
            if (degree_of(f) == 0) continue;
            bool below = true;
            Exponents g(a.n);
            for (std::size_t i = 0; i < a.n; ++i) {
                if (f[i] > e[i]) below = false;
                else g[i] = static_cast<std::uint16_t>(e[i] - f[i]);
            }
            if (below) c -= af * r.at(g);
        }
        if (!c.is_zero()) r.terms[e] = c / a0;
    }
    return r;
}

inline NaiveSeries naive_one(std::size_t n, std::size_t order) {
    NaiveSeries r{n, order, {}};
    r.terms[Exponents(n, 0)] = Rational(1);
    return r;
}

// a^k by repeated products (k >= 0).
inline NaiveSeries naive_pow(const NaiveSeries &a, unsigned k) {
    NaiveSeries r = naive_one(a.n, a.order);
    for (unsigned i = 0; i < k; ++i) r = naive_truncated(naive_mul(r, a), a.order);
    return r;
}

inline NaiveSeries naive_substitute_powers(const NaiveSeries &a, unsigned k, std::size_t order) {
    NaiveSeries r{a.n, order, {}};
    for (const auto &[e, c] : a.terms) {
        Exponents f(a.n);
        for (std::size_t i = 0; i < a.n; ++i) f[i] = static_cast<std::uint16_t>(e[i] * k);
        r.accumulate(f, c);
    }
    return r;
}

inline std::vector<Variable> test_variables(std::size_t n) {
    std::vector<Variable> variables;
    for (std::size_t i = 0; i < n; ++i) variables.push_back(make_variable("x" + std::to_string(i)));
    return variables;
}

// The packed series with the reference's coefficients: an integer polynomial over the common
// denominator, divided by it.
inline Series to_series(const NaiveSeries &a) {
    Integer denominator(1);
    for (const auto &[e, c] : a.terms) fmpz_lcm(denominator.raw(), denominator.raw(), fmpq_denref(c.raw()));
    IntegerPolynomial polynomial;
    polynomial.variables = test_variables(a.n);
    for (const auto &[e, c] : a.terms) {
        PolynomialTerm term{e, Integer()};
        fmpz_divexact(term.coefficient.raw(), denominator.raw(), fmpq_denref(c.raw()));
        fmpz_mul(term.coefficient.raw(), term.coefficient.raw(), fmpq_numref(c.raw()));
        polynomial.terms.push_back(std::move(term));
    }
    return series_scalar_mul(Series::from_polynomial(polynomial, static_cast<std::uint16_t>(a.order)),
                             Rational(1) / Rational(denominator));
}

// Empty when the packed series holds exactly the reference's coefficients, else a description.
inline std::string difference(const Series &s, const NaiveSeries &a) {
    if (s.variable_count() != a.n) return "variable count " + std::to_string(s.variable_count());
    if (s.order() != a.order) return "order " + std::to_string(s.order()) + ", expected " + std::to_string(a.order);
    for (const Exponents &e : all_exponents(a.n, a.order)) {
        Rational got = s.coefficient(e);
        if (!(got == a.at(e))) {
            std::string at;
            for (std::size_t i = 0; i < e.size(); ++i) at += (i ? "," : "") + std::to_string(e[i]);
            return "coefficient at (" + at + ") is " + got.to_string() + ", expected " + a.at(e).to_string() +
                   "; got " + s.to_string();
        }
    }
    return "";
}

// Random series biased toward the corners: zero series, order 0, constant terms 0, +-1 and
// others, sparse and dense, small and huge integers and rationals with small denominators.
class SeriesGenerator {
public:
    explicit SeriesGenerator(unsigned seed) : random_(seed) {}

    std::size_t uniform(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    // An order suited to n variables, 0 now and then.
    std::size_t order_for(std::size_t n) {
        static const std::size_t max_order[] = {4, 24, 10, 6};
        if (chance(0.12)) return 0;
        return uniform(1, max_order[std::min<std::size_t>(n, 3)]);
    }

    Rational coefficient() {
        Rational value;
        switch (uniform(0, 5)) {
        case 0: value = Rational(1); break;
        case 1: value = Rational(-1); break;
        case 2: value = Rational(static_cast<long>(uniform(0, 20)) - 10); break;
        case 3: value = Rational(static_cast<long>(uniform(0, 20)) - 10, uniform(1, 6)); break;
        case 4: {
            // A large integer: about 2^100 with a random sign.
            fmpz_t big;
            fmpz_init(big);
            fmpz_set_ui(big, uniform(1, 1000000));
            fmpz_mul_2exp(big, big, uniform(60, 100));
            fmpz_add_ui(big, big, uniform(0, 1000));
            if (chance(0.5)) fmpz_neg(big, big);
            fmpz_set(fmpq_numref(value.raw()), big);
            fmpz_one(fmpq_denref(value.raw()));
            fmpz_clear(big);
            break;
        }
        default: value = Rational(static_cast<long>(uniform(1, 3)), uniform(2, 3)); break;
        }
        return value;
    }

    // kind of constant term: 0 zero, 1 one, 2 minus one, 3 any nonzero, 4 random
    NaiveSeries series(std::size_t n, std::size_t order, int constant_kind = -1) {
        NaiveSeries a{n, order, {}};
        if (constant_kind < 0) constant_kind = static_cast<int>(uniform(0, 4));
        if ((constant_kind == 0 || constant_kind == 4) && chance(0.08)) return a;  // the zero series
        double density = std::vector<double>{0.15, 0.5, 1.0}[uniform(0, 2)];
        for (const Exponents &e : all_exponents(n, order)) {
            if (degree_of(e) == 0) continue;
            if (chance(density)) a.accumulate(e, coefficient());
        }
        Rational constant;
        switch (constant_kind) {
        case 0: break;
        case 1: constant = Rational(1); break;
        case 2: constant = Rational(-1); break;
        case 3:
            do constant = coefficient();
            while (constant.is_zero());
            break;
        default: constant = coefficient(); break;
        }
        if (!constant.is_zero()) a.terms[Exponents(n, 0)] = constant;
        return a;
    }

private:
    std::mt19937 random_;
};


// A polynomial over the test variables from (exponents, coefficient) pairs, in the order given.
inline IntegerPolynomial polynomial(std::size_t n, std::vector<std::pair<Exponents, long>> terms) {
    IntegerPolynomial p;
    p.variables = test_variables(n);
    for (auto &[exponents, coefficient] : terms) p.terms.push_back({exponents, Integer(coefficient)});
    return p;
}

// "exponents:coefficient" for every term, in the polynomial's order.
inline std::string terms_text(const IntegerPolynomial &p) {
    std::string text;
    for (const PolynomialTerm &term : p.terms) {
        if (!text.empty()) text += " ";
        for (std::size_t i = 0; i < term.exponents.size(); ++i) text += (i ? "," : "") + std::to_string(term.exponents[i]);
        text += ":" + term.coefficient.to_decimal();
    }
    return text;
}

}  // namespace tarnix::naive
