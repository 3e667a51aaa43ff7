// Reference values of unordered (Pólya) trees, whose generating functions call themselves at x^2
// and x^3: unordered binary trees (Wedderburn-Etherington numbers) and unordered ternary trees
// (rooted trees of outdegree at most 3 in one of the size conventions), with their singularities.
//
// A family is y(x) = x^p + x^q Z_k(y(x), y(x^2), y(x^3)): a leaf of size p, internal nodes of
// size q with a multiset of exactly k children, whose cycle index is
//   Z_2 = (y^2 + a2) / 2,   Z_3 = (y^3 + 3 y a2 + 2 a3) / 6,   a_j = y(x^j).
// At the level t = x^m, once the values a2 = y(t^2) and a3 = y(t^3) are known, y(t) is the
// smallest positive root of F(y) = t^p + t^q Z_k(y, a2, a3) - y: the power series is the limit of
// the increasing iteration y <- t^p + t^q Z_k(y, ...) from 0, hence the least fixed point. F is
// convex in y (non-negative coefficients), F(0) > 0, and F has its minimum at the fold y* where
// t^q dZ_k/dy = 1; the root exists while F(y*) <= 0, which decides the singularity.
//
// The levels t = x^(2^i 3^j) are computed from the deepest up, memoised. The deepest ones are so
// small that an enclosure suffices: coefficientwise y is at most the ordered version
// o = t^p + t^q o^k (a multiset of k children is at most one sequence of them), and while
// 2^k t^(q + p(k-1)) <= 1 the map o -> t^p + t^q o^k sends [0, 2t^p] into itself, so its
// increasing iteration from 0 stays there and
//   t^p <= y(t) <= t^p + t^q (2 t^p)^k.
// A level is cut off there once this width is below 2^-working_precision relative to t^p.
#pragma once

#include "math/arb.h"

#include <map>
#include <stdexcept>
#include <string>

#include "reference_ball.h"

