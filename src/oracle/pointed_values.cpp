// Oracle::pointed: the values pointed once and twice (pointed_values.h), one PointedValues per
// request.
#include "oracle/pointed_values.h"

#include "math/arb.h"
#include "math/expr_evaluate.h"
#include "math/expr_walk.h"
#include "oracle/jet_leaves.h"

namespace tarnix {
namespace {

using BallJetLeaves = JetLeaves<ErrorFloat, BallArithmetic>;

// Solves (I - J) x = b over balls (a proven enclosure); InvalidValues when I - J cannot be proven
// invertible.
std::vector<ErrorFloat> solve_one_minus(const std::vector<std::vector<ErrorFloat>> &jacobian,
                                        const std::vector<ErrorFloat> &b, long precision) {
    const slong n = static_cast<slong>(b.size());
    // A level without unknowns has nothing to solve; returning here skips allocating zero-sized
    // matrices.
    if (n == 0) return {};
    arb_mat_t a, x, rhs;
    arb_mat_init(a, n, n);
    arb_mat_init(x, n, 1);
    arb_mat_init(rhs, n, 1);
    for (slong i = 0; i < n; ++i) {
        // A = I - J: every Jacobian entry is negated, then 1 is added on the diagonal. For J =
        // [[0.5]] and b = [1], A = [[0.5]] and x = [2].
        for (slong j = 0; j < n; ++j) arb_neg(arb_mat_entry(a, i, j), jacobian[i][j].raw());
        arb_add_ui(arb_mat_entry(a, i, i), arb_mat_entry(a, i, i), 1, precision);
        arb_set(arb_mat_entry(rhs, i, 0), b[i].raw());
    }
    // arb_mat_solve returns 0 when it cannot prove A invertible at this precision. The entries are
    // still copied and the matrices cleared before fail_invalid_values throws, so nothing leaks on
    // failure.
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

Oracle::PointedValues::PointedValues(Oracle &oracle, const std::vector<bool> &marked, bool twice,
                                     const ComputationHooks &hooks)
    : oracle_(oracle), system_(oracle.system_), marked_(marked), twice_(twice), hooks_(hooks),
      precision_(oracle.working_precision()), zero_(precision_), zero_jet_{zero_, zero_, zero_} {}

// Solves level 1, pulling in deeper levels as it goes. A class without a column entry (vanishing,
// or not an unknown) is reported as the exact value 0.
Oracle::Pointed Oracle::PointedValues::at_parameters() {
    const Columns &top = at_level(1);
    Pointed result;
    for (std::size_t i = 0; i < system_.size(); ++i) {
        result.once.push_back(top.once[i] ? *top.once[i] : ErrorFloat(precision_));
        if (twice_) result.twice.push_back(top.twice[i] ? *top.twice[i] : ErrorFloat(precision_));
    }
    return result;
}

// Columns are memoized by power m, so a level that several callers reach at the same power is
// solved once. The level must already be held by the oracle; levels_.at throws otherwise.
const Oracle::PointedValues::Columns &Oracle::PointedValues::at_level(std::uint64_t m) {
    if (auto found = columns_.find(m); found != columns_.end()) return found->second;
    hooks_.poll();
    const Level &level = oracle_.levels_.at(m);
    // The powered jets come first because problem_at copies their values in as constant inputs.
    const std::map<PoweredCall, BallJet> powered = powered_jets(m, level);
    std::vector<ErrorFloat> values;
    // The values follow the order of level.unknowns, the same order as the Jacobian rows and the
    // problem subset.
    for (std::size_t i : level.unknowns) values.push_back(*level.values.classes[i]);
    PolyaJets polya;
    const LevelProblem problem = problem_at(m, level, powered, polya);
    // J is taken once and serves both orders. Differentiating C = G(C) gives (I - J) DC = b1, and
    // differentiating again gives (I - J) D²C = b2 with the same J.
    const SubsetEvaluation at = evaluate_subset_at(problem, values, precision_);
    // First order: the classes at t without derivatives; second: with their first ones.
    Columns columns;
    // b1 is the first component of G with the unknowns' derivatives absent, which is the part of
    // DG that J does not multiply.
    columns.once = solved(level, at.jacobian, powered, polya, Column(system_.size()), false);
    // At second order, the unknowns carry their first derivatives, so the second component
    // collects every term except J·D²C.
    columns.twice = twice_ ? solved(level, at.jacobian, powered, polya, columns.once, true) : Column(system_.size());
    return columns_.emplace(m, std::move(columns)).first->second;
}

// Chain rule for a call C(t^k): D[C(x^k)] = k·(DC)(x^k) and D²[C(x^k)] = k²·(D²C)(x^k). For k = 2,
// first = 2·(DC at level 2m).
std::map<PoweredCall, BallJet> Oracle::PointedValues::powered_jets(std::uint64_t m, const Level &level) {
    std::map<PoweredCall, BallJet> powered;
    for (const auto &call : system_.powered_calls_of(level.unknowns)) {
        const std::uint64_t deeper = m * call.exponent;
        BallJet jet{ErrorFloat(precision_), ErrorFloat(precision_), ErrorFloat(precision_)};
        // A vanishing class keeps the all-zero jet.
        if (oracle_.vanishing_[call.class_index]) {
            // 0 with its derivatives.
        } else if (level.self_bounded) {
            // A self-bounded level was solved without higher powers, so there is no deeper level
            // to descend into; bounds take the place of values.
            jet = self_bounded_jet(level, call);
        } else {
            // The recursion stops at self-bounded levels, which never call at_level for a deeper
            // power.
            const Columns &below = at_level(deeper);
            const Rational k(call.exponent);
            // The value is the deeper level's proven value; the derivatives are its pointed
            // columns scaled by k and k².
            jet.value = *oracle_.levels_.at(deeper).values.classes[call.class_index];
            jet.first = tarnix::scale(k, *below.once[call.class_index]);
            // Without twice, the second derivative stays 0 and is never read.
            if (twice_) jet.second = tarnix::scale(k * k, *below.twice[call.class_index]);
        }
        powered.insert_or_assign(call, std::move(jet));
    }
    return powered;
}

// B(t^k) and its derivatives lie in intervals [0, c B(t)].
BallJet Oracle::PointedValues::self_bounded_jet(const Level &level, const PoweredCall &call) const {
    // Only the system and this level's parameter values are filled in; that problem is all
    // self_bound receives here.
    LevelProblem bounds;
    bounds.system = &system_;
    bounds.inputs.variables = level.values.parameters;
    const ErrorFloat &value = *level.values.classes[call.class_index];
    BallJet jet{ErrorFloat(precision_), ErrorFloat(precision_), ErrorFloat(precision_)};
    // These are bounds of order 0, 1 and 2 for the value and its derivatives. The second is
    // computed only when twice is set.
    jet.value = self_bound(bounds, call, value, precision_);
    jet.first = self_bound(bounds, call, value, precision_, 1);
    if (twice_) jet.second = self_bound(bounds, call, value, precision_, 2);
    return jet;
}

LevelProblem Oracle::PointedValues::problem_at(std::uint64_t m, const Level &level,
                                               const std::map<PoweredCall, BallJet> &powered, PolyaJets &polya) {
    // The problem mirrors the level's solved problem: its subset is the unknowns, and its inputs
    // are the jets' values.
    LevelProblem problem;
    problem.system = &system_;
    problem.subset = level.unknowns;
    problem.inputs.variables = level.values.parameters;
    for (const auto &[call, jet] : powered) problem.inputs.powered.emplace(call, jet.value);
    // Vanishing classes are not among the unknowns. PointLookup resolves an exponent-1 call
    // outside the subset through powered, so each one needs an explicit 0 there, or the lookup
    // aborts.
    for (std::size_t i : level.unknowns)
        for (std::size_t j : system_.calls(i))
            if (oracle_.vanishing_[j]) problem.inputs.powered.insert_or_assign(PoweredCall{j, 1}, ErrorFloat(precision_));
    // Each Polya operand is kept twice: as jets in polya for the derivative leaves, and as plain
    // values in the problem.
    for (std::size_t index : system_.polya_operands_of(level.unknowns)) {
        const PolyaInputs<BallJet> &jets = polya_jet(index, m);
        const Expr &operand = system_.polya_operands()[index].operand;
        polya.insert_or_assign(operand, jets);
        problem.inputs.polya.insert_or_assign(
            operand, convert_inputs(jets, zero_, [](const BallJet &jet) { return jet.value; }));
    }
    return problem;
}

Oracle::PointedValues::Column Oracle::PointedValues::solved(const Level &level,
                                                            const std::vector<std::vector<ErrorFloat>> &jacobian,
                                                            const std::map<PoweredCall, BallJet> &powered,
                                                            const PolyaJets &polya, const Column &firsts,
                                                            bool second) const {
    // Each unknown's expression is evaluated as a jet. Marked variables carry derivatives, and the
    // unknowns carry firsts, which is empty at first order.
    BallJetLeaves leaves(system_, level.values.parameters, marked_, level.values.classes, firsts, powered,
                         BallArithmetic{precision_}, &polya);
    Evaluator<BallJet, BallJetLeaves> evaluator(leaves);
    std::vector<ErrorFloat> rest;
    for (std::size_t i : level.unknowns) {
        const BallJet &g = evaluator.evaluate(system_.expression(i));
        rest.push_back(second ? g.second : g.first);
    }
    // (I - J) D = rest. On failure this throws InvalidValues for parameters too close to the
    // singularity.
    std::vector<ErrorFloat> solution = solve_one_minus(jacobian, rest, precision_);
    Column column(system_.size());
    // Only the unknowns are filled; every other class stays empty, and at_parameters turns that
    // into 0.
    for (std::size_t i = 0; i < level.unknowns.size(); ++i) column[level.unknowns[i]] = std::move(solution[i]);
    return column;
}

// The jet of an arbitrary expression at power m. When level m is held, its values and pointed
// columns serve the exponent-1 calls; otherwise those columns stay empty.
BallJet Oracle::PointedValues::expression_jet(const Expr &expression, std::uint64_t m) {
    Column values(system_.size()), firsts(system_.size()), seconds(system_.size());
    if (auto found = oracle_.levels_.find(m); found != oracle_.levels_.end()) {
        values = found->second.values.classes;
        const Columns &columns = at_level(m);
        firsts = columns.once;
        seconds = columns.twice;
    }
    const std::map<PoweredCall, BallJet> powered = powered_jets_of(expression, m);
    PolyaJets polya;
    for_each_polya_operand(expression, [&](const Expr &operand) {
        polya.insert_or_assign(operand, polya_jet(system_.polya_operand_index(operand), m));
    });
    const std::vector<ErrorFloat> point = oracle_.point_at_power(m, precision_);  // the leaves keep a reference
    BallJetLeaves leaves(system_, point, marked_, values, firsts, powered, BallArithmetic{precision_}, &polya, &seconds);
    Evaluator<BallJet, BallJetLeaves> evaluator(leaves);
    return evaluator.evaluate(expression);
}

// The jets of the expression's calls at powers, from the deeper levels.
std::map<PoweredCall, BallJet> Oracle::PointedValues::powered_jets_of(const Expr &expression, std::uint64_t m) {
    // Unlike powered_jets, this always descends to level m·k and checks neither vanishing nor
    // self-bounding. A missing derivative column leaves that derivative at 0.
    std::map<PoweredCall, BallJet> powered;
    for (const auto &invocation : collect_invocations(expression)) {
        // Exponent-1 calls are served from the level's own columns set up in expression_jet.
        if (invocation.exponent == 1) continue;
        const std::size_t index = system_.index_of(invocation.class_symbol.symbol);
        const std::uint64_t deeper = m * invocation.exponent;
        const Columns &below = at_level(deeper);
        const Rational k(invocation.exponent);
        BallJet jet{*oracle_.levels_.at(deeper).values.classes[index], zero_, zero_};
        if (below.once[index]) jet.first = tarnix::scale(k, *below.once[index]);
        if (twice_ && below.twice[index]) jet.second = tarnix::scale(k * k, *below.twice[index]);
        powered.insert_or_assign(PoweredCall{index, invocation.exponent}, std::move(jet));
    }
    return powered;
}

// Memoized by (m, operand index). theta is the ratio bound used below: a_j <= theta^(j - J)·a_J.
const PolyaInputs<BallJet> &Oracle::PointedValues::polya_jet(std::size_t index, std::uint64_t m) {
    if (auto found = polya_jets_.find({m, index}); found != polya_jets_.end()) return found->second;
    hooks_.poll();
    const PolyaOperand &entry = system_.polya_operands()[index];
    const std::vector<ErrorFloat> point = oracle_.point_at_power(m, precision_);
    const ErrorFloat theta = monomial_bound(entry.least, point, precision_);
    PolyaInputs<BallJet> jets(zero_jet_);
    auto given = oracle_.polya_inputs_.find({m, index});
    const auto level = oracle_.levels_.find(m);
    // Exact jets need the oracle's proven inputs at (m, operand). Without those inputs, or on a
    // self-bounded level, only bounds are available.
    const bool self_bounded =
        given == oracle_.polya_inputs_.end() || (level != oracle_.levels_.end() && level->second.self_bounded);
    const bool tails_bounded = self_bounded ? jets_from_bounds(entry, m, point, theta, jets)
                                            : jets_from_given_inputs(entry, m, given->second.inputs, theta, jets);
    // Unbounded tails are fatal only for an operand flagged has_unbounded_node; otherwise the jets
    // are kept as they stand.
    if (!tails_bounded && entry.has_unbounded_node)
        fail_invalid_values("The parameters lie too close to 1 for the derivatives of multisets, cycles, power sets "
                            "or diagonals to be bounded");
    return polya_jets_.emplace(std::make_pair(m, index), std::move(jets)).first->second;
}

bool Oracle::PointedValues::jets_from_given_inputs(const PolyaOperand &entry, std::uint64_t m,
                                                   const PolyaInputs<ErrorFloat> &values, const ErrorFloat &theta,
                                                   PolyaInputs<BallJet> &jets) {
    BallJet last = zero_jet_;
    // For j from 2 to J, the value comes from the proven inputs. The derivatives come from the
    // operand's jet at power m·j, scaled by j and j². For j = 3, first = 3·(DA)(t^3m).
    for (std::uint32_t j = 2; j <= values.last_power(); ++j) {
        BallJet at = expression_jet(entry.operand, m * j);
        const Rational factor(static_cast<long>(j));
        // powers[0] holds exponent 2, hence j - 2.
        last = {values.powers[j - 2], tarnix::scale(factor, at.first), tarnix::scale(factor * factor, at.second)};
        jets.powers.push_back(last);
    }
    // Beyond J: a_j <= theta^(j - J) a_J, and the same for (D^e A)(t^j) = D^e a_j / j^e.
    const Rational j(static_cast<long>(values.last_power()));
    // Dividing by J and J² turns the last derivatives back into D^e A at t^J before the theta
    // factor applies.
    const bool tails_bounded =
        bound_tail_jets(jets, theta * last.value, theta * tarnix::scale(Rational(1) / j, last.first),
                        theta * tarnix::scale(Rational(1) / (j * j), last.second), theta, precision_);
    if (tails_bounded)
        for (std::size_t t = 0; t < kTailShapes; ++t) jets.tails[t].value = values.tails[t];
    return tails_bounded;
}

bool Oracle::PointedValues::jets_from_bounds(const PolyaOperand &entry, std::uint64_t m,
                                             const std::vector<ErrorFloat> &point, const ErrorFloat &theta,
                                             PolyaInputs<BallJet> &jets) {
    // Every jet here is an interval [0, bound], so only the upper end of A at power m is kept, as
    // an exact ball.
    const ErrorFloat a1 =
        ErrorFloat::exact(oracle_.value_at_power(entry.operand, m, oracle_.accuracy_bits_, 0, hooks_).upper(precision_));
    ErrorFloat tau(precision_);
    // tau is the largest upper bound among the point's coordinates, starting from 0.
    for (const auto &x : point)
        if (arb_gt(x.raw(), tau.raw())) tau = ErrorFloat::exact(x.upper(precision_));
    const std::uint64_t v = entry.least.total;
    const std::uint32_t last = entry.powers_needed;
    // power is multiplied by theta at each step: theta·a1 at j = 2, theta²·a1 at j = 3.
    ErrorFloat power = a1;  // theta^(j-1) a1
    for (std::uint32_t j = 2; j <= last; ++j) {
        power = power * theta;
        const Rational factor(static_cast<long>(j));
        ErrorFloat first = tarnix::scale(factor, max_weighted_power(tau, v, 1, j - 1, precision_) * a1);
        ErrorFloat second = tarnix::scale(factor * factor, max_weighted_power(tau, v, 2, j - 1, precision_) * a1);
        BallJet jet{zero_, zero_, zero_};
        // The union with 0 makes each entry a ball covering the interval from 0 to its bound.
        arb_union(jet.value.raw(), zero_.raw(), power.raw(), precision_);
        arb_union(jet.first.raw(), zero_.raw(), first.raw(), precision_);
        arb_union(jet.second.raw(), zero_.raw(), second.raw(), precision_);
        jets.powers.push_back(std::move(jet));
    }
    // When the least monomial has total degree 0 (v = 0), the && short-circuits, no tail bound is
    // tried, and the result is false.
    return v > 0 && bound_tail_jets(jets, power * theta, max_weighted_power(tau, v, 1, last, precision_) * a1,
                                    max_weighted_power(tau, v, 2, last, precision_) * a1, pow(tau, v), precision_);
}

Oracle::Pointed Oracle::pointed(const std::vector<bool> &marked, bool twice, const ComputationHooks &hooks) {
    // Pointed values are taken at the oracle's current levels and values, so an evaluation must
    // come first.
    if (!evaluated_) abort_with("The oracle has not been evaluated");
    if (marked.size() != system_.variables().size()) abort_index(marked.size(), system_.variables().size());
    // Each request builds a fresh PointedValues, so its column and jet caches never outlive one
    // call.
    return PointedValues(*this, marked, twice, hooks).at_parameters();
}

std::vector<bool> Oracle::only_variable(std::size_t variable) const {
    // The mask marks only the given variable, so D = x_v ∂/∂x_v.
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
    // With twice false, only first-order columns are solved, and twice in the result stays empty.
    return pointed(only_variable(variable), false, hooks).once;
}

}  // namespace tarnix
