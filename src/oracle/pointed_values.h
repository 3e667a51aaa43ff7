// The class values pointed at the atoms of one variable, once and twice: D C and D^2 C with
// D = x_v ∂/∂x_v (the derivative in θ = log x_v), level by level; or at the atoms of several
// variables moved together, D = the sum of their x_v ∂/∂x_v.
//
// At the point t = x^m, D of C = G(t, C, C(t^k)) gives
//   D C = (∂G/∂t_v)·t_v + J·D C + Σ_(B,k) ∂G/∂B(t^k) · k·(D B)(t^k),
// so D C = (I - J)^-1 (the rest), and D again gives D^2 C = (I - J)^-1 (the rest of second order).
// Both rests come from one evaluation of G over jets (value, D, D^2): t_v carries (t_v, t_v, t_v),
// the other variables (t_u, 0, 0), a class at t (C, 0, 0) for the first order and (C, D C, 0) for
// the second, a class at t^k (B, k·D B, k^2·D^2 B) at level mk. Levels solved self-bounded take
// their calls at powers, and the derivatives of those, as intervals [0, c·B(t)] (see self_bound).
//
// The oracle's own work (Oracle::pointed), kept here: only pointed_values.cpp includes this file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "oracle/level_solver.h"
#include "oracle/oracle.h"
#include "oracle/polya_jets.h"

namespace tarnix {

// One request for pointed values, over the oracle's evaluated levels: the columns of each level
// and the jets of the Polya inputs, each worked out once, on first need (a level needs those of
// the levels its calls at powers reach).
class Oracle::PointedValues {
public:
    // D over the marked variables (one flag per variable); D^2 only when `twice`.
    PointedValues(Oracle &oracle, const std::vector<bool> &marked, bool twice, const ComputationHooks &hooks);

    // D C and D^2 C of every class at the parameters (D^2 C left empty unless `twice`).
    Pointed at_parameters();

private:
    using Column = std::vector<std::optional<ErrorFloat>>;  // by class index; empty where not held
    struct Columns {
        Column once, twice;
    };
    using PolyaJets = std::unordered_map<Expr, PolyaInputs<BallJet>>;

    // The columns of level m (which the oracle holds).
    const Columns &at_level(std::uint64_t m);
    // The jets of the level's calls at powers: from the deeper levels' columns, from bounds of the
    // level's own values (self-bounded), or 0 for classes that vanish.
    std::map<PoweredCall, BallJet> powered_jets(std::uint64_t m, const Level &level);
    BallJet self_bounded_jet(const Level &level, const PoweredCall &call) const;
    // The level's problem for G and its jacobian at its values, with the jets of its Polya inputs
    // stored in `polya` (whose values the problem takes).
    LevelProblem problem_at(std::uint64_t m, const Level &level, const std::map<PoweredCall, BallJet> &powered,
                            PolyaJets &polya);
    // (I - J)^-1 times the rest of first order (with `firsts` the classes' D C: of second order).
    Column solved(const Level &level, const std::vector<std::vector<ErrorFloat>> &jacobian,
                  const std::map<PoweredCall, BallJet> &powered, const PolyaJets &polya, const Column &firsts,
                  bool second) const;

    // The jet of an expression at x^m: classes at x^m with their pointed values, calls at powers
    // from deeper levels, Polya nodes from their inputs' jets.
    BallJet expression_jet(const Expr &expression, std::uint64_t m);
    std::map<PoweredCall, BallJet> powered_jets_of(const Expr &expression, std::uint64_t m);

    // The jets of an operand's inputs at x^m (an index of the system's Polya operands): from the
    // pointed values at the powers given one by one, the tails bounded beyond them (polya_jets.h);
    // at a point so small that its values were proven self-bounded, everything bounded from the
    // operand's value there.
    const PolyaInputs<BallJet> &polya_jet(std::size_t index, std::uint64_t m);
    // Each fills `jets` and says whether the tails are bounded. (The tails' jets are bounded
    // without the second derivatives when `twice` is off: they are then not read.)
    bool jets_from_given_inputs(const PolyaOperand &entry, std::uint64_t m, const PolyaInputs<ErrorFloat> &values,
                                const ErrorFloat &theta, PolyaInputs<BallJet> &jets);
    bool jets_from_bounds(const PolyaOperand &entry, std::uint64_t m, const std::vector<ErrorFloat> &point,
                          const ErrorFloat &theta, PolyaInputs<BallJet> &jets);

    Oracle &oracle_;
    const ClassSystem &system_;
    const std::vector<bool> &marked_;
    const bool twice_;
    const ComputationHooks &hooks_;
    const long precision_;
    const ErrorFloat zero_;
    const BallJet zero_jet_;
    std::map<std::uint64_t, Columns> columns_;  // by level
    std::map<std::pair<std::uint64_t, std::size_t>, PolyaInputs<BallJet>> polya_jets_;  // by (level, operand)
};

}  // namespace tarnix