namespace tarnix::reference {

// y = z^leaf_size + z^node_size * MSET_arity(y), with arity 2 or 3 and sizes 0 or 1 (not both 0).
struct PolyaTreeFamily {
    int arity;
    int leaf_size;
    int node_size;
};

// W = z + MSET(W, exactly 2): unordered binary trees by leaves, the Wedderburn-Etherington
// numbers 0, 1, 1, 1, 2, 3, 6, 11, 23, 46, 98, ... (A001190). rho = 0.40269750367144129...
//   {"variables": ["z"], "classes": {"W": ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}}
inline constexpr PolyaTreeFamily kUnorderedBinaryTreesByLeaves{2, 1, 0};
// W = z + z MSET(W, exactly 2): the same trees by all their nodes, W(x) = W_leaves(x^2) / x.
// Per level the quadratic gives W(x) = (1 - sqrt(1 - x^2 (2 + W(x^2)))) / x. rho = sqrt(0.4026...).
//   {"variables": ["z"], "classes": {"W": ["z", {"type": "product", "children":
//       ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}]}}
inline constexpr PolyaTreeFamily kUnorderedBinaryTrees{2, 1, 1};
// T = z + z MSET(T, exactly 3): unordered ternary trees by all their nodes,
// T(x) = x + x (T^3/6 + T T(x^2)/2 + T(x^3)/3); the coefficient of x^(3n+1) is A000598(n).
// rho = 0.35518...^(1/3).
//   {"variables": ["z"], "classes": {"T": ["z", {"type": "product", "children":
//       ["z", {"type": "multiset", "children": ["T"], "constraint_exact": 3}]}]}}
inline constexpr PolyaTreeFamily kUnorderedTernaryTrees{3, 1, 1};
// A = 1 + z MSET(A, exactly 3): unordered ternary trees by internal nodes, leaves of size 0;
// coefficients 1, 1, 1, 2, 4, 8, 17, 39, 89, 211, 507, 1238, ... (A000598; A - 1 counts rooted
// trees of outdegree <= 3 by nodes). A(x^3) = T(x) / x. rho = 0.35518174231437739...
//   {"variables": ["z"], "atoms": [{"key": "leaf", "size": {}}], "classes": {"A": ["leaf",
//       {"type": "product", "children": ["z", {"type": "multiset", "children": ["A"], "constraint_exact": 3}]}]}}
inline constexpr PolyaTreeFamily kUnorderedTernaryTreesByInternalNodes{3, 0, 1};

namespace detail {

inline void require_valid_family(const PolyaTreeFamily &family) {
    const bool sizes_ok = (family.leaf_size == 0 || family.leaf_size == 1) &&
                          (family.node_size == 0 || family.node_size == 1) &&
                          family.leaf_size + family.node_size > 0;
    if ((family.arity != 2 && family.arity != 3) || !sizes_ok)
        throw std::invalid_argument("Pólya tree family: arity must be 2 or 3 and the leaf and node sizes 0 or 1, "
                                    "not both 0");
}

// The powers t^p and t^q of a level.
struct LevelWeights {
    Ball leaf;  // t^leaf_size
    Ball node;  // t^node_size
    LevelWeights(const PolyaTreeFamily &family, const Ball &t, slong prec) {
        arb_pow_ui(leaf.raw(), t.raw(), family.leaf_size, prec);
        arb_pow_ui(node.raw(), t.raw(), family.node_size, prec);
    }
};

// F(y) = t^p + t^q Z_k(y, a2, a3) - y (a3 unused for k = 2).
inline void level_excess(arb_t out, const PolyaTreeFamily &family, const LevelWeights &weights, arb_srcptr y,
                         const Ball &a2, const Ball &a3, slong prec) {
    Ball cycle_index, term;
    if (family.arity == 2) {
        arb_mul(cycle_index.raw(), y, y, prec);
        arb_add(cycle_index.raw(), cycle_index.raw(), a2.raw(), prec);
        arb_mul_2exp_si(cycle_index.raw(), cycle_index.raw(), -1);
    } else {
        arb_mul(term.raw(), y, y, prec);
        arb_mul(cycle_index.raw(), term.raw(), y, prec);  // y^3
        arb_mul(term.raw(), y, a2.raw(), prec);
        arb_addmul_ui(cycle_index.raw(), term.raw(), 3, prec);
        arb_addmul_ui(cycle_index.raw(), a3.raw(), 2, prec);
        arb_div_ui(cycle_index.raw(), cycle_index.raw(), 6, prec);
    }
    arb_mul(out, weights.node.raw(), cycle_index.raw(), prec);
    arb_add(out, out, weights.leaf.raw(), prec);
    arb_sub(out, out, y, prec);
}

// The fold y* where F'(y*) = 0: t^q y* = 1 for k = 2, t^q (y*^2 + a2) / 2 = 1 for k = 3.
inline Ball level_fold(const PolyaTreeFamily &family, const LevelWeights &weights, const Ball &a2, slong prec) {
    Ball fold;
    if (family.arity == 2) {
        arb_inv(fold.raw(), weights.node.raw(), prec);
    } else {
        arb_inv(fold.raw(), weights.node.raw(), prec);
        arb_mul_2exp_si(fold.raw(), fold.raw(), 1);
        arb_sub(fold.raw(), fold.raw(), a2.raw(), prec);
        arb_sqrt(fold.raw(), fold.raw(), prec);
    }
    return fold;
}

// min over y >= 0 of F at a level: negative below the singularity, positive beyond it.
inline Ball level_fold_excess(const PolyaTreeFamily &family, const Ball &t, const Ball &a2, const Ball &a3,
                              slong prec) {
    LevelWeights weights(family, t, prec);
    Ball fold = level_fold(family, weights, a2, prec), excess;
    level_excess(excess.raw(), family, weights, fold.raw(), a2, a3, prec);
    return excess;
}

inline std::domain_error beyond_singularity() {
    return std::domain_error("Pólya tree reference: the parameter lies beyond the dominant singularity");
}

// The least positive root of F at a level by refining the sign change on [0, y*]: F(0) = t^p + ... > 0,
// and F < 0 at (the midpoint of) the fold y* below the singularity; convexity leaves exactly one
// root in between. Throws std::domain_error when F > 0 at the fold; an indeterminate ball when the
// sign there cannot be decided at this precision.
inline Ball solve_level_by_bracketing(const PolyaTreeFamily &family, const Ball &t, const Ball &a2, const Ball &a3,
                                      slong prec) {
    LevelWeights weights(family, t, prec);
    Ball fold = level_fold(family, weights, a2, prec);
    Point hi;
    arf_set(hi.raw(), arb_midref(fold.raw()));
    Ball y_hi, excess;
    arb_set_arf(y_hi.raw(), hi.raw());
    level_excess(excess.raw(), family, weights, y_hi.raw(), a2, a3, prec);
    const int sign = certified_sign(excess.raw());
    if (sign > 0) throw beyond_singularity();
    Ball result;
    if (sign == 0) {
        arb_indeterminate(result.raw());
        return result;
    }
    return refine_sign_change(Point(), hi, prec - 8, prec, [&](arf_srcptr point, arb_ptr out) {
        Ball y;
        arb_set_arf(y.raw(), point);
        level_excess(out, family, weights, y.raw(), a2, a3, prec);
    });
}

// For k = 2 the root in closed form: with c = t^p + t^q a2 / 2, t^q y^2 / 2 - y + c = 0 gives
// y = 2c / (1 + sqrt(1 - 2 t^q c)). Throws std::domain_error when the discriminant is negative.
inline Ball solve_binary_level(const PolyaTreeFamily &family, const Ball &t, const Ball &a2, slong prec) {
    LevelWeights weights(family, t, prec);
    Ball c, discriminant, root;
    arb_mul(c.raw(), weights.node.raw(), a2.raw(), prec);
    arb_mul_2exp_si(c.raw(), c.raw(), -1);
    arb_add(c.raw(), c.raw(), weights.leaf.raw(), prec);
    arb_mul(discriminant.raw(), weights.node.raw(), c.raw(), prec);
    arb_mul_2exp_si(discriminant.raw(), discriminant.raw(), 1);
    arb_sub_ui(discriminant.raw(), discriminant.raw(), 1, prec);
    arb_neg(discriminant.raw(), discriminant.raw());
    if (arb_is_negative(discriminant.raw())) throw beyond_singularity();
    arb_sqrt(root.raw(), discriminant.raw(), prec);  // indeterminate if the ball straddles 0
    arb_add_ui(root.raw(), root.raw(), 1, prec);
    arb_div(root.raw(), c.raw(), root.raw(), prec);
    arb_mul_2exp_si(root.raw(), root.raw(), 1);
    return root;
}

// The levels y(x^m), m = 2^i 3^j, of one family at one point x (a ball, usually exact) and one
// working precision, computed on demand from the deepest up and memoised.
class PolyaTower {
public:
    PolyaTower(const PolyaTreeFamily &family, const Ball &x, slong prec) : family_(family), x_(x), prec_(prec) {}

