// The leaves and arithmetic of an Evaluator that computes the system's expressions at one point.
//
// Variables take the point's values; a call C(x^k, ...) takes the current value of C for k = 1
// (an unknown of the system) and the value given for (C, k) for k >= 2 (an input). Two number
// types: double, for a cheap first approach to the solution, and ErrorFloat, for refinement and
// proofs.
//
// Every quotient in a generating function is 1/(1 - A) with A a series of non-negative terms (a
// sequence), and its expression equals the series only where A < 1, that is where the divisor is
// positive. A divisor that fails the leaves' divisor rule throws OutsideDomain: the point lies
// outside the domain of convergence, or the current approximation does.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gf/invocation.h"
#include "math/expr_evaluate.h"
#include "oracle/class_system.h"
#include "oracle/error_float.h"
#include "oracle/polya_values.h"
#include "support/failure.h"

namespace tarnix {

// Thrown by the leaves for a divisor that is not positive.
struct OutsideDomain {
    // Whether the divisor was surely <= 0 (and not merely too wide to prove positive).
    bool surely = false;
};

// What a point supplies: variable values, the values of calls at powers, and the inputs of the
// Polya nodes (by operand: its values at the powers of the point, polya_values.h).
template <class Number>
struct PointInputs {
    std::vector<Number> variables;            // in the system's variable order
    // (class, k >= 2) -> the class's value at point^k; (class, 1) -> the value of a class held as a
    // constant rather than solved for (one that vanishes at the point).
    std::map<PoweredCall, Number> powered;
    std::unordered_map<Expr, PolyaInputs<Number>> polya;
};

namespace detail {

// Lookups shared by both number types.
template <class Number>
class PointLookup {
public:
    PointLookup(const ClassSystem &system, const PointInputs<Number> &inputs, const std::vector<std::size_t> &subset,
                const std::vector<Number> &unknowns)
        : system_(system), inputs_(inputs), unknowns_(unknowns), position_(system.size(), kAbsent) {
        for (std::size_t i = 0; i < subset.size(); ++i) position_[subset[i]] = i;
        for (std::size_t i = 0; i < system.variables().size(); ++i)
            variable_position_.emplace(system.variables()[i].symbol, i);
    }

    const Number &variable(Symbol v) const {
        auto found = variable_position_.find(v);
        if (found == variable_position_.end()) abort_missing_value();
        return inputs_.variables[found->second];
    }

    const PolyaInputs<Number> &polya_inputs(const Expr &operand) const {
        auto found = inputs_.polya.find(operand);
        if (found == inputs_.polya.end()) abort_missing_value();
        return found->second;
    }

    const Number &call(Symbol f, const std::vector<Expr> &args) const {
        std::uint16_t exponent = invocation_of_call(f, args).exponent;
        std::size_t index = system_.index_of(f);
        if (index == system_.size()) abort_with("no entry found for key");
        if (exponent == 1 && position_[index] != kAbsent) return unknowns_[position_[index]];
        // A call at a power, or a class outside the unknowns given as a constant.
        auto found = inputs_.powered.find(PoweredCall{index, exponent});
        if (found == inputs_.powered.end()) abort_missing_value();
        return found->second;
    }

private:
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
    const ClassSystem &system_;
    const PointInputs<Number> &inputs_;
    const std::vector<Number> &unknowns_;
    std::vector<std::size_t> position_;
    std::unordered_map<Symbol, std::size_t> variable_position_;
};

}  // namespace detail

// The arithmetic of Polya values in doubles (polya_values.h); a cycle whose operand reaches 1
// lies outside the domain.
struct DoublePolyaOps {
    double zero() const { return 0.0; }
    double one() const { return 1.0; }
    double rational(const Rational &c) const { return fmpq_get_d(c.raw()); }
    double exp(double x) const { return std::exp(x); }
    double expm1(double x) const { return std::expm1(x); }
    double log_of_inverse_complement(double a) const {
        if (!(a < 1)) throw OutsideDomain{};
        return -std::log1p(-a);
    }
    double inverse_complement(double a) const {
        if (!(a < 1)) throw OutsideDomain{};
        return 1.0 / (1.0 - a);
    }
};

class DoublePointLeaves {
public:
    DoublePointLeaves(const ClassSystem &system, const PointInputs<double> &inputs,
                      const std::vector<std::size_t> &subset, const std::vector<double> &unknowns)
        : lookup_(system, inputs, subset, unknowns) {}

