// Evaluation of generating-function expressions over truncated series.
#pragma once

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "math/expr.h"
#include "math/expr_evaluate.h"
#include "math/series.h"
#include "spec/spec_context.h"
#include "symbol/symbol.h"

namespace tarnix {

// An inverse taken in one Newton step, with the value it inverts: the next step's inverse of the
// same base starts from it (series_inverse_near).
struct NearbyInverse {
    Series base;
    Series inverse;
};

// The leaves and arithmetic of an Evaluator over Series at one order: variables by their context
// position, a class GF call C(z^k, ...) as the current series of C with every variable raised to
// k, a Polya node by series_polya. A quotient without invertible constant term aborts with the
// error-value abort.
class SeriesLeaves {
public:
    // An inverse costs about one full product: the evaluator keeps one per base and raises it.
    static constexpr bool kShareInverses = true;

    // `class_positions`: each class's position in `values` (by its algebra symbol). A value of
    // another order than `order` is truncated when called; values must be at least at `order`.
    SeriesLeaves(const std::vector<Variable> &variables, const std::unordered_map<Symbol, std::size_t> &class_positions,
                 const std::vector<Series> &values, std::uint16_t order);
    // Leaves that share inverses (and the values of Polya nodes) with other passes over the same
    // values, through `inverses`: an inverse of a base kept at an order at least this one is
    // truncated instead of computed again, and the inverses computed here are kept to order
    // `keep_order` (0: not kept; lower orders cost far less memory, the coefficients growing with
    // the degree). Within one Newton step the jacobian, at about half the order, reuses the
    // inverses and Polya values of G(Y).
    SeriesLeaves(const std::vector<Variable> &variables, const std::unordered_map<Symbol, std::size_t> &class_positions,
                 const std::vector<Series> &values, std::uint16_t order, std::unordered_map<Expr, Series> &inverses,
                 std::uint16_t keep_order)
        : SeriesLeaves(variables, class_positions, values, order) {
        inverses_ = &inverses;
        keep_order_ = keep_order;
    }

    // Inverses are also taken from the nearby ones in `nearby` (the previous step's, same bases)
    // and, unless `record` is false, recorded there for the next step.
    void use_nearby_inverses(std::unordered_map<Expr, NearbyInverse> &nearby, bool record) {
        nearby_ = &nearby;
        record_nearby_ = record;
    }

    Series constant(const Rational &c) const;
    Series variable(Symbol v) const;
    Series call(Symbol f, const std::vector<Expr> &args) const;
    // A class's current series itself, where a call needs no truncation or substitution: the
    // evaluator refers to it instead of copying it.
    const Series *held_call(Symbol f, const std::vector<Expr> &args) const;
    Series add(const Series &a, const Series &b) const { return a + b; }
    Series add(Series &&a, const Series &b) const { return std::move(a) + b; }
    Series subtract(const Series &a, const Series &b) const { return a - b; }
    Series subtract(Series &&a, const Series &b) const { return std::move(a) - b; }
    Series multiply(const Series &a, const Series &b) const { return a * b; }
    Series scale(const Rational &c, const Series &x) const { return x * c; }
    Series scale(const Rational &c, Series &&x) const { return std::move(x) * c; }
    Series divide(const Series &a, const Series &b) const;
    Series invert(const Series &x) const;
    Series invert(const Expr &base, const Series &x) const;
    Series power(const Series &x, unsigned long exponent) const;
    Series polya(const Expr &node, const Series &operand) const;
    Series function(ElementaryFunction f, const Series &x) const;
    std::optional<Series> kept_inverse(const Expr &base) const;
    void keep_inverse(const Expr &base, const Series &inverse) const;
    // The values of Polya nodes, kept and shared like the inverses (same orders).
    std::optional<Series> kept_polya(const Expr &node) const { return kept(node); }
    void keep_polya(const Expr &node, const Series &value) const { keep(node, value); }

private:
    // Values shared with other passes, by expression: an inverse under base^-1, a Polya node's
    // value under the node.
    std::optional<Series> kept(const Expr &key) const;
    void keep(const Expr &key, const Series &value) const;

    std::size_t variable_count_;
    std::uint16_t order_;
    std::unordered_map<Symbol, std::size_t> variable_positions_;
    const std::unordered_map<Symbol, std::size_t> &class_positions_;
    const std::vector<Series> &values_;
    std::unordered_map<Expr, Series> *inverses_ = nullptr;
    std::uint16_t keep_order_ = 0;
    std::unordered_map<Expr, NearbyInverse> *nearby_ = nullptr;
    bool record_nearby_ = false;
};

using SeriesEvaluator = Evaluator<Series, SeriesLeaves>;

}  // namespace tarnix
