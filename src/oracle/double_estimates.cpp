#include "oracle/double_estimates.h"

#include <cmath>
#include <numeric>

#include "math/expr_evaluate.h"
#include "math/linear_solve.h"
#include "oracle/jet_leaves.h"
#include "oracle/level_solver.h"
#include "oracle/point_leaves.h"
#include "oracle/subset_evaluation.h"
#include "support/failure.h"

namespace tarnix {

bool estimates_in_doubles_apply(const ClassSystem &system) {
    std::vector<std::size_t> all(system.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    return system.powered_calls_of(all).empty() && system.polya_operands().empty();
}

std::optional<DoubleEstimate> estimate_in_doubles(const ClassSystem &system, const std::vector<double> &point,
                                                  std::size_t variable, const ComputationHooks &hooks,
                                                  const std::vector<double> &below) {
    std::vector<bool> marked(system.variables().size(), false);
    if (variable < marked.size()) marked[variable] = true;
    return estimate_in_doubles(system, point, marked, hooks, below);
}

std::optional<DoubleEstimate> estimate_in_doubles(const ClassSystem &system, const std::vector<double> &point,
                                                  const std::vector<bool> &marked, const ComputationHooks &hooks,
                                                  const std::vector<double> &below) {
    const std::size_t n = system.size();
    std::vector<std::size_t> all(n);
    std::iota(all.begin(), all.end(), std::size_t{0});
    const PointInputs<double> inputs{point, {}};
    auto values = approximate_in_doubles(system, all, inputs, hooks, below);
    if (!values) return std::nullopt;
    try {
        DoublePointLeaves leaves(system, inputs, all, *values);
        Evaluation<double> at = evaluate_subset<double>(system, all, leaves, true, 0.0);
        one_minus(at.jacobian, 1.0);

        // D C = (I - J)^-1 (the first-order rest), D^2 C likewise with D C in the jets.
        const std::vector<std::optional<double>> known(values->begin(), values->end());
        const std::map<PoweredCall, Jet<double>> no_powered;
        auto pointed = [&](const std::vector<std::optional<double>> &firsts, bool second) {
            JetLeaves<double, DoubleArithmetic> jets(system, point, marked, known, firsts, no_powered, {});
            Evaluator<Jet<double>, JetLeaves<double, DoubleArithmetic>> evaluator(jets);
            std::vector<double> rest;
            for (std::size_t i = 0; i < n; ++i) {
                const Jet<double> &g = evaluator.evaluate(system.expression(i));
                rest.push_back(second ? g.second : g.first);
            }
            return solve_linear_system(at.jacobian, std::move(rest), DoubleField{}, hooks);
        };
        DoubleEstimate estimate;
        estimate.once = pointed(std::vector<std::optional<double>>(n), false);
        estimate.twice = pointed(std::vector<std::optional<double>>(estimate.once.begin(), estimate.once.end()), true);
        // Inside the domain every value and derivative is non-negative; beyond the singularity
        // (or where rounding reaches it) I - J changes sign.
        for (std::size_t i = 0; i < n; ++i)
            if (!(estimate.once[i] >= 0 && estimate.twice[i] >= 0 && std::isfinite(estimate.twice[i])))
                return std::nullopt;
        estimate.values = std::move(*values);
        return estimate;
    } catch (const OutsideDomain &) {
        return std::nullopt;
    } catch (const Abort &) {
        return std::nullopt;  // I - J singular
    }
}

}  // namespace tarnix
