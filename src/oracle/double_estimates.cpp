/*
 * Estimates in doubles the values of a class system at a point, the first and second pointed
 * derivatives of every class, and from these the means and covariances of chosen variables. An
 * Estimator keeps one Level per exponent m, which is the system solved at x^m. Solving a level
 * first needs the deeper levels m·k that its calls at powers read, and the Polya inputs a_2, a_3,
 * ... built from operand values at x^(mj). The work therefore climbs in m until a level is tiny,
 * where calls at powers are taken from the level's own values or set to 0. Derivatives reuse the
 * same levels: at_level solves (I - J) against the explicit parts of D G, with the jets of deeper
 * levels standing for calls at powers. Any failure is thrown as NoEstimate or OutsideDomain, and
 * attempt turns it into an empty optional.
 */
#include "oracle/double_estimates.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <unordered_map>

#include "gf/invocation.h"
#include "math/expr_evaluate.h"
#include "math/expr_walk.h"
#include "math/linear_solve.h"
#include "oracle/jet_leaves.h"
#include "oracle/level_solver.h"
#include "oracle/point_leaves.h"
#include "oracle/subset_evaluation.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// A point at which every object of positive size has a monomial below this is tiny: there
// B(t^k) / B(t) <= t^(k-1) for a class without objects of size 0, which doubles do not see next to
// B(t).
constexpr double kTinyPoint = 0x1p-64;
// The inputs of a Polya node stop at the first power whose tail weighs less than this against the
// operand's value.
constexpr double kNegligibleTail = 0x1p-60;
// More powers than this one by one: a point too close to 1 to be worth estimating (the proofs go
// further).
constexpr std::uint32_t kMostPolyaPowers = 1u << 12;
// These cap the recursion depth and the level exponent m. level() and polya_inputs() throw
// NoEstimate past either, so a point whose powers do not turn tiny soon gives no estimate instead
// of recursing without end.
constexpr unsigned kMostDepth = 64;
constexpr std::uint64_t kMostPower = std::uint64_t{1} << 40;
// Rounds of a tiny level that takes the calls at powers of classes with objects of size 0 from
// its own values.
constexpr int kTinyRounds = 8;

using Column = std::vector<std::optional<double>>;
using DoubleJet = Jet<double>;
using DoubleJetLeaves = JetLeaves<double, DoubleArithmetic>;

// No estimate at this point.
struct NoEstimate {};

