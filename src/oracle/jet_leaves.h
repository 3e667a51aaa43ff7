// Leaves of an Evaluator over jets: numbers with their first and second derivatives along
// θ = log x_v for the marked variables v (moved together). One evaluation of G over jets gives
// the rests from which the values pointed once and twice follow (see pointed_values.cpp).
//
// Two number types, through their arithmetic: balls (proven) and doubles (estimates for searches
// that prove their answer afterwards).
#pragma once

#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gf/invocation.h"
#include "math/expr_evaluate.h"
#include "math/integer.h"
#include "oracle/class_system.h"
#include "oracle/error_float.h"
#include "oracle/point_leaves.h"
#include "oracle/polya_values.h"
#include "support/failure.h"

namespace tarnix {

// A number with its first and second derivatives along θ.
template <class Number>
struct Jet {
    Number value;
    Number first;
    Number second;
};

template <class Number>
Jet<Number> operator+(const Jet<Number> &a, const Jet<Number> &b) {
    return {a.value + b.value, a.first + b.first, a.second + b.second};
}
template <class Number>
Jet<Number> operator-(const Jet<Number> &a, const Jet<Number> &b) {
    return {a.value - b.value, a.first - b.first, a.second - b.second};
}
template <class Number>
Jet<Number> operator*(const Jet<Number> &a, const Jet<Number> &b) {
    Number cross = a.first * b.first;
    return {a.value * b.value, a.first * b.value + a.value * b.first, a.second * b.value + cross + cross + a.value * b.second};
}

// Constants and inverses at a precision.
struct BallArithmetic {
    long precision;
    ErrorFloat zero() const { return ErrorFloat(precision); }
    ErrorFloat of_rational(const Rational &c) const { return ErrorFloat::of_rational(c, precision); }
    ErrorFloat scale(const Rational &c, const ErrorFloat &x) const { return tarnix::scale(c, x); }
    ErrorFloat inverse(const ErrorFloat &x) const { return tarnix::inverse(x); }
};

struct DoubleArithmetic {
    double zero() const { return 0.0; }
    double of_rational(const Rational &c) const { return fmpq_get_d(c.raw()); }
    double scale(const Rational &c, double x) const { return of_rational(c) * x; }
    // Divisors of sequences are positive inside the domain.
    double inverse(double x) const {
        if (!(x > 0) || std::isinf(x)) throw OutsideDomain{};
        return 1.0 / x;
    }
};

template <class Number, class Arithmetic>
class JetLeaves {
public:
    using Value = Jet<Number>;

    // `values` and `firsts` by class index (a class without first derivative has 0); `powered`:
    // the jets of the calls at powers. `marked`: the variables moved together along θ (the
    // derivative is D = sum of x_v ∂/∂x_v over them), by position in the system's order.
    // `polya`: the jets of the Polya nodes' inputs by operand (none: a Polya node aborts);
    // `seconds`, when given, the classes' second derivatives (otherwise 0: the rests of the class
    // equations leave them out).
    JetLeaves(const ClassSystem &system, const std::vector<Number> &point, std::vector<bool> marked,
              const std::vector<std::optional<Number>> &values, const std::vector<std::optional<Number>> &firsts,
              const std::map<PoweredCall, Value> &powered, Arithmetic arithmetic,
              const std::unordered_map<Expr, PolyaInputs<Value>> *polya = nullptr,
              const std::vector<std::optional<Number>> *seconds = nullptr)
        : system_(system), point_(point), marked_(std::move(marked)), values_(values), firsts_(firsts),
          powered_(powered), arithmetic_(arithmetic), polya_(polya), seconds_(seconds) {
        for (std::size_t i = 0; i < system.variables().size(); ++i) positions_.emplace(system.variables()[i].symbol, i);
        marked_.resize(system.variables().size(), false);
    }
    // One marked variable.
    JetLeaves(const ClassSystem &system, const std::vector<Number> &point, std::size_t marked,
              const std::vector<std::optional<Number>> &values, const std::vector<std::optional<Number>> &firsts,
              const std::map<PoweredCall, Value> &powered, Arithmetic arithmetic,
              const std::unordered_map<Expr, PolyaInputs<Value>> *polya = nullptr,
              const std::vector<std::optional<Number>> *seconds = nullptr)
        : JetLeaves(system, point, only(system, marked), values, firsts, powered, arithmetic, polya, seconds) {}

