// Certified values of a class system at one point.
//
// The values C(x) of the classes solve C = G(x, C, C(x^k)), and among the solutions they are the
// least non-negative one: the limit of the iteration Y <- G(Y) from 0. This file finds them and
// proves them:
//
// 1. Approach. Newton's iteration Y <- Y + (I - J(Y))^-1 (G(Y) - Y) from Y = 0 increases
//    monotonically to the combinatorial solution whenever x lies inside the domain of
//    convergence (Pivoteau, Salvy, Soria, JCTA 2012), quadratically once close. It runs in
//    doubles first (cheap, also near the singularity, where the first steps only halve the
//    distance), then over balls at the working precision, from the doubles' result or, if they
//    failed, from 0 again.
// 2. Proof, by monotonicity. G has non-negative coefficients, so G and its jacobian J increase
//    with Y. For 0 <= L <= U with G(L) >= L, G(U) <= U and a vector v > 0 with J(U)·v < v
//    (so the spectral radius of J(U) is below 1, Collatz-Wielandt), the combinatorial solution
//    lies in [L, U]: iterating from 0 stays below the super-solution U, so the least fixed point
//    C* <= U is finite; iterating from the sub-solution L climbs to a fixed point Z in [L, U]; and
//    Z - C* = G(Z) - G(C*) <= J(U)(Z - C*) forces Z = C*. U and L are the approximation moved
//    by ±c·w along w = (I - J)^-1 (|G(Y) - Y| + slack), and every check is done in ball
//    arithmetic, with every divisor 1 - A of a sequence proven positive (so that the expressions
//    equal their series). A failed proof at growing precision means that x lies outside the
//    domain (at the singularity the spectral radius reaches 1).
//
// Calls of classes at powers x^k are inputs given as balls. Alternatively (self-bounded), when
// every variable is at most 1, a call B(x^k) is bounded by B(x) itself (B(x^k) <= B(x) term by
// term), and by 0 from below: the proof then needs no value at any power, at the price of an
// enclosure as wide as those calls weigh, which is negligible where x is tiny.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "math/float.h"
#include "oracle/class_system.h"
#include "oracle/error_float.h"
#include "oracle/point_leaves.h"
#include "support/hooks.h"

namespace tarnix {

struct LevelProblem {
    const ClassSystem *system = nullptr;
    // The classes to solve for, ascending: closed under calls at exponent 1, but for classes
    // given as constants in the inputs.
    std::vector<std::size_t> subset;
    // The point, (unless self_bounded) the values of the subset's calls at powers of it, and the
    // constants (exponent 1).
    PointInputs<ErrorFloat> inputs;
    // Bound the calls at powers by the subset's own values (every variable must be at most 1,
    // every class called at a power must belong to the subset).
    bool self_bounded = false;
};

enum class LevelStatus {
    Certified,      // values proven, each to the relative accuracy asked for (or exact)
    OutsideDomain,  // no proof: the point lies outside the domain of convergence
    Inaccurate,     // self-bounded only: the calls at powers weigh too much for the accuracy
};

struct LevelSolution {
    LevelStatus status = LevelStatus::OutsideDomain;
    std::vector<ErrorFloat> values;  // one per class of the subset, in its order
    // Midpoints of the last approximation, to start from at a higher accuracy.
    std::vector<Float> approximation;
};

// Values of the subset with a relative radius of at most 2^-accuracy_bits each (exact values
// have radius 0). `start`, if not empty, is an earlier approximation (one per class of the
// subset) to refine instead of starting from 0. Polls the hooks between steps.
LevelSolution solve_level(const LevelProblem &problem, long accuracy_bits, const std::vector<Float> &start,
                          const ComputationHooks &hooks);

// Newton's iteration in doubles for the subset at a point (calls at powers as given): an
// approximation of the values, or nothing when the iteration leaves the domain, stalls far from a
// solution, or runs out of steps. Proves nothing. It starts from 0, or from `below` when given
// (one value per class of the subset): values known to lie below the solution, such as those at a
// smaller point, from which the iterates still increase to it.
std::optional<std::vector<double>> approximate_in_doubles(const ClassSystem &system,
                                                          const std::vector<std::size_t> &subset,
                                                          const PointInputs<double> &inputs,
                                                          const ComputationHooks &hooks,
                                                          const std::vector<double> &below = {});

// The interval [0, tau^((k-1)s) B(t)] that holds B(t^k) for a call (B, k) at a point whose
// variables are all at most tau <= 1, given B(t) within `value` (s: B's least total size). With
// `order` j >= 1, an interval [0, c B(t)] that holds the j-th derivative of B(t^k) in log t_v
// (k^j times B pointed j times at the variable v, at t^k), for any variable v; where a variable
// is 1 there is none (InvalidValues).
ErrorFloat self_bound(const LevelProblem &problem, const PoweredCall &call, const ErrorFloat &value, long precision,
                      unsigned order = 0);

// G on the subset and its jacobian block (rows and columns in subset order) at the given values
// of the subset's classes, in ball arithmetic. A divisor that breaks the rule throws
// OutsideDomain.
struct SubsetEvaluation {
    std::vector<ErrorFloat> g;
    std::vector<std::vector<ErrorFloat>> jacobian;
};
SubsetEvaluation evaluate_subset_at(const LevelProblem &problem, const std::vector<ErrorFloat> &values, long precision,
                                    DivisorRule rule = DivisorRule::PositiveMidpoint);

// Solves a x = b on the midpoints of the balls (an approximation, proving nothing), with the
// midpoints of the solution; nothing when the midpoints' matrix is singular.
std::optional<std::vector<ErrorFloat>> solve_on_midpoints(std::vector<std::vector<ErrorFloat>> a,
                                                          std::vector<ErrorFloat> b, const ComputationHooks &hooks = {});

// Whether Newton's iteration settles for the subset with every call at a power set to 0. The
// true system is larger term by term, so where this one has no solution neither has the true
// one: a cheap test that stops early at points clearly outside the domain (before values at
// powers are computed for them). Not a proof of anything when it settles.
bool lower_system_settles(const LevelProblem &problem, const ComputationHooks &hooks);

}  // namespace tarnix
