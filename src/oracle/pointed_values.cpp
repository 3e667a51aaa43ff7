// The class values pointed at the atoms of one variable: x_v ∂C/∂x_v, level by level.
//
// At the point t = x^m, D = t_v ∂/∂t_v of C = G(t, C, C(t^k)) gives
//   D C = (∂G/∂t_v)·t_v + J·D C + Σ_(B,k) ∂G/∂B(t^k) · k·(D B)(t^k),
// so D C = (I - J)^-1 (the rest). The rest is the slope of G evaluated over dual numbers: t_v
// carries slope t_v, the classes at t slope 0, a class at t^k slope k times its pointed value at
// level mk. Levels solved self-bounded take their calls at powers with slope 0: those calls weigh
// less than the values' accuracy there.
#include <map>

#include "math/arb.h"
#include "math/expr_evaluate.h"
#include "oracle/level_solver.h"
#include "oracle/oracle.h"

namespace tarnix {
namespace {

struct Dual {
    ErrorFloat value;
    ErrorFloat slope;
};

class DualLeaves {
public:
    DualLeaves(const ClassSystem &system, const std::vector<ErrorFloat> &point, std::size_t marked,
               const std::vector<std::optional<ErrorFloat>> &values, const std::map<PoweredCall, Dual> &powered,
               long precision)
        : system_(system), point_(point), marked_(marked), values_(values), powered_(powered), precision_(precision) {
        for (std::size_t i = 0; i < system.variables().size(); ++i) positions_.emplace(system.variables()[i].symbol, i);
    }

    Dual constant(const Rational &c) const { return {ErrorFloat::of_rational(c, precision_), ErrorFloat(precision_)}; }
    Dual variable(Symbol v) const {
        auto found = positions_.find(v);
        if (found == positions_.end()) abort_missing_value();
        const ErrorFloat &x = point_[found->second];
        return {x, found->second == marked_ ? x : ErrorFloat(precision_)};
    }
    Dual call(Symbol f, const std::vector<Expr> &args) const {
        std::uint16_t exponent = invocation_of_call(f, args).exponent;
        std::size_t index = system_.index_of(f);
        if (index == system_.size()) abort_with("no entry found for key");
        if (exponent == 1) {
            if (!values_[index]) abort_missing_value();
            return {*values_[index], ErrorFloat(precision_)};
        }
        auto found = powered_.find(PoweredCall{index, exponent});
        if (found == powered_.end()) abort_missing_value();
        return found->second;
    }
    Dual add(const Dual &a, const Dual &b) const { return {a.value + b.value, a.slope + b.slope}; }
    Dual subtract(const Dual &a, const Dual &b) const { return {a.value - b.value, a.slope - b.slope}; }
    Dual multiply(const Dual &a, const Dual &b) const {
        return {a.value * b.value, a.slope * b.value + a.value * b.slope};
    }
    Dual invert(const Dual &x) const {
        ErrorFloat inverse_value = inverse(x.value);
        return {inverse_value, -(x.slope * inverse_value * inverse_value)};
    }
    Dual divide(const Dual &a, const Dual &b) const { return multiply(a, invert(b)); }
    Dual scale(const Rational &c, const Dual &x) const { return {tarnix::scale(c, x.value), tarnix::scale(c, x.slope)}; }
    Dual power(const Dual &x, unsigned long exponent) const {
        ErrorFloat below = pow(x.value, exponent - 1);
        return {below * x.value, tarnix::scale(Rational(static_cast<long>(exponent)), below * x.slope)};
    }

private:
    const ClassSystem &system_;
    const std::vector<ErrorFloat> &point_;
    std::size_t marked_;
    const std::vector<std::optional<ErrorFloat>> &values_;
    const std::map<PoweredCall, Dual> &powered_;
    long precision_;
    std::unordered_map<Symbol, std::size_t> positions_;
};

// Solves (I - J) x = b over balls (a proven enclosure), or aborts when I - J cannot be proven
// invertible.
std::vector<ErrorFloat> solve_one_minus(const std::vector<std::vector<ErrorFloat>> &jacobian,
                                        const std::vector<ErrorFloat> &b, long precision) {
    const slong n = static_cast<slong>(b.size());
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
    if (!solved) abort_with("The derivative of the class equations cannot be solved: I - J is not invertible");
    return result;
}

}  // namespace

std::vector<ErrorFloat> Oracle::pointed_values(std::size_t variable, const ComputationHooks &hooks) {
    if (!evaluated_) abort_with("The oracle has not been evaluated");
    if (variable >= system_.variables().size()) abort_index(variable, system_.variables().size());
    const long precision = working_precision();
    std::map<std::uint64_t, std::vector<std::optional<ErrorFloat>>> pointed;

    std::function<const std::vector<std::optional<ErrorFloat>> &(std::uint64_t)> at_level =
        [&](std::uint64_t m) -> const std::vector<std::optional<ErrorFloat>> & {
        if (auto found = pointed.find(m); found != pointed.end()) return found->second;
        hooks.poll();
        const Level &level = levels_.at(m);
        std::map<PoweredCall, Dual> powered;
        for (const auto &call : system_.powered_calls_of(level.subset)) {
            const std::uint64_t deeper = m * call.exponent;
            ErrorFloat value(precision), slope(precision);
            if (level.self_bounded) {
                // B(t^k) lies in [0, tau^((k-1)s) B(t)]; its slope is below the accuracy.
                LevelProblem bounds;
                bounds.system = &system_;
                bounds.inputs.variables = level.values.parameters;
                value = self_bound(bounds, call, *level.values.classes[call.class_index], precision);
            } else {
                value = *levels_.at(deeper).values.classes[call.class_index];
                slope = tarnix::scale(Rational(call.exponent), *at_level(deeper)[call.class_index]);
            }
            powered.insert_or_assign(call, Dual{std::move(value), std::move(slope)});
        }
        DualLeaves leaves(system_, level.values.parameters, variable, level.values.classes, powered, precision);
        Evaluator<Dual, DualLeaves> evaluator(leaves);
        std::vector<ErrorFloat> rest;
        std::vector<ErrorFloat> values;
        for (std::size_t i : level.subset) {
            rest.push_back(evaluator.evaluate(system_.expression(i)).slope);
            values.push_back(*level.values.classes[i]);
        }
        LevelProblem problem;
        problem.system = &system_;
        problem.subset = level.subset;
        problem.inputs.variables = level.values.parameters;
        for (const auto &[call, dual] : powered) problem.inputs.powered.emplace(call, dual.value);
        SubsetEvaluation at = evaluate_subset_at(problem, values, precision);
        std::vector<ErrorFloat> solved = solve_one_minus(at.jacobian, rest, precision);
        std::vector<std::optional<ErrorFloat>> result(system_.size());
        for (std::size_t i = 0; i < level.subset.size(); ++i) result[level.subset[i]] = std::move(solved[i]);
        return pointed.emplace(m, std::move(result)).first->second;
    };

    const auto &top = at_level(1);
    std::vector<ErrorFloat> result;
    for (std::size_t i = 0; i < system_.size(); ++i) result.push_back(top[i] ? *top[i] : ErrorFloat(precision));
    return result;
}

}  // namespace tarnix
