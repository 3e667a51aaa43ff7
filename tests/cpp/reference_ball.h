// Ball arithmetic for the reference values of the tests: an owning arb ball and an owning exact
// point, the loop that raises the working precision until a result is accurate enough, and the
// refinement of a bracket on which a function changes sign.
//
// Everything here is plain Arb: the references must not share code with the oracle they check.
#pragma once

#include "math/arb.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarnix::reference {

// One arb ball [midpoint +/- radius], owned: init in the constructors, clear in the destructor,
// moves swap. A default Ball is the exact 0.
class Ball {
public:
    Ball() { arb_init(value_); }
    Ball(const Ball &other) {
        arb_init(value_);
        arb_set(value_, other.value_);
    }
    Ball(Ball &&other) noexcept {
        arb_init(value_);
        arb_swap(value_, other.value_);
    }
    Ball &operator=(const Ball &other) {
        arb_set(value_, other.value_);
        return *this;
    }
    Ball &operator=(Ball &&other) noexcept {
        arb_swap(value_, other.value_);
        return *this;
    }
    ~Ball() { arb_clear(value_); }

    // The double itself, radius 0 (every double is exact in arb).
    static Ball exact(double value) {
        Ball ball;
        arb_set_d(ball.value_, value);
        return ball;
    }

    arb_ptr raw() { return value_; }
    arb_srcptr raw() const { return value_; }

    // "[mid +/- rad]" with `digits` significant decimal digits, for failure messages.
    std::string to_string(slong digits = 25) const {
        char *text = arb_get_str(value_, digits, 0);
        std::string result(text);
        flint_free(text);
        return result;
    }

private:
    arb_t value_;
};

inline std::ostream &operator<<(std::ostream &out, const Ball &ball) { return out << ball.to_string(); }

// One exact binary floating-point number (arf), owned like Ball. A default Point is 0.
class Point {
public:
    Point() { arf_init(value_); }
    Point(const Point &other) {
        arf_init(value_);
        arf_set(value_, other.value_);
    }
    Point(Point &&other) noexcept {
        arf_init(value_);
        arf_swap(value_, other.value_);
    }
    Point &operator=(const Point &other) {
        arf_set(value_, other.value_);
        return *this;
    }
    Point &operator=(Point &&other) noexcept {
        arf_swap(value_, other.value_);
        return *this;
    }
    ~Point() { arf_clear(value_); }

    // The dyadic number numerator * 2^exponent, exactly.
    static Point dyadic(slong numerator, slong exponent) {
        Point point;
        arf_set_si_2exp_si(point.value_, numerator, exponent);
        return point;
    }

    arf_ptr raw() { return value_; }
    arf_srcptr raw() const { return value_; }

private:
    arf_t value_;
};

// The largest precision a reference accepts: far above any test's needs, low enough that a typo
// cannot ask for gigabytes.
inline constexpr slong kMaxReferencePrecision = 1L << 20;

// 1 or -1 when the ball lies strictly on that side of 0; 0 when it contains 0 or is not finite.
inline int certified_sign(arb_srcptr value) {
    if (arb_is_positive(value)) return 1;
    if (arb_is_negative(value)) return -1;
    return 0;
}