    double constant(const Rational &c) const { return fmpq_get_d(c.raw()); }
    double variable(Symbol v) const { return lookup_.variable(v); }
    double call(Symbol f, const std::vector<Expr> &args) const { return lookup_.call(f, args); }
    double add(double a, double b) const { return a + b; }
    double subtract(double a, double b) const { return a - b; }
    double multiply(double a, double b) const { return a * b; }
    double scale(const Rational &c, double x) const { return constant(c) * x; }
    double divide(double a, double b) const { return a * invert(b); }
    double invert(double x) const {
        if (!(x > 0) || std::isinf(x)) throw OutsideDomain{};
        return 1.0 / x;
    }
    double polya(const Expr &node, double operand) const {
        double value =
            polya_value(node.polya_form(), operand, lookup_.polya_inputs(node.operands().front()), DoublePolyaOps{});
        if (!std::isfinite(value)) throw OutsideDomain{};
        return value;
    }
    double function(ElementaryFunction f, double x) const {
        const double value = elementary_value(f, x, DoublePolyaOps{});
        if (!std::isfinite(value)) throw OutsideDomain{};
        return value;
    }

private:
    detail::PointLookup<double> lookup_;
};

// What a divisor must be for the evaluation to go on.
enum class DivisorRule {
    ProvenPositive,    // a ball of positive numbers only (proofs)
    PositiveMidpoint,  // a positive midpoint (approaching the solution)
    NotSurelyNegative, // anything but a ball of numbers <= 0 (showing a point outside the domain)
};

class BallPointLeaves {
public:
    BallPointLeaves(const ClassSystem &system, const PointInputs<ErrorFloat> &inputs,
                    const std::vector<std::size_t> &subset, const std::vector<ErrorFloat> &unknowns, long precision,
                    DivisorRule rule)
        : lookup_(system, inputs, subset, unknowns), precision_(precision), rule_(rule) {}

    ErrorFloat constant(const Rational &c) const { return ErrorFloat::of_rational(c, precision_); }
    ErrorFloat variable(Symbol v) const { return lookup_.variable(v).with_precision(precision_); }
    ErrorFloat call(Symbol f, const std::vector<Expr> &args) const {
        return lookup_.call(f, args).with_precision(precision_);
    }
    ErrorFloat add(const ErrorFloat &a, const ErrorFloat &b) const { return a + b; }
    ErrorFloat subtract(const ErrorFloat &a, const ErrorFloat &b) const { return a - b; }
    ErrorFloat multiply(const ErrorFloat &a, const ErrorFloat &b) const { return a * b; }
    ErrorFloat scale(const Rational &c, const ErrorFloat &x) const { return tarnix::scale(c, x); }
    ErrorFloat divide(const ErrorFloat &a, const ErrorFloat &b) const {
        check_divisor(b);
        return a / b;
    }
    ErrorFloat invert(const ErrorFloat &x) const {
        check_divisor(x);
        return inverse(x);
    }
    ErrorFloat power(const ErrorFloat &x, unsigned long exponent) const { return pow(x, exponent); }
    ErrorFloat polya(const Expr &node, const ErrorFloat &operand) const {
        return polya_value(node.polya_form(), operand.with_precision(precision_),
                           lookup_.polya_inputs(node.operands().front()), Ops{*this});
    }
    // (A logarithm's argument is checked as a divisor; an exponential too large for its ball is an
    // infinite ball, which no value accepts.)
    ErrorFloat function(ElementaryFunction f, const ErrorFloat &x) const {
        return elementary_value(f, x.with_precision(precision_), Ops{*this});
    }

private:
    // The arithmetic of Polya values and functions (polya_values.h), at the working precision,
    // under the leaves' divisor rule.
    struct Ops {
        const BallPointLeaves &leaves;
        ErrorFloat zero() const { return ErrorFloat(leaves.precision_); }
        ErrorFloat one() const { return ErrorFloat::of_integer(1, leaves.precision_); }
        ErrorFloat rational(const Rational &c) const { return ErrorFloat::of_rational(c, leaves.precision_); }
        ErrorFloat exp(const ErrorFloat &x) const { return tarnix::exp(x); }
        ErrorFloat expm1(const ErrorFloat &x) const { return tarnix::expm1(x); }
        ErrorFloat log_of_inverse_complement(const ErrorFloat &a) const {
            ErrorFloat complement = one() - a;
            leaves.check_divisor(complement);
            return -tarnix::log(complement);
        }
        ErrorFloat inverse_complement(const ErrorFloat &a) const {
            ErrorFloat complement = one() - a;
            leaves.check_divisor(complement);
            return inverse(complement);
        }
    };

    void check_divisor(const ErrorFloat &x) const {
        bool passes = false;
        switch (rule_) {
        case DivisorRule::ProvenPositive: passes = x.is_positive() && x.is_finite(); break;
        case DivisorRule::PositiveMidpoint: passes = x.midpoint_sign() > 0 && x.is_finite(); break;
        case DivisorRule::NotSurelyNegative: passes = !arb_is_nonpositive(x.raw()); break;
        }
        if (!passes) throw OutsideDomain{arb_is_nonpositive(x.raw()) != 0};
    }

    detail::PointLookup<ErrorFloat> lookup_;
    long precision_;
    DivisorRule rule_;
};

}  // namespace tarnix