    // y(x^m).
    const Ball &level(unsigned long m) {
        auto found = levels_.find(m);
        if (found != levels_.end()) return found->second;
        Ball t = power(m), value;
        if (is_negligible(t)) {
            value = deep_level_enclosure(t);
        } else {
            const Ball &a2 = level(2 * m);
            const Ball &a3 = family_.arity == 3 ? level(3 * m) : a2;
            value = family_.arity == 2 ? solve_binary_level(family_, t, a2, prec_)
                                       : solve_level_by_bracketing(family_, t, a2, a3, prec_);
        }
        return levels_.emplace(m, std::move(value)).first->second;
    }

    // min over y of F at the top level x: its sign tells whether x is below or beyond rho.
    Ball top_fold_excess() {
        const Ball &a2 = level(2);
        const Ball &a3 = family_.arity == 3 ? level(3) : a2;
        return level_fold_excess(family_, x_, a2, a3, prec_);
    }

private:
    Ball power(unsigned long m) const {
        Ball t;
        arb_pow_ui(t.raw(), x_.raw(), m, prec_);
        return t;
    }
    // 2^k t^(q + p(k-1)) <= 2^-prec: the deep-level enclosure is as narrow as the working precision.
    bool is_negligible(const Ball &t) const {
        Ball width;
        arb_pow_ui(width.raw(), t.raw(), family_.node_size + family_.leaf_size * (family_.arity - 1), prec_);
        arb_mul_2exp_si(width.raw(), width.raw(), family_.arity);
        Point bound;
        arb_get_ubound_arf(bound.raw(), width.raw(), prec_);
        return arf_cmp_2exp_si(bound.raw(), -prec_) <= 0;
    }
    // [t^p, t^p + t^q (2 t^p)^k], valid because 2^k t^(q + p(k-1)) <= 1 here.
    Ball deep_level_enclosure(const Ball &t) const {
        LevelWeights weights(family_, t, prec_);
        Ball upper;
        arb_mul_2exp_si(upper.raw(), weights.leaf.raw(), 1);
        arb_pow_ui(upper.raw(), upper.raw(), family_.arity, prec_);
        arb_mul(upper.raw(), upper.raw(), weights.node.raw(), prec_);
        arb_add(upper.raw(), upper.raw(), weights.leaf.raw(), prec_);
        Ball enclosure;
        arb_union(enclosure.raw(), weights.leaf.raw(), upper.raw(), prec_);
        return enclosure;
    }

