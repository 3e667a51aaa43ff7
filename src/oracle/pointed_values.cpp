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
#include <functional>
#include <map>

#include "math/arb.h"
#include "math/expr_evaluate.h"
#include "math/expr_walk.h"
#include "oracle/jet_leaves.h"
#include "oracle/level_solver.h"
#include "oracle/polya_jets.h"
#include "oracle/oracle.h"

namespace tarnix {
namespace {

using BallJetLeaves = JetLeaves<ErrorFloat, BallArithmetic>;

// Solves (I - J) x = b over balls (a proven enclosure), or aborts when I - J cannot be proven
// invertible.
std::vector<ErrorFloat> solve_one_minus(const std::vector<std::vector<ErrorFloat>> &jacobian,
                                        const std::vector<ErrorFloat> &b, long precision) {
    const slong n = static_cast<slong>(b.size());
    if (n == 0) return {};
    arb_mat_t a, x, rhs;
    arb_mat_init(a, n, n);
    arb_mat_init(x, n, 1);
    arb_mat_init(rhs, n, 1);
    for (slong i = 0; i < n; ++i) {
        for (slong j = 0; j < n; ++j) arb_neg(arb_mat_entry(a, i, j), jacobian[i][j].raw());
        arb_add_ui(arb_mat_entry(a, i, i), arb_mat_entry(a, i, i), 1, precision);
        arb_set(arb_mat_entry(rhs, i, 0), b[i].raw());
    }
    const bool solved = arb_mat_solve(x, a, rhs, precision) != 0;
    std::vector<ErrorFloat> result;
    for (slong i = 0; i < n; ++i) {
        ErrorFloat entry(precision);
        arb_set(entry.raw(), arb_mat_entry(x, i, 0));
        result.push_back(std::move(entry));
    }
    arb_mat_clear(a);
    arb_mat_clear(x);
    arb_mat_clear(rhs);
    if (!solved)
        fail_invalid_values("The parameters lie too close to the singularity for the derivatives of the values: "
                            "I - J is not proven invertible");
    return result;
}

}  // namespace

Oracle::Pointed Oracle::pointed(const std::vector<bool> &marked, bool twice, const ComputationHooks &hooks) {
    if (!evaluated_) abort_with("The oracle has not been evaluated");
    if (marked.size() != system_.variables().size()) abort_index(marked.size(), system_.variables().size());
    const long precision = working_precision();
    using Column = std::vector<std::optional<ErrorFloat>>;
    std::map<std::uint64_t, std::pair<Column, Column>> pointed;  // by level: D C, D^2 C

    std::function<const std::pair<Column, Column> &(std::uint64_t)> at_level;
    std::function<const PolyaInputs<BallJet> &(std::size_t, std::uint64_t)> polya_jet;
    // (The tails' jets are bounded without the second derivatives when `twice` is off: they
    // are then not read.)
    std::map<std::pair<std::uint64_t, std::size_t>, PolyaInputs<BallJet>> polya_jets;
    const ErrorFloat zero(precision);
    const BallJet zero_jet{zero, zero, zero};

    // The jet of an expression at x^m: classes at x^m with their pointed values, calls at powers
    // from deeper levels, Polya nodes from their inputs' jets.
    auto expression_jet = [&](const Expr &expression, std::uint64_t m) -> BallJet {
        Column values(system_.size()), firsts(system_.size()), seconds(system_.size());
        if (auto found = levels_.find(m); found != levels_.end()) {
            values = found->second.values.classes;
            const auto &columns = at_level(m);
            firsts = columns.first;
            seconds = columns.second;
        }
        std::map<PoweredCall, BallJet> powered;
        for (const auto &invocation : collect_invocations(expression)) {
            if (invocation.exponent == 1) continue;
            const std::size_t index = system_.index_of(invocation.class_symbol.symbol);
            const std::uint64_t deeper = m * invocation.exponent;
            const auto &below = at_level(deeper);
            const Rational k(invocation.exponent);
            BallJet jet{*levels_.at(deeper).values.classes[index], zero, zero};
            if (below.first[index]) jet.first = tarnix::scale(k, *below.first[index]);
            if (twice && below.second[index]) jet.second = tarnix::scale(k * k, *below.second[index]);
            powered.insert_or_assign(PoweredCall{index, invocation.exponent}, std::move(jet));
        }
        std::unordered_map<Expr, PolyaInputs<BallJet>> polya;
        for_each_polya_operand(expression, [&](const Expr &operand) {
            polya.insert_or_assign(operand, polya_jet(system_.polya_operand_index(operand), m));
        });
        const std::vector<ErrorFloat> point = point_at_power(m, precision);  // the leaves keep a reference
        BallJetLeaves leaves(system_, point, marked, values, firsts, powered, BallArithmetic{precision}, &polya,
                             &seconds);
        Evaluator<BallJet, BallJetLeaves> evaluator(leaves);
        return evaluator.evaluate(expression);
    };

    // The jets of an operand's inputs at x^m: from the pointed values at the powers given one by
    // one, the tails bounded beyond them (polya_jets.h); at a point so small that its values were
    // proven self-bounded, everything bounded from the operand's value there.
    polya_jet = [&](std::size_t index, std::uint64_t m) -> const PolyaInputs<BallJet> & {
        if (auto found = polya_jets.find({m, index}); found != polya_jets.end()) return found->second;
        hooks.poll();
        const PolyaOperand &entry = system_.polya_operands()[index];
        const std::vector<ErrorFloat> point = point_at_power(m, precision);
        const ErrorFloat theta = monomial_bound(entry.least, point, precision);
        PolyaInputs<BallJet> jets(zero_jet);
        bool tails_bounded;
        auto given = polya_inputs_.find({m, index});
        const auto level = levels_.find(m);
        const bool self_bounded = given == polya_inputs_.end() || (level != levels_.end() && level->second.self_bounded);
        if (!self_bounded) {
            const PolyaInputs<ErrorFloat> &values = given->second.inputs;
            BallJet last = zero_jet;
            for (std::uint32_t j = 2; j <= values.last_power(); ++j) {
                BallJet at = expression_jet(entry.operand, m * j);
                const Rational factor(static_cast<long>(j));
                last = {values.powers[j - 2], tarnix::scale(factor, at.first), tarnix::scale(factor * factor, at.second)};
                jets.powers.push_back(last);
            }
            // Beyond J: a_j <= theta^(j - J) a_J, and the same for (D^e A)(t^j) = D^e a_j / j^e.
            const Rational j(static_cast<long>(values.last_power()));
            tails_bounded = bound_tail_jets(jets, theta * last.value, theta * tarnix::scale(Rational(1) / j, last.first),
                                            theta * tarnix::scale(Rational(1) / (j * j), last.second), theta, precision);
            if (tails_bounded) {
                for (std::size_t t = 0; t < kTailShapes; ++t) jets.tails[t].value = values.tails[t];
            }
        } else {
            const ErrorFloat a1 = ErrorFloat::exact(value_at_power(entry.operand, m, accuracy_bits_, 0, hooks).upper(precision));
            ErrorFloat tau(precision);
            for (const auto &x : point)
                if (arb_gt(x.raw(), tau.raw())) tau = ErrorFloat::exact(x.upper(precision));
            const std::uint64_t v = entry.least.total;
            const std::uint32_t last = entry.powers_needed;
            ErrorFloat power = a1;  // theta^(j-1) a1
            for (std::uint32_t j = 2; j <= last; ++j) {
                power = power * theta;
                const Rational factor(static_cast<long>(j));
                ErrorFloat first = tarnix::scale(factor, max_weighted_power(tau, v, 1, j - 1, precision) * a1);
                ErrorFloat second = tarnix::scale(factor * factor, max_weighted_power(tau, v, 2, j - 1, precision) * a1);
                BallJet jet{zero, zero, zero};
                arb_union(jet.value.raw(), zero.raw(), power.raw(), precision);
                arb_union(jet.first.raw(), zero.raw(), first.raw(), precision);
                arb_union(jet.second.raw(), zero.raw(), second.raw(), precision);
                jets.powers.push_back(std::move(jet));
            }
            tails_bounded = v > 0 && bound_tail_jets(jets, power * theta, max_weighted_power(tau, v, 1, last, precision) * a1,
                                                     max_weighted_power(tau, v, 2, last, precision) * a1, pow(tau, v),
                                                     precision);
        }
        if (!tails_bounded && entry.has_unbounded_node)
            fail_invalid_values("The parameters lie too close to 1 for the derivatives of multisets, cycles, power sets "
                                "or diagonals to be bounded");
        return polya_jets.emplace(std::make_pair(m, index), std::move(jets)).first->second;
    };

    at_level = [&](std::uint64_t m) -> const std::pair<Column, Column> & {
        if (auto found = pointed.find(m); found != pointed.end()) return found->second;
        hooks.poll();
        const Level &level = levels_.at(m);
        std::map<PoweredCall, BallJet> powered;
        for (const auto &call : system_.powered_calls_of(level.unknowns)) {
            const std::uint64_t deeper = m * call.exponent;
            BallJet jet{ErrorFloat(precision), ErrorFloat(precision), ErrorFloat(precision)};
            if (vanishing_[call.class_index]) {
                // 0 with its derivatives.
            } else if (level.self_bounded) {
                // B(t^k) and its derivatives lie in intervals [0, c B(t)].
                LevelProblem bounds;
                bounds.system = &system_;
                bounds.inputs.variables = level.values.parameters;
                const ErrorFloat &value = *level.values.classes[call.class_index];
                jet.value = self_bound(bounds, call, value, precision);
                jet.first = self_bound(bounds, call, value, precision, 1);
                if (twice) jet.second = self_bound(bounds, call, value, precision, 2);
            } else {
                const auto &below = at_level(deeper);
                const Rational k(call.exponent);
                jet.value = *levels_.at(deeper).values.classes[call.class_index];
                jet.first = tarnix::scale(k, *below.first[call.class_index]);
                if (twice) jet.second = tarnix::scale(k * k, *below.second[call.class_index]);
            }
            powered.insert_or_assign(call, std::move(jet));
        }
        std::vector<ErrorFloat> values;
        for (std::size_t i : level.unknowns) values.push_back(*level.values.classes[i]);
        LevelProblem problem;
        problem.system = &system_;
        problem.subset = level.unknowns;
        problem.inputs.variables = level.values.parameters;
        for (const auto &[call, jet] : powered) problem.inputs.powered.emplace(call, jet.value);
        for (std::size_t i : level.unknowns)
            for (std::size_t j : system_.calls(i))
                if (vanishing_[j]) problem.inputs.powered.insert_or_assign(PoweredCall{j, 1}, ErrorFloat(precision));
        std::unordered_map<Expr, PolyaInputs<BallJet>> polya;
        for (std::size_t index : system_.polya_operands_of(level.unknowns)) {
            const PolyaInputs<BallJet> &jets = polya_jet(index, m);
            const Expr &operand = system_.polya_operands()[index].operand;
            polya.insert_or_assign(operand, jets);
            problem.inputs.polya.insert_or_assign(
                operand, convert_inputs(jets, zero, [](const BallJet &jet) { return jet.value; }));
        }
        SubsetEvaluation at = evaluate_subset_at(problem, values, precision);

        // First order: the classes at t without derivatives; second: with their first ones.
        auto rest = [&](const Column &firsts, bool second) {
            BallJetLeaves leaves(system_, level.values.parameters, marked, level.values.classes, firsts, powered,
                                 BallArithmetic{precision}, &polya);
            Evaluator<BallJet, BallJetLeaves> evaluator(leaves);
            std::vector<ErrorFloat> result;
            for (std::size_t i : level.unknowns) {
                const BallJet &g = evaluator.evaluate(system_.expression(i));
                result.push_back(second ? g.second : g.first);
            }
            return result;
        };
        auto spread = [&](std::vector<ErrorFloat> solved) {
            Column column(system_.size());
            for (std::size_t i = 0; i < level.unknowns.size(); ++i) column[level.unknowns[i]] = std::move(solved[i]);
            return column;
        };
        Column first = spread(solve_one_minus(at.jacobian, rest(Column(system_.size()), false), precision));
        Column second = twice ? spread(solve_one_minus(at.jacobian, rest(first, true), precision))
                              : Column(system_.size());
        return pointed.emplace(m, std::make_pair(std::move(first), std::move(second))).first->second;
    };

    const auto &top = at_level(1);
    Pointed result;
    for (std::size_t i = 0; i < system_.size(); ++i) {
        result.once.push_back(top.first[i] ? *top.first[i] : ErrorFloat(precision));
        if (twice) result.twice.push_back(top.second[i] ? *top.second[i] : ErrorFloat(precision));
    }
    return result;
}

std::vector<bool> Oracle::only_variable(std::size_t variable) const {
    if (variable >= system_.variables().size()) abort_index(variable, system_.variables().size());
    std::vector<bool> marked(system_.variables().size(), false);
    marked[variable] = true;
    return marked;
}

Oracle::Pointed Oracle::pointed_twice(std::size_t variable, const ComputationHooks &hooks) {
    return pointed(only_variable(variable), true, hooks);
}

Oracle::Pointed Oracle::pointed_twice(const std::vector<bool> &marked, const ComputationHooks &hooks) {
    return pointed(marked, true, hooks);
}

std::vector<ErrorFloat> Oracle::pointed_values(std::size_t variable, const ComputationHooks &hooks) {
    return pointed(only_variable(variable), false, hooks).once;
}

}  // namespace tarnix