// Every class index from 0 to size() - 1, ascending, which is the form closure() returns; the
// level-1 subset built from it therefore has its solution entries in class order.
std::vector<std::size_t> all_classes(const ClassSystem &system) {
    std::vector<std::size_t> all(system.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    return all;
}

// An upper bound of t^n over the objects n of an operand (polya_values.h), in doubles.
double monomial_bound(const LeastSizes &least, const std::vector<double> &point) {
    // tau is the largest coordinate. product bounds t^n by the per-variable least sizes, tau^total
    // bounds it by the least total size, and the smaller bound is kept. Example: point (0.5,
    // 0.25), per-variable (1, 2) and total 3 give product 0.5·0.0625 = 0.03125 and tau^3 = 0.125,
    // so the result is 0.03125. Variables past per_variable add no factor.
    double tau = 0, product = 1;
    for (std::size_t i = 0; i < point.size(); ++i) {
        tau = std::max(tau, point[i]);
        if (i < least.per_variable.size() && least.per_variable[i] > 0)
            product *= std::pow(point[i], static_cast<double>(least.per_variable[i]));
    }
    return std::min(product, std::pow(tau, static_cast<double>(least.total)));
}

// Relative equality within 1e-15 of the larger magnitude. Two zeros are close, but a zero and a
// non-zero value never are. The rounds of a tiny level use this to decide they have settled.
bool close(double a, double b) { return std::fabs(a - b) <= 1e-15 * std::max(std::fabs(a), std::fabs(b)); }

// The values of the classes level by level (level m at the point x^m), and their jets.
class Estimator {
public:
    // Keeps references to the system and the hooks, which must outlive the estimator; the point is
    // held by value.
    Estimator(const ClassSystem &system, const std::vector<double> &point, const ComputationHooks &hooks)
        : system_(system), point_(point), hooks_(hooks) {}

    // One solved level holds its subset, its solution in subset order and its values by class
    // index, with empty entries for classes not held. It also keeps the inputs the solve used and
    // I - J, built on demand for the derivative solves.
    struct Level {
        std::vector<double> point;
        bool tiny = false;
        std::vector<std::size_t> subset;  // the classes held, ascending
        Column values;                    // by class index
        std::vector<double> solution;     // in subset order
        PointInputs<double> inputs;
        std::optional<Matrix<double>> one_minus_jacobian;
        bool solved = false;
    };

    // The level m holding (at least) the classes; `start`: values below the solution for them.
    Level &level(std::uint64_t m, const std::vector<std::size_t> &classes, unsigned depth,
                 const std::vector<double> &start = {}) {
        // std::map keeps references to its entries across later insertions, so `level` stays valid
        // while solve() recursively creates deeper levels.
        if (depth > kMostDepth || m > kMostPower) throw NoEstimate{};
        Level &level = levels_[m];
        // On a fresh level the point x^m is computed once and must be finite, and tininess is
        // decided once.
        if (level.point.empty()) {
            level.point = level_point(m);
            for (double t : level.point)
                if (!std::isfinite(t)) throw NoEstimate{};
            level.tiny = tiny(m);
        }
        // Classes already held are seeds too, so a level only grows and never drops classes that
        // earlier callers read. A tiny level also needs every class called at powers, because it
        // takes those values from itself.
        std::vector<std::size_t> seeds = classes;
        seeds.insert(seeds.end(), level.subset.begin(), level.subset.end());
        std::vector<std::size_t> wanted =
            level.tiny ? system_.closure_under_powered_calls(system_.closure(seeds)) : system_.closure(seeds);
        // When nothing new is wanted, the stored solution stands.
        if (level.solved && wanted == level.subset) return level;
        hooks_.poll();
        // A start of a different length cannot be matched to the subset, so the solve starts cold.
        std::vector<double> warm = start.size() == wanted.size() ? start : std::vector<double>{};
        if (level.tiny)
            solve_tiny(level, std::move(wanted));
        else
            solve(m, level, std::move(wanted), depth, warm);
        return level;
    }

    // D C and D^2 C of every class at level 1 (which must hold them all).
    std::pair<Column, Column> pointed(const std::vector<bool> &marked) {
        // Columns and Polya jets depend on the marking, so they are dropped; solved levels do not
        // depend on it and are kept.
        marked_ = marked;
        columns_.clear();
        polya_jets_.clear();
        return at_level(1);
    }

private:
    // ---- values -----------------------------------------------------------------------------

    void solve(std::uint64_t m, Level &level, std::vector<std::size_t> subset, unsigned depth,
               const std::vector<double> &start) {
        // Each call at power k reads its class's value from level m·k, one depth deeper, and each
        // Polya operand reads its inputs at x^m. The subset is then solved with these as
        // constants.
        PointInputs<double> inputs;
        inputs.variables = level.point;
        for (const auto &call : system_.powered_calls_of(subset)) {
            const Level &deeper = this->level(m * call.exponent, {call.class_index}, depth + 1);
            inputs.powered.insert_or_assign(call, *deeper.values[call.class_index]);
        }
        for (std::size_t operand : system_.polya_operands_of(subset))
            inputs.polya.insert_or_assign(system_.polya_operands()[operand].operand,
                                          polya_inputs(operand, m, depth + 1));
        auto solution = approximate_in_doubles(system_, subset, inputs, hooks_, start);
        // An empty result from approximate_in_doubles means no solution was found at this point.
        if (!solution) throw NoEstimate{};
        store(level, std::move(subset), std::move(*solution), std::move(inputs));
    }

    // A tiny point: a call B(t^k) is B(t) when B has objects of size 0 (their terms alone count)
    // and 0 otherwise, the inputs a_j of an operand likewise; the values that these take from the
    // level's own values are settled by a few rounds.
    void solve_tiny(Level &level, std::vector<std::size_t> subset) {
        PointInputs<double> inputs;
        inputs.variables = level.point;
        const std::vector<PoweredCall> calls = system_.powered_calls_of(subset);
        const std::vector<std::size_t> operands = system_.polya_operands_of(subset);
        // Calls at powers and Polya inputs start at 0, which is the value kept by every one whose
        // class or operand has no object of size 0.
        for (const auto &call : calls) inputs.powered.insert_or_assign(call, 0.0);
        for (std::size_t index : operands) {
            const PolyaOperand &operand = system_.polya_operands()[index];
            PolyaInputs<double> zeros(0.0);
            zeros.powers.assign(operand.powers_needed - 1u, 0.0);
            inputs.polya.insert_or_assign(operand.operand, std::move(zeros));
        }
        // Maps a class index to its place in subset. Every called class lies in the subset,
        // because a tiny level is closed under powered calls.
        std::vector<std::size_t> position(system_.size(), 0);
        for (std::size_t i = 0; i < subset.size(); ++i) position[subset[i]] = i;
        std::vector<double> solution;
        // Fixed-point rounds: solve with the current inputs, then replace each input of a class or
        // operand with objects of size 0 by the new value at x^m. Stop when none moved beyond
        // close(), or throw after kTinyRounds + 1 solves.
        for (int round = 0;; ++round) {
            // The previous round's solution is the warm start; on the first round it is empty.
            auto solved = approximate_in_doubles(system_, subset, inputs, hooks_, solution);
            if (!solved) throw NoEstimate{};
            solution = std::move(*solved);
            bool changed = false;
            for (const auto &call : calls) {
                if (system_.least_size(call.class_index) != 0) continue;
                double &input = inputs.powered.at(call);
                const double value = solution[position[call.class_index]];
                changed = changed || !close(input, value);
                input = value;
            }
            for (std::size_t index : operands) {
                const PolyaOperand &operand = system_.polya_operands()[index];
                // An operand with least total 0 gets every input a_j set to its own value at x^m,
                // evaluated over this round's solution.
                if (operand.least.total != 0) continue;
                DoublePointLeaves leaves(system_, inputs, subset, solution);
                Evaluator<double, DoublePointLeaves> evaluator(leaves);
                const double value = evaluator.evaluate(operand.operand);
                for (double &input : inputs.polya.at(operand.operand).powers) {
                    changed = changed || !close(input, value);
                    input = value;
                }
            }
            if (!changed) break;
            if (round == kTinyRounds) throw NoEstimate{};
        }
        store(level, std::move(subset), std::move(solution), std::move(inputs));
    }

    // Values are reassigned over the whole system, so classes outside the new subset read as
    // empty. The stored I - J is dropped because it belonged to the old subset.
    void store(Level &level, std::vector<std::size_t> subset, std::vector<double> solution,
               PointInputs<double> inputs) {
        level.values.assign(system_.size(), std::nullopt);
        for (std::size_t i = 0; i < subset.size(); ++i) level.values[subset[i]] = solution[i];
        level.subset = std::move(subset);
        level.solution = std::move(solution);
        level.inputs = std::move(inputs);
        level.one_minus_jacobian.reset();
        level.solved = true;
    }

    // The value of an expression at x^m: calls C(x^k) at C's value at x^(mk), Polya nodes from their
    // inputs at x^m.
    double value_at(const Expr &expression, std::uint64_t m, unsigned depth) {
        // Variables read the coordinates of x^m in system order, calls go through powered_value,
        // and Polya nodes read the operand's inputs at x^m.
        struct Leaves {
            Estimator &estimator;
            std::uint64_t m;
            unsigned depth;
            const std::vector<double> &point;
            std::unordered_map<Symbol, std::size_t> positions;

            double constant(const Rational &c) const { return fmpq_get_d(c.raw()); }
            double variable(Symbol v) const {
                auto found = positions.find(v);
                if (found == positions.end()) abort_missing_value();
                return point[found->second];
            }
            double call(Symbol f, const std::vector<Expr> &args) const {
                const Invocation invocation = invocation_of_call(f, args);
                const std::size_t index = estimator.system_.index_of(f);
                if (index == estimator.system_.size()) abort_with("no entry found for key");
                return estimator.powered_value(m, index, invocation.exponent, depth);
            }
            double add(double a, double b) const { return a + b; }
            double subtract(double a, double b) const { return a - b; }
            double multiply(double a, double b) const { return a * b; }
            double divide(double a, double b) const { return a * invert(b); }
            // Only positive finite divisors pass. Zero, negative, infinite and NaN values throw
            // OutsideDomain, so the estimate is dropped.
            double invert(double x) const {
                if (!(x > 0) || std::isinf(x)) throw OutsideDomain{};
                return 1.0 / x;
            }
            double polya(const Expr &node, double operand) const {
                // The node's first operand must be a registered operand; the node's form, the
                // evaluated operand and the inputs at this m give its value.
                const std::size_t index = estimator.system_.polya_operand_index(node.operands().front());
                if (index == estimator.system_.polya_operands().size()) abort_missing_value();
                const double value =
                    polya_value(node.polya_form(), operand, estimator.polya_inputs(index, m, depth), DoublePolyaOps{});
                if (!std::isfinite(value)) throw OutsideDomain{};
                return value;
            }
            double function(ElementaryFunction f, double x) const {
                const double value = elementary_value(f, x, DoublePolyaOps{});
                if (!std::isfinite(value)) throw OutsideDomain{};
                return value;
            }
        };
        std::vector<double> point = level_point(m);
        Leaves leaves{*this, m, depth, point, {}};
        for (std::size_t i = 0; i < system_.variables().size(); ++i)
            leaves.positions.emplace(system_.variables()[i].symbol, i);
        Evaluator<double, Leaves> evaluator(leaves);
        return evaluator.evaluate(expression);
    }

    std::vector<double> level_point(std::uint64_t m) const {
        std::vector<double> point;
        // Each coordinate is raised to the m-th power; level 1 is the point itself.
        for (double x : point_) point.push_back(m == 1 ? x : std::pow(x, static_cast<double>(m)));
        return point;
    }
    // Whether every object of positive size of every class and operand has a monomial below
    // kTinyPoint at x^m.
    bool tiny(std::uint64_t m) {
        // Level 1 is never tiny, and answers are remembered per m.
        if (m < 2) return false;
        if (auto found = tiny_.find(m); found != tiny_.end()) return found->second;
        const std::vector<double> point = level_point(m);
        bool small = true;
        // Only classes and operands of positive least size are bounded. Those with objects of size
        // 0 keep terms that no power makes small.
        for (std::size_t i = 0; i < system_.size() && small; ++i)
            if (system_.least_size(i) > 0)
                small = monomial_bound(LeastSizes{system_.least_sizes_by_variable(i), system_.least_size(i)}, point) <=
                        kTinyPoint;
        for (const auto &operand : system_.polya_operands())
            if (small && operand.least.total > 0) small = monomial_bound(operand.least, point) <= kTinyPoint;
        return tiny_.emplace(m, small).first->second;
    }

    // B(x^(mk)), by the tiny rule at a tiny point.
    double powered_value(std::uint64_t m, std::size_t index, std::uint64_t k, unsigned depth) {
        // For k = 1 this is the class at this level. At a tiny level, B(x^(mk)) is B(x^m) for a
        // class with objects of size 0 and 0 otherwise. In all other cases it is the value at
        // level m·k, one depth deeper.
        if (k == 1) return *level(m, {index}, depth).values[index];
        if (tiny(m)) return system_.least_size(index) == 0 ? *level(m, {index}, depth).values[index] : 0.0;
        return *level(m * k, {index}, depth + 1).values[index];
    }

    // The inputs a_2, a_3, ... of an operand at x^m while its tail matters, and estimates of the
    // tails beyond them (geometric with ratio theta, negligible by construction).
    const PolyaInputs<double> &polya_inputs(std::size_t index, std::uint64_t m, unsigned depth) {
        // Stored per (m, operand), so every Polya node over the same operand at the same level
        // shares one set of inputs.
        if (auto found = polya_inputs_.find({m, index}); found != polya_inputs_.end()) return found->second;
        if (depth > kMostDepth || m > kMostPower) throw NoEstimate{};
        hooks_.poll();
        const PolyaOperand &entry = system_.polya_operands()[index];
        PolyaInputs<double> inputs(0.0);
        // At a tiny level, each of the powers_needed - 1 inputs a_2, a_3, ... is the operand's
        // value at x^m when it has objects of size 0, and 0 otherwise; no tails are estimated
        // here.
        if (tiny(m)) {
            const double value = entry.least.total == 0 ? value_at(entry.operand, m, depth) : 0.0;
            inputs.powers.assign(entry.powers_needed - 1u, value);
            return polya_inputs_.insert_or_assign({m, index}, std::move(inputs)).first->second;
        }
        // The geometric tail estimate needs every coordinate at most 1 and theta, the bound on any
        // object's monomial, below 1.
        const std::vector<double> point = level_point(m);
        for (double t : point)
            if (!(t <= 1)) throw NoEstimate{};
        const double theta = monomial_bound(entry.least, point);
        if (!(theta < 1)) throw NoEstimate{};
        double reference = 0, last = 0;
        // Takes a_j as the operand at x^(mj) for j = 2, 3, ..., stopping once a_2 through
        // a_{powers_needed} are held and the tail last·theta/(1 - theta) is at most 2^-60·min(a_2,
        // 1). Example: with a_2 = 0.3 and theta = 0.5, it stops after the first extra a_j at most
        // 0.3·2^-60.
        for (std::uint32_t j = 2;; ++j) {
            if (j > entry.powers_needed && !inputs.powers.empty() &&
                last * theta / (1 - theta) <= kNegligibleTail * std::min(reference, 1.0))
                break;
            if (j > kMostPolyaPowers) throw NoEstimate{};
            last = value_at(entry.operand, m * j, depth + 1);
            if (j == 2) reference = last;
            inputs.powers.push_back(last);
        }
        // Tails come from the last input and theta, divided by the next index j for the
        // exponential shapes. The signed shape takes its sign from the parity of the last power,
        // and its ratio theta/(1 + theta) sums an alternating geometric series.
        const double j = inputs.last_power() + 1.0, geometric = last * theta / (1 - theta);
        inputs.tail(TailShape::Exponential) = geometric / j;
        inputs.tail(TailShape::SignedExponential) =
            (inputs.last_power() % 2 == 0 ? 1 : -1) * last * theta / ((1 + theta) * j);
        inputs.tail(TailShape::Logarithmic) = geometric;
        inputs.tail(TailShape::Plain) = geometric;
        return polya_inputs_.insert_or_assign({m, index}, std::move(inputs)).first->second;
    }

    // ---- jets ---------------------------------------------------------------------------------

    const Matrix<double> &one_minus_jacobian(Level &level) {
        // Built on first use from the jacobian of the level's subset at its solution, and kept
        // until store() replaces the subset.
        if (!level.one_minus_jacobian) {
            DoublePointLeaves leaves(system_, level.inputs, level.subset, level.solution);
            Evaluation<double> at = evaluate_subset<double>(system_, level.subset, leaves, true, 0.0);
            one_minus(at.jacobian, 1.0);
            level.one_minus_jacobian = std::move(at.jacobian);
        }
        return *level.one_minus_jacobian;
    }

    // The jet of B(x^(mk)) with D(B(t^k)) = k (D B)(t^k); at a tiny point the value alone.
    DoubleJet powered_jet(std::uint64_t m, const PoweredCall &call, const Level &level) {
        // At a tiny level the call keeps the input its rounds settled, with no derivatives.
        if (level.tiny) return {level.inputs.powered.at(call), 0.0, 0.0};
        // By the chain rule for the pointing derivative, the first derivative scales by k and the
        // second by k^2, read from the columns of level m·k, which solve() already created.
        const auto &below = at_level(m * call.exponent);
        const double k = call.exponent;
        return {*levels_.at(m * call.exponent).values[call.class_index], k * *below.first[call.class_index],
                k * k * *below.second[call.class_index]};
    }

    const std::pair<Column, Column> &at_level(std::uint64_t m) {
        // Stored per level for the current marking; pointed() clears these when the marking
        // changes.
        if (auto found = columns_.find(m); found != columns_.end()) return found->second;
        hooks_.poll();
        Level &level = levels_.at(m);
        std::map<PoweredCall, DoubleJet> powered;
        for (const auto &call : system_.powered_calls_of(level.subset))
            powered.emplace(call, powered_jet(m, call, level));
        std::unordered_map<Expr, PolyaInputs<DoubleJet>> polya;
        for (std::size_t index : system_.polya_operands_of(level.subset))
            polya.insert_or_assign(system_.polya_operands()[index].operand, polya_jet(index, m, &level));
        const Matrix<double> &matrix = one_minus_jacobian(level);
        // rest evaluates G over the subset with the given class first derivatives, then solves (I
        // - J) y = that part. The first pass gives the classes no derivatives, so its part is D G
        // without J·DC, and y = DC. The second pass uses DC, so its second-order part leaves out
        // J·D²C, and y = D²C.
        auto rest = [&](const Column &firsts, bool second) {
            DoubleJetLeaves leaves(system_, level.point, marked_, level.values, firsts, powered, DoubleArithmetic{},
                                   &polya);
            Evaluator<DoubleJet, DoubleJetLeaves> evaluator(leaves);
            std::vector<double> result;
            for (std::size_t i : level.subset) {
                const DoubleJet &g = evaluator.evaluate(system_.expression(i));
                result.push_back(second ? g.second : g.first);
            }
            Column column(system_.size());
            const std::optional<std::vector<double>> solved =
                solve_linear_system(matrix, std::move(result), DoubleField{}, hooks_);
            if (!solved) throw NoEstimate{};  // I - J singular
            for (std::size_t i = 0; i < level.subset.size(); ++i) column[level.subset[i]] = (*solved)[i];
            return column;
        };
        Column first = rest(Column(system_.size()), false);
        Column second = rest(first, true);
        return columns_.emplace(m, std::make_pair(std::move(first), std::move(second))).first->second;
    }

    // The jets of an operand's inputs at x^m: a_j with j (D A)(t^j) and j^2 (D^2 A)(t^j); the tails
    // and the inputs at a tiny point without derivatives (negligible against the operand's).
    const PolyaInputs<DoubleJet> &polya_jet(std::size_t index, std::uint64_t m, const Level *level) {
        // Stored per (m, operand) for the current marking.
        if (auto found = polya_jets_.find({m, index}); found != polya_jets_.end()) return found->second;
        const PolyaOperand &entry = system_.polya_operands()[index];
        // A tiny level's own settled inputs win over polya_inputs, which would compute them again
        // at this m.
        const bool from_level = level && level->tiny && level->inputs.polya.count(entry.operand);
        const PolyaInputs<double> &values =
            from_level ? level->inputs.polya.at(entry.operand) : polya_inputs(index, m, 0);
        PolyaInputs<DoubleJet> jets(DoubleJet{0.0, 0.0, 0.0});
        for (std::uint32_t j = 2; j <= values.last_power(); ++j) {
            DoubleJet jet{values.powers[j - 2], 0.0, 0.0};
            // Away from tiny levels, a_j carries j times and j^2 times the derivatives of the
            // operand at x^(mj), by the same chain rule as powered_jet.
            if (!tiny(m)) {
                const DoubleJet at = expression_jet(entry.operand, m * j);
                jet.first = j * at.first;
                jet.second = static_cast<double>(j) * j * at.second;
            }
            jets.powers.push_back(jet);
        }
        // Tails keep their values and get no derivatives.
        for (std::size_t t = 0; t < kTailShapes; ++t) jets.tails[t].value = values.tails[t];
        return polya_jets_.insert_or_assign({m, index}, std::move(jets)).first->second;
    }

    DoubleJet expression_jet(const Expr &expression, std::uint64_t m) {
        // Makes sure level m and its columns exist before the expression's calls and operands are
        // read from them.
        Level &level = this->level(m, {}, 0);
        const auto &columns = at_level(m);
        std::map<PoweredCall, DoubleJet> powered;
        for (const auto &invocation : collect_invocations(expression)) {
            if (invocation.exponent == 1) continue;
            const PoweredCall call{system_.index_of(invocation.class_symbol.symbol), invocation.exponent};
            if (level.tiny)
                powered.insert_or_assign(call,
                                         DoubleJet{powered_value(m, call.class_index, call.exponent, 0), 0.0, 0.0});
            else
                powered.insert_or_assign(call, powered_jet(m, call, level));
        }
        std::unordered_map<Expr, PolyaInputs<DoubleJet>> polya;
        for_each_polya_operand(expression, [&](const Expr &operand) {
            polya.insert_or_assign(operand, polya_jet(system_.polya_operand_index(operand), m, &level));
        });
        // Unlike in at_level, the second-derivative column is passed here, since both columns are
        // known.
        DoubleJetLeaves leaves(system_, level.point, marked_, level.values, columns.first, powered, DoubleArithmetic{},
                               &polya, &columns.second);
        Evaluator<DoubleJet, DoubleJetLeaves> evaluator(leaves);
        return evaluator.evaluate(expression);
    }

    const ClassSystem &system_;
    std::vector<double> point_;
    const ComputationHooks &hooks_;
    std::map<std::uint64_t, Level> levels_;
    std::map<std::uint64_t, bool> tiny_;
    std::map<std::pair<std::uint64_t, std::size_t>, PolyaInputs<double>> polya_inputs_;
    std::vector<bool> marked_;
    std::map<std::uint64_t, std::pair<Column, Column>> columns_;
    std::map<std::pair<std::uint64_t, std::size_t>, PolyaInputs<DoubleJet>> polya_jets_;
};

// Runs an estimate; nothing where the point lies outside the domain or too close to its edge.
template <class Result, class Compute>
std::optional<Result> attempt(Compute &&compute) {
    // Only NoEstimate and OutsideDomain become an empty result; any other exception propagates.
    try {
        return compute();
    } catch (const NoEstimate &) {
        return std::nullopt;
    } catch (const OutsideDomain &) {
        return std::nullopt;
    }
}

// The columns at level 1, or NoEstimate where a derivative is negative or not finite: inside the
// domain every one is non-negative; beyond the singularity (or where rounding reaches it) I - J
// changes sign.
std::pair<std::vector<double>, std::vector<double>> checked_pointed(Estimator &estimator,
                                                                    const std::vector<bool> &marked) {
    // Reads the entry of every class, so level 1 must hold all of them, as top_values ensures.
    auto [first, second] = estimator.pointed(marked);
    std::pair<std::vector<double>, std::vector<double>> result;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const double once = *first[i], twice = *second[i];
        // A negative first or second derivative, or a second derivative that is not finite, throws
        // NoEstimate; NaN is rejected as well, since it fails every comparison.
        if (!(once >= 0 && twice >= 0 && std::isfinite(twice))) throw NoEstimate{};
        result.first.push_back(once);
        result.second.push_back(twice);
    }
    return result;
}

