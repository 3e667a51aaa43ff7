// Evaluation of expressions over any number type.
//
// An Evaluator computes the value of expressions over a caller-chosen Number type (truncated
// power series, interval floats, dual numbers in tests). All arithmetic goes through hook
// functions of a Leaves object, so each number type keeps its own rules (a series divides by a
// truncated inverse, an interval widens its error).
//
// Leaves must provide:
//   Number constant(const Rational &c)                      the value of a rational constant
//   Number variable(Symbol v)                               the value of a variable
//   Number call(Symbol f, const std::vector<Expr> &args)    the value of the call f(args)
//   Number add(A a, const Number &b)                        a + b
//   Number multiply(A a, const Number &b)                   a · b
//   Number divide(A a, const Number &b)                     a / b
// Leaves that evaluate Polya nodes provide
//   Number polya(const Expr &node, const Number &operand)   the node's value, given its operand's
//                                                            value at the point (the leaves may
//                                                            need the operand's expression too,
//                                                            for its values at powers)
// (without it a Polya node aborts as not implemented); leaves that evaluate Function nodes provide
//   Number function(ElementaryFunction f, const Number &x)   f(x) (without it a Function node
//                                                            aborts as not implemented)
// and may provide (otherwise they are
// composed from the required hooks as shown):
//   Number subtract(A a, const Number &b)     a - b          used for terms with coefficient -1;
//                                                            without it such terms are scaled
//   Number scale(const Rational &c, A x)      c · x          multiply(constant(c), x)
//   Number invert(A x)                        1 / x          divide(constant(1), x)
//   Number power(A x, unsigned long e)        x^e, e >= 2    square-and-multiply with multiply
// where A is const Number & or Number: the evaluator passes an rvalue whenever the operand is a
// temporary of its own, so a hook taking Number by value may reuse its storage.
//
// How an expression is computed: a sum adds its terms left to right (the constant first); a
// product multiplies its factors with positive exponents, multiplies those with negative
// exponents into a denominator, divides once, and scales by the coefficient last; a power calls
// power() and, for a negative exponent, invert(). Calls are handed to Leaves::call whole.
// Leaves that declare kShareInverses (see below) get negative powers as powers of one kept
// inverse per base instead.
//
// Memoisation: within one pass (the life of the Evaluator, or until clear()) the value of every
// call, every node shared by more than one handle (see Expr::is_shared) and every expression
// given to evaluate() is kept, keyed structurally, so a subexpression met again (as the same
// node, or as an equal one that was kept) is computed once. Values of unshared intermediate nodes
// are released as soon as their parent has used them.
#pragma once

#include <concepts>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "math/expr.h"
#include "support/failure.h"

namespace tarnix {

template <class Number, class Leaves>
class Evaluator {
public:
    explicit Evaluator(Leaves &leaves) : leaves_(leaves) {}

    // The value of expr; the reference stays valid until clear() or the end of the Evaluator (or,
    // for a value the leaves hold, as long as they hold it).
    const Number &evaluate(const Expr &expr) {
        if (const Number *held = held_call(expr)) return *held;
        if (auto found = memo_.find(expr); found != memo_.end()) return found->second;
        return memo_.emplace(expr, compute(expr)).first->second;
    }

    // The value of expr, handed over: expr itself is not kept for later evaluations (its
    // subexpressions are, as always), so a caller that consumes the value holds no second copy.
    Number evaluated(const Expr &expr) {
        if (const Number *held = held_call(expr)) return *held;
        if (auto found = memo_.find(expr); found != memo_.end()) return found->second;
        return compute(expr);
    }

    // Starts a new pass: forgets every kept value (for new leaf values).
    void clear() { memo_.clear(); }

private:
    // A value that is either kept in the memo (referenced) or a temporary (owned).
    class Held {
    public:
        static Held ref(const Number &n) { return Held(&n); }
        static Held own(Number n) { return Held(std::move(n)); }
        const Number &get() const { return owned_ ? *owned_ : *ref_; }
        // Hands the value to an operation: moved when owned, by const reference when kept.
        template <class Op>
        Number pass(Op &&op) && {
            if (owned_) return op(std::move(*owned_));
            return op(*ref_);
        }

    private:
        explicit Held(const Number *n) : ref_(n) {}
        explicit Held(Number n) : owned_(std::move(n)) {}
        const Number *ref_ = nullptr;
        std::optional<Number> owned_;
    };

    Held value(const Expr &e) {
        if (const Number *held = held_call(e)) return Held::ref(*held);
        if (auto found = memo_.find(e); found != memo_.end()) return Held::ref(found->second);
        if (e.kind() == ExprKind::Call || e.is_shared())
            return Held::ref(memo_.emplace(e, compute(e)).first->second);
        return Held::own(compute(e));
    }