namespace detail {

// Runs compute(working_precision) with precision + 32, + 64, + 128, ... guard bits until the
// ball it returns has a relative accuracy of at least `precision` bits (an exact 0 always
// qualifies), and returns that ball. A computation that cannot decide something at a working
// precision returns an indeterminate or wide ball and is simply run again with more bits; one
// that finds its input outside the domain throws std::domain_error, which passes through.
// Throws std::invalid_argument for a precision outside [2, kMaxReferencePrecision] and
// std::runtime_error when 4 * precision + 1024 guard bits still do not suffice (an input so close
// to a singularity that the answer is ill-conditioned beyond reason).
template <class Compute>
Ball with_accuracy(slong precision, Compute &&compute) {
    if (precision < 2 || precision > kMaxReferencePrecision)
        throw std::invalid_argument("reference precision must be between 2 and " +
                                    std::to_string(kMaxReferencePrecision) + " bits, got " +
                                    std::to_string(precision));
    for (slong guard = 32; guard <= 4 * precision + 1024; guard *= 2) {
        Ball result = compute(precision + guard);
        if (arb_rel_accuracy_bits(result.raw()) >= precision) return result;
    }
    throw std::runtime_error("reference value could not be computed to " + std::to_string(precision) + " bits");
}

// |hi - lo| <= 2^-relative_bits * max(|lo|, |hi|).
inline bool bracket_is_narrow(const Point &lo, const Point &hi, slong relative_bits) {
    Point width;
    arf_sub(width.raw(), hi.raw(), lo.raw(), ARF_PREC_EXACT, ARF_RND_DOWN);
    Point scale;
    arf_set(scale.raw(), arf_cmpabs(lo.raw(), hi.raw()) >= 0 ? lo.raw() : hi.raw());
    if (arf_is_zero(scale.raw())) return true;
    return arf_cmpabs_2exp_si(width.raw(), arf_abs_bound_lt_2exp_si(scale.raw()) - relative_bits) <= 0;
}

}  // namespace detail

