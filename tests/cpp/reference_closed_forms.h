// Reference values of generating functions that have closed forms: plane trees, binary trees,
// Motzkin trees, sequences, compositions into 1s and 2s, and plane trees with marked leaves.
//
// Every function takes its parameters as doubles (exact), requires them to lie in the closed
// disc of convergence on the positive side (0 <= x <= rho, x < rho where the value is infinite)
// and returns an arb ball that contains the exact value and has a relative accuracy of at least
// `precision` bits (2 <= precision <= kMaxReferencePrecision). A parameter outside the domain
// throws std::domain_error; a bad precision std::invalid_argument.
//
// Method: the square roots are written without cancellation, 2c / (a + sqrt(a^2 - 4bc)) for the
// root (a - sqrt(a^2 - 4bc)) / (2b) of b y^2 - a y + c = 0 that is the power series, with the
// discriminant computed exactly from the doubles, so the only roundings are one square root, one
// addition and one division at the working precision (precision + 32 guard bits, more on
// demand). Close to rho the discriminant is a small exact number, so nothing is lost there.
#pragma once

#include "math/arb.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "reference_ball.h"

namespace tarnix::reference {

namespace detail {

inline void require_nonnegative(double x, const char *name) {
    if (!(x >= 0.0) || std::isinf(x))
        throw std::domain_error(std::string(name) + ": the parameter must be a finite number >= 0, got " +
                                std::to_string(x));
}

// c / (a + sqrt(d)) * 2, i.e. the small root of b y^2 - a y + c with d = a^2 - 4bc. The inputs
// are exact balls; d < 0 means the parameter lies beyond the singularity.
inline Ball small_quadratic_root(const Ball &a, const Ball &c, const Ball &d, slong prec, const char *name) {
    if (arb_is_negative(d.raw()))
        throw std::domain_error(std::string(name) + ": the parameter lies beyond the dominant singularity");
    Ball root, denominator;
    arb_sqrt(root.raw(), d.raw(), prec);
    arb_add(denominator.raw(), a.raw(), root.raw(), prec);
    arb_div(root.raw(), c.raw(), denominator.raw(), prec);
    arb_mul_2exp_si(root.raw(), root.raw(), 1);
    return root;
}

// constant + slope * x, exactly (arb adds and multiplies without rounding at ARF_PREC_EXACT).
inline Ball exact_affine(double constant, double slope, const Ball &x) {
    Ball result = Ball::exact(slope), offset = Ball::exact(constant);
    arb_mul(result.raw(), result.raw(), x.raw(), ARF_PREC_EXACT);
    arb_add(result.raw(), result.raw(), offset.raw(), ARF_PREC_EXACT);
    return result;
}

}  // namespace detail

// Plane trees T = z SEQ(T), examples/plane_trees.json:
//   {"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}}
// T(x) = (1 - sqrt(1 - 4x)) / 2 = 2x / (1 + sqrt(1 - 4x)),
// coefficients 0, 1, 1, 2, 5, 14, ... (Catalan numbers shifted by one). 0 <= x <= 1/4.
inline Ball plane_trees(double x, slong precision) {
    detail::require_nonnegative(x, "plane_trees");
    return detail::with_accuracy(precision, [&](slong prec) {
        Ball z = Ball::exact(x), one = Ball::exact(1.0);
        return detail::small_quadratic_root(one, z, detail::exact_affine(1.0, -4.0, z), prec, "plane_trees");
    });
}
// 1/4, exactly.
inline Ball plane_trees_rho(slong precision) {
    return detail::with_accuracy(precision, [](slong) { return Ball::exact(0.25); });
}

// Binary trees counted by all their nodes, B = z + z B^2:
//   {"variables": ["z"], "classes": {"B": ["z", {"type": "product", "children": ["z", "B", "B"]}]}}
// B(x) = (1 - sqrt(1 - 4x^2)) / (2x) = 2x / (1 + sqrt(1 - 4x^2)), coefficient of x^(2n+1) the
// Catalan number C_n, even coefficients 0. 0 <= x <= 1/2.
inline Ball binary_trees(double x, slong precision) {
    detail::require_nonnegative(x, "binary_trees");
    return detail::with_accuracy(precision, [&](slong prec) {
        Ball z = Ball::exact(x), one = Ball::exact(1.0), square;
        arb_mul(square.raw(), z.raw(), z.raw(), ARF_PREC_EXACT);
        return detail::small_quadratic_root(one, z, detail::exact_affine(1.0, -4.0, square), prec, "binary_trees");
    });
}
// 1/2, exactly.
inline Ball binary_trees_rho(slong precision) {
    return detail::with_accuracy(precision, [](slong) { return Ball::exact(0.5); });
}

// Binary trees counted by internal nodes, leaves being an atom of size 0, B = 1 + z B^2,
// examples/binary_trees.json:
//   {"variables": ["z"], "atoms": [{"key": "leaf", "size": {}}],
//    "classes": {"B": ["leaf", {"type": "product", "children": ["z", "B", "B"]}]}}
// B(x) = (1 - sqrt(1 - 4x)) / (2x) = 2 / (1 + sqrt(1 - 4x)), coefficients the Catalan numbers
// 1, 1, 2, 5, 14, ... 0 <= x <= 1/4.
inline Ball binary_trees_by_internal_nodes(double x, slong precision) {
    detail::require_nonnegative(x, "binary_trees_by_internal_nodes");
    return detail::with_accuracy(precision, [&](slong prec) {
        Ball z = Ball::exact(x), one = Ball::exact(1.0);
        return detail::small_quadratic_root(one, one, detail::exact_affine(1.0, -4.0, z), prec,
                                            "binary_trees_by_internal_nodes");
    });
}
// 1/4, exactly.
inline Ball binary_trees_by_internal_nodes_rho(slong precision) { return plane_trees_rho(precision); }

// Motzkin trees M = z + z M + z M^2:
//   {"variables": ["z"], "classes": {"M": ["z", {"type": "product", "children": ["z", "M"]},
//                                         {"type": "product", "children": ["z", "M", "M"]}]}}
// x M^2 - (1 - x) M + x = 0, so
// M(x) = (1 - x - sqrt((1 - 3x)(1 + x))) / (2x) = 2x / (1 - x + sqrt((1 - x)^2 - 4x^2)),
// coefficients 0, 1, 1, 2, 4, 9, 21, 51, ... (Motzkin numbers shifted by one). 0 <= x <= 1/3.
inline Ball motzkin_trees(double x, slong precision) {
    detail::require_nonnegative(x, "motzkin_trees");
    return detail::with_accuracy(precision, [&](slong prec) {
        Ball z = Ball::exact(x);
        Ball a = detail::exact_affine(1.0, -1.0, z);  // 1 - x
        Ball d, square;
        arb_mul(d.raw(), a.raw(), a.raw(), ARF_PREC_EXACT);
        arb_mul(square.raw(), z.raw(), z.raw(), ARF_PREC_EXACT);
        arb_submul_si(d.raw(), square.raw(), 4, ARF_PREC_EXACT);
        return detail::small_quadratic_root(a, z, d, prec, "motzkin_trees");
    });
}
// 1/3 (the zero of 1 - 3x in the discriminant).
inline Ball motzkin_trees_rho(slong precision) {
    return detail::with_accuracy(precision, [](slong prec) {
        Ball rho;
        arb_set_ui(rho.raw(), 1);
        arb_div_ui(rho.raw(), rho.raw(), 3, prec);
        return rho;
    });
}

// Sequences of atoms S = SEQ(z):
//   {"variables": ["z"], "classes": {"S": {"type": "sequence", "children": ["z"]}}}
// 1 / (1 - x), every coefficient 1. 0 <= x < 1.
inline Ball sequences_of_atoms(double x, slong precision) {
    detail::require_nonnegative(x, "sequences_of_atoms");
    if (!(x < 1.0)) throw std::domain_error("sequences_of_atoms: the parameter must be below 1");
    return detail::with_accuracy(precision, [&](slong prec) {
        Ball z = Ball::exact(x), value;
        Ball denominator = detail::exact_affine(1.0, -1.0, z);
        arb_inv(value.raw(), denominator.raw(), prec);
        return value;
    });
}
// 1, exactly.
inline Ball sequences_of_atoms_rho(slong precision) {
    return detail::with_accuracy(precision, [](slong) { return Ball::exact(1.0); });
}

// Compositions into parts 1 and 2, C = SEQ(z + z^2):
//   {"variables": ["z"], "classes": {"C": {"type": "sequence",
//                                          "children": [["z", {"type": "product", "children": ["z", "z"]}]]}}}
// 1 / (1 - x - x^2), coefficients the
// Fibonacci numbers 1, 1, 2, 3, 5, 8, ... 0 <= x < rho = (sqrt(5) - 1) / 2.
inline Ball compositions_into_ones_and_twos(double x, slong precision) {
    detail::require_nonnegative(x, "compositions_into_ones_and_twos");
    Ball z = Ball::exact(x), denominator, square;
    arb_mul(square.raw(), z.raw(), z.raw(), ARF_PREC_EXACT);
    arb_add(square.raw(), square.raw(), z.raw(), ARF_PREC_EXACT);
    arb_one(denominator.raw());
    arb_sub(denominator.raw(), denominator.raw(), square.raw(), ARF_PREC_EXACT);  // exact 1 - x - x^2
    if (!arb_is_positive(denominator.raw()))
        throw std::domain_error("compositions_into_ones_and_twos: the parameter must be below (sqrt(5) - 1) / 2");
    return detail::with_accuracy(precision, [&](slong prec) {
        Ball value;
        arb_inv(value.raw(), denominator.raw(), prec);
        return value;
    });
}
// (sqrt(5) - 1) / 2, the positive zero of 1 - x - x^2.
inline Ball compositions_into_ones_and_twos_rho(slong precision) {
    return detail::with_accuracy(precision, [](slong prec) {
        Ball rho;
        arb_sqrt_ui(rho.raw(), 5, prec);
        arb_sub_ui(rho.raw(), rho.raw(), 1, prec);
        arb_mul_2exp_si(rho.raw(), rho.raw(), -1);
        return rho;
    });
}

// Plane trees with marked leaves: z marks every node, u every leaf. The specification (the one of
// examples/trees_by_leaves.json):
//   {"variables": ["z", "u"],
//    "atoms": [{"key": "leaf", "size": {"z": 1, "u": 1}}],
//    "classes": {"T": ["leaf", {"type": "product",
//                               "children": ["z", {"type": "sequence", "children": ["T"],
//                                                  "constraint_lower": 1}]}]}}
// that is T = z u + z T / (1 - T). Clearing the denominator gives
//   T^2 - (1 + z (u - 1)) T + z u = 0,
// whose power-series root is T(z, u) = 2 z u / (a + sqrt(a^2 - 4 z u)) with a = 1 + z (u - 1).
// The coefficient of z^n u^k (n >= 2) is the Narayana number (1/(n-1)) C(n-1, k) C(n-1, k-1);
// at u = 1 this is plane_trees. Requires u >= 0 and 0 <= z <= rho(u) below.
inline Ball leaf_marked_plane_trees(double z, double u, slong precision) {
    detail::require_nonnegative(z, "leaf_marked_plane_trees");
    detail::require_nonnegative(u, "leaf_marked_plane_trees");
    // z <= rho(u) <=> z (1 + sqrt(u))^2 <= 1, decided in ball arithmetic with growing precision;
    // equality is exact only when u is a square (then the ball below is exact too).
    for (slong prec = 64;; prec *= 2) {
        Ball scaled = Ball::exact(u), zz = Ball::exact(z), one;
        arb_sqrt(scaled.raw(), scaled.raw(), prec);
        arb_add_ui(scaled.raw(), scaled.raw(), 1, prec);
        arb_mul(scaled.raw(), scaled.raw(), scaled.raw(), prec);
        arb_mul(scaled.raw(), scaled.raw(), zz.raw(), prec);
        arb_one(one.raw());
        if (arb_le(scaled.raw(), one.raw())) break;
        if (arb_gt(scaled.raw(), one.raw()))
            throw std::domain_error("leaf_marked_plane_trees: z lies beyond rho(u) = 1 / (1 + sqrt(u))^2");
        if (prec > 4096)
            throw std::domain_error("leaf_marked_plane_trees: z is too close to rho(u) to tell on which side it lies");
    }
    return detail::with_accuracy(precision, [&](slong prec) {
        if (u == 0.0) return Ball();  // no leaf, no tree: T(z, 0) = 0 (the formula reads 0/0 at z = 1)
        Ball zz = Ball::exact(z), a = Ball::exact(u), c, d;
        arb_mul(c.raw(), zz.raw(), a.raw(), ARF_PREC_EXACT);  // z u
        arb_sub_ui(a.raw(), a.raw(), 1, ARF_PREC_EXACT);     // u - 1 (not rounded, unlike in double)
        arb_mul(a.raw(), a.raw(), zz.raw(), ARF_PREC_EXACT);
        arb_add_ui(a.raw(), a.raw(), 1, ARF_PREC_EXACT);     // a = 1 + z (u - 1)
        arb_mul(d.raw(), a.raw(), a.raw(), ARF_PREC_EXACT);
        arb_submul_ui(d.raw(), c.raw(), 4, ARF_PREC_EXACT);
        return detail::small_quadratic_root(a, c, d, prec, "leaf_marked_plane_trees");
    });
}
// rho(u) = 1 / (1 + sqrt(u))^2: the discriminant (1 + z(u - 1))^2 - 4zu, a quadratic in z,
// vanishes at z = 1 / (sqrt(u) -+ 1)^2, and the smaller positive zero is the singularity.
// Requires u >= 0 (rho(0) = 1).
inline Ball leaf_marked_plane_trees_rho(double u, slong precision) {
    detail::require_nonnegative(u, "leaf_marked_plane_trees_rho");
    return detail::with_accuracy(precision, [&](slong prec) {
        Ball root = Ball::exact(u);
        arb_sqrt(root.raw(), root.raw(), prec);
        arb_add_ui(root.raw(), root.raw(), 1, prec);
        arb_mul(root.raw(), root.raw(), root.raw(), prec);
        arb_inv(root.raw(), root.raw(), prec);
        return root;
    });
}

}  // namespace tarnix::reference