std::vector<double> top_values(Estimator &estimator, const ClassSystem &system, const std::vector<double> &below) {
    // Level 1 with every class, warm-started from `below` when it has one entry per class. Its
    // subset is all classes ascending, so the solution is indexed by class.
    const auto &top = estimator.level(1, all_classes(system), 0, below);
    return top.solution;
}

}  // namespace

// Estimates in doubles are tried for every system.
bool estimates_in_doubles_apply(const ClassSystem &) { return true; }

std::optional<DoubleEstimate> estimate_in_doubles(const ClassSystem &system, const std::vector<double> &point,
                                                  std::size_t variable, const ComputationHooks &hooks,
                                                  const std::vector<double> &below) {
    std::vector<bool> marked(system.variables().size(), false);
    // An index outside the variables leaves no variable marked.
    if (variable < marked.size()) marked[variable] = true;
    return estimate_in_doubles(system, point, marked, hooks, below);
}

std::optional<DoubleEstimate> estimate_in_doubles(const ClassSystem &system, const std::vector<double> &point,
                                                  const std::vector<bool> &marked, const ComputationHooks &hooks,
                                                  const std::vector<double> &below) {
    return attempt<DoubleEstimate>([&] {
        // The estimator lives only for this attempt, so levels are not shared between calls.
        Estimator estimator(system, point, hooks);
        DoubleEstimate estimate;
        estimate.values = top_values(estimator, system, below);
        std::tie(estimate.once, estimate.twice) = checked_pointed(estimator, marked);
        return estimate;
    });
}