// Shrinks a bracket of a sign change and returns it as a ball.
//
// value_at(point, out) must set the arb ball `out` to an enclosure of f(point) at an exact point
// of [lo, hi], where f is continuous with exactly one zero. The signs at lo and hi are evaluated
// first; unless they are certified and opposite the result is an indeterminate ball. Afterwards a
// point becomes an end of the bracket only where the sign of value_at is certified, so the
// returned ball [lo, hi] contains the zero whatever points were tried. Those points only steer
// (Brent's scheme without its inverse quadratic step): the secant through the two newest points,
// a bisection whenever that step is not half the one before last or leaves the bracket, and a
// step of at least half the tolerance, which carries the newest point across the zero once it is
// that close. Stops when hi - lo <= 2^-relative_bits * max(|lo|, |hi|), or when the signs near the
// zero can no longer be decided at working_precision: then the ball is the bracket around the
// undecided stretch (with_accuracy runs the computation again with more bits).
template <class Evaluate>
Ball refine_sign_change(Point lo, Point hi, slong relative_bits, slong working_precision, Evaluate &&value_at) {
    const slong prec = working_precision;
    Ball value, result;
    Point g_lo, g_hi;  // midpoints of the values at the ends: they steer, they prove nothing
    value_at(lo.raw(), value.raw());
    const int sign_lo = certified_sign(value.raw());
    arf_set(g_lo.raw(), arb_midref(value.raw()));
    value_at(hi.raw(), value.raw());
    const int sign_hi = certified_sign(value.raw());
    arf_set(g_hi.raw(), arb_midref(value.raw()));
    if (sign_lo == 0 || sign_hi != -sign_lo || arf_cmp(lo.raw(), hi.raw()) >= 0) {
        arb_indeterminate(result.raw());
        return result;
    }

    // The newest point b (always an end) and the point before it.
    const bool start_at_hi = arf_cmpabs(g_hi.raw(), g_lo.raw()) <= 0;
    Point b = start_at_hi ? hi : lo, g_b = start_at_hi ? g_hi : g_lo;
    Point previous = start_at_hi ? lo : hi, g_previous = start_at_hi ? g_lo : g_hi;
    auto record = [&](const Point &point, int sign, const Ball &value_there) {
        (sign == sign_lo ? lo : hi) = point;
        previous = b;
        g_previous = g_b;
        b = point;
        arf_set(g_b.raw(), arb_midref(value_there.raw()));
    };
    auto difference = [](const Point &x, const Point &y) {
        Point d;
        arf_sub(d.raw(), x.raw(), y.raw(), ARF_PREC_EXACT, ARF_RND_DOWN);
        return d;
    };
    auto inside = [&](const Point &x) {
        return arf_is_finite(x.raw()) && arf_cmp(lo.raw(), x.raw()) < 0 && arf_cmp(x.raw(), hi.raw()) < 0;
    };

    Point last_step = difference(hi, lo), step_before_last = last_step;
    const slong max_steps = 4 * (relative_bits + 64) + 256;
    Ball numerator, denominator, secant;
    for (slong step = 0; step < max_steps && !detail::bracket_is_narrow(lo, hi, relative_bits); ++step) {
        Point scale;
        arf_set(scale.raw(), arf_cmpabs(lo.raw(), hi.raw()) >= 0 ? lo.raw() : hi.raw());
        const slong tolerance_exponent = arf_abs_bound_lt_2exp_si(scale.raw()) - relative_bits;

        // Secant: c = b - g_b (b - previous) / (g_b - g_previous).
        Point c, s;
        bool interpolated = false;
        if (!arf_equal(g_b.raw(), g_previous.raw())) {
            arb_set_arf(numerator.raw(), difference(b, previous).raw());
            arb_mul_arf(numerator.raw(), numerator.raw(), g_b.raw(), prec);
            arb_set_arf(denominator.raw(), difference(g_b, g_previous).raw());
            arb_div(secant.raw(), numerator.raw(), denominator.raw(), prec);
            arb_neg(secant.raw(), secant.raw());
            arb_add_arf(secant.raw(), secant.raw(), b.raw(), prec);
            arf_set(c.raw(), arb_midref(secant.raw()));
            s = difference(c, b);
            Point half = step_before_last;
            arf_mul_2exp_si(half.raw(), half.raw(), -1);
            interpolated = inside(c) && arf_cmpabs(s.raw(), half.raw()) < 0;
        }
        if (interpolated) {
            step_before_last = last_step;
            last_step = s;
        } else {
            arf_add(c.raw(), lo.raw(), hi.raw(), ARF_PREC_EXACT, ARF_RND_DOWN);
            arf_mul_2exp_si(c.raw(), c.raw(), -1);
            last_step = step_before_last = difference(c, b);
        }
        // A step of at least half the tolerance, toward the far end.
        if (arf_cmpabs_2exp_si(difference(c, b).raw(), tolerance_exponent - 1) < 0) {
            arf_set_si_2exp_si(c.raw(), arf_equal(b.raw(), lo.raw()) ? 1 : -1, tolerance_exponent - 1);
            arf_add(c.raw(), c.raw(), b.raw(), ARF_PREC_EXACT, ARF_RND_DOWN);
            if (!inside(c)) {
                arf_add(c.raw(), lo.raw(), hi.raw(), ARF_PREC_EXACT, ARF_RND_DOWN);
                arf_mul_2exp_si(c.raw(), c.raw(), -1);
            }
        }

        value_at(c.raw(), value.raw());
        const int sign_c = certified_sign(value.raw());
        if (sign_c != 0) {
            record(c, sign_c, value);
            continue;
        }
        // The sign at c cannot be told at this precision, so the zero is near c: bracket the
        // undecided stretch by stepping outward from c, a quarter tolerance first, 4 times
        // farther each time, until a sign is certified or the step leaves the bracket (whose end
        // is then at least as close). That is as narrow as this precision allows.
        for (int side : {-1, 1}) {
            for (slong exponent = tolerance_exponent - 2;; exponent += 2) {
                Point probe;
                arf_set_si_2exp_si(probe.raw(), side, exponent);
                arf_add(probe.raw(), probe.raw(), c.raw(), ARF_PREC_EXACT, ARF_RND_DOWN);
                if (!inside(probe)) break;
                value_at(probe.raw(), value.raw());
                const int sign_probe = certified_sign(value.raw());
                if (sign_probe == 0) continue;
                record(probe, sign_probe, value);
                break;
            }
        }
        break;
    }
    arb_set_interval_arf(result.raw(), lo.raw(), hi.raw(), prec);
    return result;
}

}  // namespace tarnix::reference