    Number compute(const Expr &e) {
        switch (e.kind()) {
        case ExprKind::Number: return leaves_.constant(e.number());
        case ExprKind::Variable: return leaves_.variable(e.symbol());
        case ExprKind::Call: return leaves_.call(e.symbol(), e.operands());
        case ExprKind::Sum: return compute_sum(e);
        case ExprKind::Product: return std::move(product_value(e, true)).pass(identity());
        case ExprKind::Polya:
            if constexpr (requires(Leaves &l, const Expr &node, const Number &n) { l.polya(node, n); }) {
                if constexpr (kKeepsPolya) {
                    if (auto kept = leaves_.kept_polya(e)) return std::move(*kept);
                }
                Held operand = value(e.operands().front());
                Number result = leaves_.polya(e, operand.get());
                if constexpr (kKeepsPolya) leaves_.keep_polya(e, result);
                return result;
            } else {
                abort_not_implemented("Polya operators in this evaluation");
            }
        case ExprKind::Function:
            if constexpr (requires(Leaves &l, const Number &n) { l.function(ElementaryFunction::Exp, n); }) {
                if constexpr (kKeepsPolya) {
                    if (auto kept = leaves_.kept_polya(e)) return std::move(*kept);
                }
                Held operand = value(e.operands().front());
                Number result = leaves_.function(e.function(), operand.get());
                if constexpr (kKeepsPolya) leaves_.keep_polya(e, result);
                return result;
            } else {
                abort_not_implemented("elementary functions in this evaluation");
            }
        case ExprKind::Power: {
            long exponent = e.exponent();
            if constexpr (kShareInverses) {
                if (exponent < 0) return std::move(inverse_power_value(e.base(), -exponent)).pass(identity());
            }
            Held raised = power_value(e.base(), exponent < 0 ? -exponent : exponent);
            if (exponent > 0) return std::move(raised).pass(identity());
            return std::move(raised).pass([&](auto &&x) { return invert(std::forward<decltype(x)>(x)); });
        }
        }
        return leaves_.constant(Rational(0));
    }

    // The leaves' own value of a call, where they hold one that serves as it is.
    const Number *held_call(const Expr &e) const {
        if constexpr (kHoldsCalls) {
            if (e.kind() == ExprKind::Call) return leaves_.held_call(e.symbol(), e.operands());
        }
        return nullptr;
    }

    static auto identity() {
        return [](auto &&x) { return Number(std::forward<decltype(x)>(x)); };
    }

    Number compute_sum(const Expr &e) {
        std::optional<Held> total;
        for (const auto &term : e.operands()) {
            if constexpr (kHasSubtract) {
                if (total && term.kind() == ExprKind::Product && is_minus_one(term.number()) &&
                    !term.is_shared() && !memo_.count(term)) {
                    Held rest = product_value(term, false);
                    total = Held::own(std::move(*total).pass([&](auto &&a) {
                        return leaves_.subtract(std::forward<decltype(a)>(a), rest.get());
                    }));
                    continue;
                }
            }
            Held v = value(term);
            if (!total) {
                total.emplace(std::move(v));
            } else {
                total = Held::own(std::move(*total).pass(
                    [&](auto &&a) { return leaves_.add(std::forward<decltype(a)>(a), v.get()); }));
            }
        }
        return std::move(*total).pass(identity());
    }

    // The product of the factors, divided once by the product of the factors with negative
    // exponents, then scaled by the coefficient (when asked for).
    Held product_value(const Expr &e, bool with_coefficient) {
        std::optional<Held> numerator, denominator;
        for (const auto &factor : e.operands()) {
            long exponent = factor.exponent();
            if constexpr (kShareInverses) {
                if (exponent < 0) {
                    // Multiplied in as a power of the base's kept inverse.
                    Held v = inverse_power_value(factor.base(), -exponent);
                    if (!numerator) {
                        numerator.emplace(std::move(v));
                    } else {
                        numerator = Held::own(std::move(*numerator).pass(
                            [&](auto &&a) { return leaves_.multiply(std::forward<decltype(a)>(a), v.get()); }));
                    }
                    continue;
                }
            }
            Held v = exponent > 0 ? value(factor) : power_value(factor.base(), -exponent);
            std::optional<Held> &into = exponent > 0 ? numerator : denominator;
            if (!into) {
                into.emplace(std::move(v));
            } else {
                into = Held::own(std::move(*into).pass(
                    [&](auto &&a) { return leaves_.multiply(std::forward<decltype(a)>(a), v.get()); }));
            }
        }
        std::optional<Held> result;
        if (!denominator) {
            result = std::move(numerator);
        } else if (numerator) {
            result = Held::own(std::move(*numerator).pass([&](auto &&a) {
                return leaves_.divide(std::forward<decltype(a)>(a), denominator->get());
            }));
        } else {
            result = Held::own(std::move(*denominator).pass(
                [&](auto &&x) { return invert(std::forward<decltype(x)>(x)); }));
        }
        const Rational &coefficient = e.number();
        if (!with_coefficient || coefficient.is_one()) return std::move(*result);
        return Held::own(std::move(*result).pass(
            [&](auto &&x) { return scale(coefficient, std::forward<decltype(x)>(x)); }));
    }