std::optional<DoubleMoments> estimate_moments_in_doubles(const ClassSystem &system, const std::vector<double> &point,
                                                         const std::vector<std::size_t> &variables,
                                                         const ComputationHooks &hooks,
                                                         const std::vector<double> &below) {
    return attempt<DoubleMoments>([&] {
        Estimator estimator(system, point, hooks);
        DoubleMoments moments;
        moments.values = top_values(estimator, system, below);
        // The primary class comes first, and the means and moments are divided by its value, which
        // must be positive.
        const double value = moments.values.front();
        if (!(value > 0)) throw NoEstimate{};
        const std::size_t k = variables.size();
        auto marking = [&](std::size_t a, std::size_t b) {
            std::vector<bool> marked(system.variables().size(), false);
            // .at checks each index into variables and into the marking; marking(a, a) marks one
            // variable.
            marked.at(variables[a]) = marked.at(variables[b]) = true;
            return marked;
        };
        std::vector<double> squares(k);  // D_a^2 C / C
        for (std::size_t a = 0; a < k; ++a) {
            // Marking variable a alone gives D_a C and D_a^2 C. pointed() resets the derivative
            // state but keeps the solved levels.
            const auto [once, twice] = checked_pointed(estimator, marking(a, a));
            moments.means.push_back(once.front() / value);
            squares[a] = twice.front() / value;
        }
        moments.covariance.assign(k, std::vector<double>(k));
        for (std::size_t a = 0; a < k; ++a) {
            // The variance is D_a^2 C / C minus the squared mean.
            moments.covariance[a][a] = squares[a] - moments.means[a] * moments.means[a];
            for (std::size_t b = 0; b < a; ++b) {
                // Marking both a and b gives (D_a + D_b)^2 C = D_a^2 C + 2 D_a D_b C + D_b^2 C, so
                // mixed is D_a D_b C / C. Example: squares 5 and 3 with both = 14 give mixed 3,
                // and with means 1 and 2 the covariance is 1.
                const double both = checked_pointed(estimator, marking(a, b)).second.front() / value;
                const double mixed = (both - squares[a] - squares[b]) / 2;
                moments.covariance[a][b] = moments.covariance[b][a] = mixed - moments.means[a] * moments.means[b];
            }
        }
        return moments;
    });
}

}  // namespace tarnix