    PolyaTreeFamily family_;
    Ball x_;
    slong prec_;
    std::map<unsigned long, Ball> levels_;  // node-based: references stay valid while it grows
};

}  // namespace detail

// The generating function of the family at x, 0 <= x < rho. Method: the memoised levels above, the binary ones by the
// closed form of the quadratic, the ternary ones by refining a certified sign change of the
// cubic on [0, fold]. Relative accuracy >= precision bits. Throws std::domain_error for x < 0
// or beyond rho, std::invalid_argument for a bad family or precision.
inline Ball polya_tree_value(const PolyaTreeFamily &family, double x, slong precision) {
    detail::require_valid_family(family);
    if (!(x >= 0.0 && x < 1.0))
        throw std::domain_error("Pólya tree reference: the parameter must satisfy 0 <= x < rho, got " +
                                std::to_string(x));
    return detail::with_accuracy(precision, [&](slong prec) {
        return detail::PolyaTower(family, Ball::exact(x), prec).level(1);
    });
}

// The dominant singularity rho of the family: the point where the fold of the top level touches
// zero, min_y F(y; x) = 0. That minimum increases with x (every term of F but -y does), so rho is
// its only sign change. Method: a scan of x = j/64 at low precision for the first certified
// positive value gives a bracket of width 1/64; it is refined (certified signs, see
// refine_sign_change) with the levels x^2, x^3, ... recomputed at every point tried. Relative
// accuracy >= precision bits.
inline Ball polya_tree_rho(const PolyaTreeFamily &family, slong precision) {
    detail::require_valid_family(family);
    constexpr slong kScanPrecision = 128;
    slong j = 1;
    for (;; ++j) {
        if (j >= 64) throw std::logic_error("Pólya tree reference: no singularity below 1");
        Ball x;
        arb_set_si(x.raw(), j);
        arb_mul_2exp_si(x.raw(), x.raw(), -6);
        Ball excess = detail::PolyaTower(family, x, kScanPrecision).top_fold_excess();
        const int sign = certified_sign(excess.raw());
        if (sign > 0) break;
        if (sign == 0) throw std::logic_error("Pólya tree reference: rho too close to j/64 to scan");
    }
    return detail::with_accuracy(precision, [&](slong prec) {
        return refine_sign_change(Point::dyadic(j - 1, -6), Point::dyadic(j, -6), precision + 4, prec,
                                  [&](arf_srcptr point, arb_ptr out) {
                                      Ball x;
                                      arb_set_arf(x.raw(), point);
                                      Ball excess = detail::PolyaTower(family, x, prec).top_fold_excess();
                                      arb_swap(out, excess.raw());
                                  });
    });
}

}  // namespace tarnix::reference