    // base^-exponent for exponent >= 1, as a power of the inverse of base, which is kept for the
    // rest of the pass (under the key base^-1) so that every negative power of one base shares it.
    Held inverse_power_value(const Expr &base, long exponent) {
        Expr key = pow(base, -1);
        auto found = memo_.find(key);
        if (found == memo_.end()) {
            std::optional<Number> inverse;
            if constexpr (kKeepsInverses) {
                inverse = leaves_.kept_inverse(base);
                if (!inverse) {
                    inverse = leaves_.invert(base, value(base).get());
                    leaves_.keep_inverse(base, *inverse);
                }
            } else {
                inverse = std::move(value(base)).pass([&](auto &&x) { return invert(std::forward<decltype(x)>(x)); });
            }
            found = memo_.emplace(std::move(key), std::move(*inverse)).first;
        }
        if (exponent == 1) return Held::ref(found->second);
        return Held::own(raise(found->second, static_cast<unsigned long>(exponent)));
    }

    // base^exponent for exponent >= 1.
    Held power_value(const Expr &base, long exponent) {
        Held b = value(base);
        if (exponent == 1) return b;
        return Held::own(raise(b.get(), static_cast<unsigned long>(exponent)));
    }

    Number raise(const Number &x, unsigned long exponent) {
        if constexpr (requires(Leaves &l, const Number &n, unsigned long k) { l.power(n, k); }) {
            return leaves_.power(x, exponent);
        } else {
            // Square and multiply, from the highest bit down.
            int top = 63 - __builtin_clzl(exponent);
            Number result = x;
            for (int bit = top - 1; bit >= 0; --bit) {
                Number square = leaves_.multiply(static_cast<const Number &>(result), result);
                result = std::move(square);
                if ((exponent >> bit) & 1UL) result = leaves_.multiply(std::move(result), x);
            }
            return result;
        }
    }

    template <class X>
    Number scale(const Rational &c, X &&x) {
        if constexpr (requires(Leaves &l, const Number &n) { l.scale(c, n); }) {
            return leaves_.scale(c, std::forward<X>(x));
        } else {
            return leaves_.multiply(leaves_.constant(c), x);
        }
    }

    template <class X>
    Number invert(X &&x) {
        if constexpr (requires(Leaves &l, const Number &n) { l.invert(n); }) {
            return leaves_.invert(std::forward<X>(x));
        } else {
            return leaves_.divide(leaves_.constant(Rational(1)), x);
        }
    }

    static bool is_minus_one(const Rational &r) {
        return fmpz_cmp_si(fmpq_numref(r.raw()), -1) == 0 && fmpz_is_one(fmpq_denref(r.raw()));
    }

    // Leaves whose inverses are costly (truncated series) declare
    //   static constexpr bool kShareInverses = true;
    // Negative powers are then taken as powers of one kept inverse per base, and a product
    // multiplies by them instead of dividing once by its whole denominator: x^-1 and x^-2 in one
    // pass cost one inverse.
    static constexpr bool kShareInverses = [] {
        if constexpr (requires { Leaves::kShareInverses; }) return static_cast<bool>(Leaves::kShareInverses);
        else return false;
    }();

    // Leaves that keep inverses beyond one pass provide
    //   std::optional<Number> kept_inverse(const Expr &base)   1 / base, if they kept it
    //   Number invert(const Expr &base, const Number &x)      1 / x, where x is base's value
    //                                                          (the leaves may know a nearby
    //                                                          inverse of the same base)
    //   void keep_inverse(const Expr &base, const Number &inverse)
    // and are asked before an inverse is computed, and given every inverse computed.
    static constexpr bool kKeepsInverses = requires(Leaves &l, const Expr &e, const Number &n) {
        l.kept_inverse(e);
        l.invert(e, n);
        l.keep_inverse(e, n);
    };

    // Leaves that keep the values of Polya nodes and elementary functions beyond one pass (an
    // exponential of a long series costs several products) provide
    //   std::optional<Number> kept_polya(const Expr &node)
    //   void keep_polya(const Expr &node, const Number &value)
    static constexpr bool kKeepsPolya = requires(Leaves &l, const Expr &e, const Number &n) {
        l.kept_polya(e);
        l.keep_polya(e, n);
    };

    // Leaves that hold the values of calls (the current series of the classes) may provide
    //   const Number *held_call(Symbol f, const std::vector<Expr> &args)
    // returning the value itself, or nullptr where the call must be computed: the evaluator then
    // refers to the held value instead of keeping a copy. The value must stay unchanged while
    // the evaluator is in use.
    static constexpr bool kHoldsCalls = requires(const Leaves &l, Symbol f, const std::vector<Expr> &args) {
        { l.held_call(f, args) } -> std::convertible_to<const Number *>;
    };

    static constexpr bool kHasSubtract =
        requires(Leaves &l, const Number &a, const Number &b) { l.subtract(a, b); };

    Leaves &leaves_;
    std::unordered_map<Expr, Number> memo_;
};

}  // namespace tarnix