    Value constant(const Rational &c) const { return {arithmetic_.of_rational(c), zero(), zero()}; }
    Value variable(Symbol v) const {
        auto found = positions_.find(v);
        if (found == positions_.end()) abort_missing_value();
        const Number &x = point_[found->second];
        if (!marked_[found->second]) return {x, zero(), zero()};
        return {x, x, x};  // D x = x, D^2 x = x
    }
    Value call(Symbol f, const std::vector<Expr> &args) const {
        std::uint16_t exponent = invocation_of_call(f, args).exponent;
        std::size_t index = system_.index_of(f);
        if (index == system_.size()) abort_with("no entry found for key");
        if (exponent == 1) {
            if (!values_[index]) abort_missing_value();
            const bool second = seconds_ && (*seconds_)[index];
            return {*values_[index], firsts_[index] ? *firsts_[index] : zero(), second ? *(*seconds_)[index] : zero()};
        }
        auto found = powered_.find(PoweredCall{index, exponent});
        if (found == powered_.end()) abort_missing_value();
        return found->second;
    }
    Value add(const Value &a, const Value &b) const { return {a.value + b.value, a.first + b.first, a.second + b.second}; }
    Value subtract(const Value &a, const Value &b) const {
        return {a.value - b.value, a.first - b.first, a.second - b.second};
    }
    Value multiply(const Value &a, const Value &b) const {
        Number cross = a.first * b.first;
        return {a.value * b.value, a.first * b.value + a.value * b.first,
                a.second * b.value + cross + cross + a.value * b.second};
    }
    Value invert(const Value &x) const {
        // r = 1/a: r' = -a' r^2, r'' = r^2 (2 a'^2 r - a'').
        Number r = arithmetic_.inverse(x.value), r2 = r * r;
        Number twice_square = x.first * x.first * r;
        twice_square = twice_square + twice_square;
        return {r, -(x.first * r2), r2 * (twice_square - x.second)};
    }
    Value divide(const Value &a, const Value &b) const { return multiply(a, invert(b)); }
    Value scale(const Rational &c, const Value &x) const {
        return {arithmetic_.scale(c, x.value), arithmetic_.scale(c, x.first), arithmetic_.scale(c, x.second)};
    }
    // The node's value as a function of its operand's jet and its inputs' jets: the chain rule
    // through the same formulas as the values (polya_values.h).
    Value polya(const Expr &node, const Value &operand) const {
        if (!polya_) abort_missing_value();
        auto found = polya_->find(node.operands().front());
        if (found == polya_->end()) abort_missing_value();
        return polya_value(node.polya_form(), operand, found->second, Ops{*this});
    }
    Value function(ElementaryFunction f, const Value &x) const { return elementary_value(f, x, Ops{*this}); }

private:
    // The arithmetic of Polya values and functions over jets (polya_values.h): the chain rule
    // through the same formulas as the values.
    struct Ops {
        const JetLeaves &leaves;
        Value zero() const { return leaves.constant(Rational(0)); }
        Value one() const { return leaves.constant(Rational(1)); }
        Value rational(const Rational &c) const { return leaves.constant(c); }
        Value exp(const Value &x) const {
            using std::exp;
            Number e = exp(x.value);
            return {e, e * x.first, e * (x.second + x.first * x.first)};
        }
        Value expm1(const Value &x) const {
            using std::exp;
            using std::expm1;
            Number e = exp(x.value);
            return {expm1(x.value), e * x.first, e * (x.second + x.first * x.first)};
        }
        // L = log(1/(1 - a)): L' = a' r, L'' = a'' r + a'^2 r^2 with r = 1/(1 - a).
        Value log_of_inverse_complement(const Value &a) const {
            using std::log;
            Number complement = leaves.arithmetic_.of_rational(Rational(1)) - a.value;
            Number r = leaves.arithmetic_.inverse(complement);
            return {-log(complement), a.first * r, a.second * r + a.first * a.first * r * r};
        }
        // r = 1/(1 - a): r' = a' r^2, r'' = a'' r^2 + 2 a'^2 r^3.
        Value inverse_complement(const Value &a) const {
            Number complement = leaves.arithmetic_.of_rational(Rational(1)) - a.value;
            Number r = leaves.arithmetic_.inverse(complement), r2 = r * r;
            Number slope = a.first * a.first * r2 * r;
            return {r, a.first * r2, a.second * r2 + slope + slope};
        }
    };

    Number zero() const { return arithmetic_.zero(); }
    static std::vector<bool> only(const ClassSystem &system, std::size_t marked) {
        std::vector<bool> result(system.variables().size(), false);
        if (marked < result.size()) result[marked] = true;
        return result;
    }

    const ClassSystem &system_;
    const std::vector<Number> &point_;
    std::vector<bool> marked_;
    const std::vector<std::optional<Number>> &values_;
    const std::vector<std::optional<Number>> &firsts_;
    const std::map<PoweredCall, Value> &powered_;
    Arithmetic arithmetic_;
    const std::unordered_map<Expr, PolyaInputs<Value>> *polya_;
    const std::vector<std::optional<Number>> *seconds_;
    std::unordered_map<Symbol, std::size_t> positions_;
};

}  // namespace tarnix
