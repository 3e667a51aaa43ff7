#include "oracle/oracle.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <set>
#include <string>

#include "math/expr_evaluate.h"
#include "math/expr_walk.h"
#include "oracle/level_solver.h"
#include "symbol/symbol_table.h"

namespace tarnix {
namespace {

// Levels reached through more powers than this are refused: with every parameter below 1 the
// values at high powers shrink geometrically and the recursion ends after a few dozen levels.
constexpr unsigned kMaxLevelDepth = 64;
constexpr std::uint64_t kMaxPower = std::uint64_t{1} << 40;

std::string describe_parameters(const ClassSystem &system, const std::vector<Float> &values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ", ";
        text += system.variables()[i].display() + " = " + values[i].to_string();
    }
    return text;
}

bool at_most_one(const std::vector<ErrorFloat> &point) {
    const ErrorFloat one = ErrorFloat::of_integer(1, 64);
    return std::all_of(point.begin(), point.end(), [&](const ErrorFloat &x) { return arb_le(x.raw(), one.raw()); });
}

// Ball arithmetic for Polya values at a working precision; a cycle whose operand reaches 1 lies
// outside the domain.
struct PolyaBallOps {
    long precision;
    ErrorFloat zero() const { return ErrorFloat(precision); }
    ErrorFloat one() const { return ErrorFloat::of_integer(1, precision); }
    ErrorFloat rational(const Rational &c) const { return ErrorFloat::of_rational(c, precision); }
    ErrorFloat exp(const ErrorFloat &x) const { return tarnix::exp(x); }
    ErrorFloat expm1(const ErrorFloat &x) const { return tarnix::expm1(x); }
    ErrorFloat log_of_inverse_complement(const ErrorFloat &a) const {
        ErrorFloat complement = one() - a;
        if (!complement.is_positive()) throw OutsideDomain{true};
        return -tarnix::log(complement);
    }
    ErrorFloat inverse_complement(const ErrorFloat &a) const {
        ErrorFloat complement = one() - a;
        if (!complement.is_positive()) throw OutsideDomain{true};
        return tarnix::inverse(complement);
    }
};

// Leaves of an expression over the oracle's values: variables and calls from the value map (a
// call through its invocation symbol), Polya nodes from the inputs given, constants at the
// working precision.
class ValueLeaves {
public:
    struct Unknown {
        Symbol symbol;
    };
    using InvocationSymbol = std::function<Symbol(const Invocation &)>;
    using PolyaInputsOf = std::function<const PolyaInputs<ErrorFloat> &(const Expr &operand)>;

    ValueLeaves(const std::unordered_map<Expr, ErrorFloat> &values, long precision, InvocationSymbol invocation_symbol,
                PolyaInputsOf polya_inputs)
        : values_(values), precision_(precision), invocation_symbol_(std::move(invocation_symbol)),
          polya_inputs_(std::move(polya_inputs)) {}

    ErrorFloat constant(const Rational &c) const { return ErrorFloat::of_rational(c, precision_); }
    ErrorFloat variable(Symbol v) const {
        auto found = values_.find(tarnix::variable(v));
        if (found == values_.end()) throw Unknown{v};
        return found->second;
    }
    ErrorFloat call(Symbol f, const std::vector<Expr> &args) const {
        return variable(invocation_symbol_(invocation_of_call(f, args)));
    }
    ErrorFloat add(const ErrorFloat &a, const ErrorFloat &b) const { return a + b; }
    ErrorFloat subtract(const ErrorFloat &a, const ErrorFloat &b) const { return a - b; }
    ErrorFloat multiply(const ErrorFloat &a, const ErrorFloat &b) const { return a * b; }
    ErrorFloat divide(const ErrorFloat &a, const ErrorFloat &b) const { return a / b; }
    ErrorFloat invert(const ErrorFloat &x) const { return inverse(x); }
    ErrorFloat scale(const Rational &c, const ErrorFloat &x) const { return tarnix::scale(c, x); }
    ErrorFloat power(const ErrorFloat &x, unsigned long exponent) const { return pow(x, exponent); }
    ErrorFloat polya(const Expr &node, const ErrorFloat &operand) const {
        return polya_value(node.polya_form(), operand.with_precision(precision_), polya_inputs_(node.operands().front()),
                           PolyaBallOps{precision_});
    }
    ErrorFloat function(ElementaryFunction f, const ErrorFloat &x) const {
        return elementary_value(f, x.with_precision(precision_), PolyaBallOps{precision_});
    }

private:
    const std::unordered_map<Expr, ErrorFloat> &values_;
    long precision_;
    InvocationSymbol invocation_symbol_;
    PolyaInputsOf polya_inputs_;
};

// The inputs of the Polya nodes of an expression stop at the first power whose tail is negligible:
// a relative weight below 2^-(accuracy + this) of the operand's value.
constexpr long kPolyaTailGuardBits = 8;
// Inputs of Polya nodes at the parameters themselves are computed this many bits finer than the
// values that take them: next to the singularity their errors are amplified in the values, and a
// second pass over the many powers an operand needs costs far more than the finer first one. (At
// powers of the parameters the points lie far inside the domain: no amplification there.)
constexpr long kPolyaInputGuardBits = 20;
// More powers than this one by one means a point too close to 1 for the tails to shrink.
constexpr std::uint32_t kMaxPolyaPowers = 1u << 16;

}  // namespace

Oracle::Oracle(const SpecContext &context, const ParameterValues<Float> &parameters)
    : system_(context, context.primary_class().symbol) {
    move_to(parameters);
    for (std::size_t i = 0; i < system_.size(); ++i) {
        for (const auto &invocation : collect_invocations(system_.expression(i))) {
            if (!invocation_symbols_.count(invocation)) {
                std::string name = std::string(kModuleNamespace) + "::" + invocation.class_symbol.symbol.printed_name() +
                                   "_" + std::to_string(invocation.exponent);
                invocation_symbols_.emplace(invocation, intern_symbol(name));
                invocations_.push_back(invocation);
            }
        }
    }
}

void Oracle::move_to(const ParameterValues<Float> &parameters) {
    std::vector<Float> vector;
    for (const auto &variable : system_.variables()) {
        const Float *value = parameters.find_by_name(variable.display());
        if (!value) {
            std::string names;
            for (const auto &v : system_.variables()) names += (names.empty() ? "" : ", ") + v.display();
            fail_invalid_values("The parameters give no value to the variable " + variable.display() +
                                ": every variable of the specification (" + names + ") needs one");
        }
        vector.push_back(*value);
    }
    for (const auto &value : vector) {
        if (value.is_nan() || value.is_infinite() || value.sign() < 0)
            fail_invalid_values("The parameters " + describe_parameters(system_, vector) +
                                " are not all non-negative finite numbers");
    }
    parameters_ = parameters;
    parameter_vector_ = std::move(vector);
    std::vector<bool> zero_variables;
    for (const auto &value : parameter_vector_) zero_variables.push_back(value.sign() == 0);
    std::vector<bool> vanishing = system_.vanishing(zero_variables);
    if (vanishing != vanishing_) {
        // Other unknowns: earlier approximations do not fit them.
        for (auto &[m, level] : levels_) level.approximation.clear();
        vanishing_ = std::move(vanishing);
    }
    // Every level is recomputed; its last approximation stays as a start.
    for (auto &[m, level] : levels_) level.accuracy_bits = 0;
    polya_inputs_.clear();
    value_map_.clear();
    evaluated_ = false;
}

void Oracle::evaluate(std::uint32_t p, const ComputationHooks &hooks) {
    // 10^-p relative (log2(10) = 3.32...), with a few bits to spare: the sampler raises p when
    // a choice is too close to call, so a coarse start costs little.
    const long previous_accuracy = accuracy_bits_;
    accuracy_bits_ = static_cast<long>(std::ceil(p * 3.3219280948873623)) + 4;
    // The value map is replaced only once complete: an evaluation stopped half-way (Ctrl-C, no
    // memory) leaves the oracle as it was, its earlier values still valid.
    std::unordered_map<Expr, ErrorFloat> values;
    try {
        std::vector<std::size_t> all(system_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        const Level &top = level(1, all, 0, hooks);
        for (std::size_t i = 0; i < system_.variables().size(); ++i)
            values.insert_or_assign(variable(system_.variables()[i]),
                                    ErrorFloat::exact(parameter_vector_[i]).with_precision(working_precision()));
        for (const auto &invocation : invocations_) {
            std::size_t index = system_.index_of(invocation.class_symbol.symbol);
            const Level &at = invocation.exponent == 1 ? top : level(invocation.exponent, {index}, 0, hooks);
            values.insert_or_assign(variable(invocation_symbols_.at(invocation)), *at.handed_out.classes[index]);
        }
        for (std::size_t operand = 0; operand < system_.polya_operands().size(); ++operand)
            polya_inputs(operand, 1, accuracy_bits_, 0, hooks);
    } catch (...) {
        accuracy_bits_ = previous_accuracy;
        throw;
    }
    value_map_ = std::move(values);
    precision_ = p;
    evaluated_ = true;
}

Oracle::Level &Oracle::level(std::uint64_t m, const std::vector<std::size_t> &classes, unsigned depth,
                             const ComputationHooks &hooks, long accuracy) {
    if (accuracy == 0) accuracy = accuracy_bits_;
    Level &level = levels_[m];
    // The level holds a closed subset: when it holds the classes asked for, nothing is added (a
    // test that costs no walk over the system, which callers asking for one class at a time,
    // such as the compiler, would otherwise pay for every node).
    if (level.accuracy_bits >= accuracy && std::all_of(classes.begin(), classes.end(), [&](std::size_t c) {
            return std::binary_search(level.subset.begin(), level.subset.end(), c);
        }))
        return level;
    std::vector<std::size_t> seeds = classes;
    seeds.insert(seeds.end(), level.subset.begin(), level.subset.end());
    std::vector<std::size_t> wanted = system_.closure(seeds);
    if (level.accuracy_bits >= accuracy && wanted == level.subset) return level;
    solve(m, level, std::move(wanted), depth, hooks, accuracy);
    return level;
}

void Oracle::solve(std::uint64_t m, Level &level, std::vector<std::size_t> subset, unsigned depth,
                   const ComputationHooks &hooks, long accuracy) {
    hooks.poll();
    if (depth > kMaxLevelDepth || m > kMaxPower)
        fail_invalid_values("Cannot prove the values of the classes at high powers of the parameters " +
                            describe_parameters(system_, parameter_vector_) +
                            ": a class is called at powers of itself while a parameter is not below 1");
    LevelProblem problem;
    problem.system = &system_;
    problem.inputs.variables = point_at_power(m, accuracy + 64);
    // Classes that vanish at the point are constants 0, not unknowns (their equations may have
    // other solutions, and their rows would spoil the spectral bound of the others).
    auto unknowns_of = [&](const std::vector<std::size_t> &classes) {
        std::vector<std::size_t> unknowns;
        for (std::size_t i : classes)
            if (!vanishing_[i]) unknowns.push_back(i);
        return unknowns;
    };
    auto add_constants = [&](LevelProblem &p, const std::vector<std::size_t> &classes) {
        for (std::size_t i : classes) {
            for (std::size_t j : system_.calls(i))
                if (vanishing_[j]) p.inputs.powered.insert_or_assign(PoweredCall{j, 1}, ErrorFloat(accuracy + 64));
            for (const auto &call : system_.powered_calls(i))
                if (vanishing_[call.class_index]) p.inputs.powered.insert_or_assign(call, ErrorFloat(accuracy + 64));
        }
    };
    std::vector<PoweredCall> powered;
    for (const auto &call : system_.powered_calls_of(subset))
        if (!vanishing_[call.class_index]) powered.push_back(call);
    auto store = [&](LevelSolution solution, std::vector<std::size_t> held, const std::vector<std::size_t> &solved) {
        level.values.parameters = problem.inputs.variables;
        level.values.classes.assign(system_.size(), std::nullopt);
        level.handed_out.parameters = problem.inputs.variables;
        level.handed_out.classes.assign(system_.size(), std::nullopt);
        for (std::size_t i : held) {
            if (!vanishing_[i]) continue;
            level.values.classes[i] = ErrorFloat(working_precision());
            level.handed_out.classes[i] = ErrorFloat(working_precision());
        }
        for (std::size_t i = 0; i < solved.size(); ++i) {
            // Handed out at the accuracy asked for (a few bits more), not at the working
            // precision: the precision number says how fine the values are. Levels keep the
            // finer values for the levels that take them as inputs.
            ErrorFloat rounded = solution.values[i];
            arb_set_round(rounded.raw(), rounded.raw(), accuracy_bits_ + 2);
            level.handed_out.classes[solved[i]] = std::move(rounded);
            level.values.classes[solved[i]] = std::move(solution.values[i]);
        }
        level.approximation = std::move(solution.approximation);
        level.subset = std::move(held);
        level.unknowns = solved;
        level.accuracy_bits = accuracy;
    };
    auto start_for = [&](const std::vector<std::size_t> &s) {
        return s == level.unknowns ? level.approximation : std::vector<Float>{};
    };

    problem.subset = unknowns_of(subset);
    add_constants(problem, subset);
    if (problem.subset.empty()) {
        store(LevelSolution{LevelStatus::Certified, {}, {}}, std::move(subset), {});
        level.self_bounded = false;
        return;
    }
    const std::vector<std::size_t> operands = system_.polya_operands_of(subset);
    const bool takes_inputs = !powered.empty() || !operands.empty();
    // With the inputs at 0 the system is smaller term by term, unless it holds a power set, whose
    // terms -a_2/2 + a_3/3 - ... are negative (T = z PSET(T) at z = 0.37 is inside the domain,
    // T = z exp(T) is not): only then does the smaller system's failure show a point outside.
    const bool signed_inputs = std::any_of(operands.begin(), operands.end(), [&](std::size_t operand) {
        return system_.polya_operands()[operand].has_signed_node;
    });
    if (takes_inputs && !signed_inputs && !lower_system_settles(problem, hooks)) fail_outside_domain();
    if (takes_inputs && m >= 2 && at_most_one(problem.inputs.variables)) {
        // A small point: try bounding the calls at powers by the values themselves.
        LevelProblem bounded = problem;
        const std::vector<std::size_t> held = system_.closure_under_powered_calls(subset);
        bounded.subset = unknowns_of(held);
        add_constants(bounded, held);
        bounded.self_bounded = true;
        LevelSolution solution = solve_level(bounded, accuracy, start_for(bounded.subset), hooks);
        if (solution.status == LevelStatus::Certified) {
            store(std::move(solution), held, bounded.subset);
            level.self_bounded = true;
            return;
        }
    }

    // The values at higher powers first. Next to the singularity the errors of these inputs are
    // amplified in the values here: when the values come out too coarse, the inputs are computed
    // again more finely.
    // The errors grow about as the mean size, at most by the square root of the point's distance
    // to the singularity, which its bits bound: the extra accuracy grows fourfold up to those bits.
    std::map<std::uint16_t, std::vector<std::size_t>> by_exponent;
    for (const auto &call : powered) by_exponent[call.exponent].push_back(call.class_index);
    long point_bits = 53;
    for (const auto &x : parameter_vector_) point_bits = std::max<long>(point_bits, x.precision());
    for (long extra = 0; extra <= 4 * (point_bits + 64); extra = extra == 0 ? 64 : 4 * extra) {
        problem.inputs.polya.clear();
        for (const auto &[k, classes] : by_exponent) {
            const Level &deeper = this->level(m * k, classes, depth + 1, hooks, accuracy + extra);
            for (std::size_t c : classes)
                problem.inputs.powered.insert_or_assign(PoweredCall{c, k}, *deeper.values.classes[c]);
        }
        for (std::size_t operand : operands)
            problem.inputs.polya.insert_or_assign(
                system_.polya_operands()[operand].operand,
                polya_inputs(operand, m, accuracy + extra + (m == 1 ? kPolyaInputGuardBits : 0), depth + 1, hooks));
        LevelSolution solution = solve_level(problem, accuracy, start_for(problem.subset), hooks);
        if (solution.status == LevelStatus::Certified) {
            const std::vector<std::size_t> solved = problem.subset;
            store(std::move(solution), std::move(subset), solved);
            level.self_bounded = false;
            return;
        }
        if (!takes_inputs) break;
    }
    fail_outside_domain();
}

std::vector<ErrorFloat> Oracle::point_at_power(std::uint64_t m, long precision) const {
    std::vector<ErrorFloat> point;
    point.reserve(parameter_vector_.size());
    for (const auto &x : parameter_vector_) {
        ErrorFloat value = ErrorFloat::exact(x).with_precision(precision);
        if (m != 1) value = pow(value, m);
        point.push_back(std::move(value));
    }
    return point;
}

void Oracle::fail_outside_domain() const {
    fail_invalid_values("The parameters " + describe_parameters(system_, parameter_vector_) +
                        " lie outside the domain where the generating functions converge");
}

Float Oracle::class_value(const ClassSymbol &symbol) const {
    std::size_t index = system_.index_of(symbol.symbol);
    if (index == system_.size()) abort_with("no entry found for key");
    if (!evaluated_) return Float(1);
    return levels_.at(1).handed_out.classes[index]->value();
}

ErrorFloat Oracle::class_value_with_error(const ClassSymbol &symbol) const {
    std::size_t index = system_.index_of(symbol.symbol);
    if (index == system_.size()) abort_with("no entry found for key");
    if (!evaluated_) return ErrorFloat(1);
    return *levels_.at(1).handed_out.classes[index];
}

Float Oracle::parameter_value(const Variable &variable) const {
    const Float *value = parameters_.find(variable);
    if (!value) abort_missing_value();
    return *value;
}

Symbol Oracle::invocation_symbol(const Invocation &invocation) const {
    auto found = invocation_symbols_.find(invocation);
    if (found == invocation_symbols_.end()) abort_missing_value();
    return found->second;
}

Result<ErrorFloat> Oracle::evaluate_expression(const Expr &expression) const {
    auto level_one_inputs = [&](const Expr &operand) -> const PolyaInputs<ErrorFloat> & {
        auto found = polya_inputs_.find({1, system_.polya_operand_index(operand)});
        if (!evaluated_ || found == polya_inputs_.end()) abort_missing_value();
        return found->second.inputs;
    };
    ValueLeaves leaves(value_map_, working_precision(),
                       [&](const Invocation &invocation) { return invocation_symbol(invocation); }, level_one_inputs);
    Evaluator<ErrorFloat, ValueLeaves> evaluator(leaves);
    try {
        return evaluator.evaluate(expression);
    } catch (const ValueLeaves::Unknown &unknown) {
        return Error{"Variable " + unknown.symbol.printed_name() + " not in constant map or function map"};
    } catch (const OutsideDomain &) {
        fail_outside_domain();
    }
}

const Oracle::PowerValues &Oracle::values_at_power(std::uint64_t m, const std::vector<std::size_t> &classes,
                                                   const ComputationHooks &hooks) {
    if (!evaluated_) abort_with("The oracle has not been evaluated");
    return level(m, classes, 0, hooks).handed_out;
}

const PolyaInputs<ErrorFloat> *Oracle::polya_inputs_at_parameters(std::size_t operand) const {
    if (!evaluated_) return nullptr;
    auto found = polya_inputs_.find({1, operand});
    return found == polya_inputs_.end() ? nullptr : &found->second.inputs;
}

ErrorFloat Oracle::evaluate_expression_at_power(const Expr &expression, std::uint64_t m,
                                                const ComputationHooks &hooks) {
    if (!evaluated_) abort_with("The oracle has not been evaluated");
    return value_at_power(expression, m, accuracy_bits_, 0, hooks);
}

ErrorFloat Oracle::value_at_power(const Expr &expression, std::uint64_t m, long accuracy, unsigned depth,
                                  const ComputationHooks &hooks) {
    // Variables at x^m, each call C(x^k) at C's value at x^(mk), computed as needed.
    class PowerLeaves : public ValueLeaves {
    public:
        PowerLeaves(Oracle &oracle, std::uint64_t m, long accuracy, unsigned depth, const ComputationHooks &hooks,
                    const std::unordered_map<Expr, ErrorFloat> &variables)
            : ValueLeaves(
                  variables, oracle.working_precision(), [](const Invocation &) -> Symbol { abort_missing_value(); },
                  [&oracle, m, accuracy, depth, &hooks](const Expr &operand) -> const PolyaInputs<ErrorFloat> & {
                      std::size_t index = oracle.system().polya_operand_index(operand);
                      if (index == oracle.system().polya_operands().size()) abort_missing_value();
                      return oracle.polya_inputs(index, m, accuracy, depth + 1, hooks);
                  }),
              oracle_(oracle), m_(m), accuracy_(accuracy), depth_(depth), hooks_(hooks) {}
        ErrorFloat call(Symbol f, const std::vector<Expr> &arguments) const {
            Invocation invocation = invocation_of_call(f, arguments);
            std::size_t index = oracle_.system().index_of(invocation.class_symbol.symbol);
            if (index == oracle_.system().size()) abort_with("no entry found for key");
            return *oracle_.level(m_ * invocation.exponent, {index}, depth_ + 1, hooks_, accuracy_).values.classes[index];
        }

    private:
        Oracle &oracle_;
        std::uint64_t m_;
        long accuracy_;
        unsigned depth_;
        const ComputationHooks &hooks_;
    };
    std::unordered_map<Expr, ErrorFloat> variables;
    const std::vector<ErrorFloat> point = point_at_power(m, accuracy + 64);
    for (std::size_t i = 0; i < system_.variables().size(); ++i)
        variables.insert_or_assign(variable(system_.variables()[i]), point[i]);
    PowerLeaves leaves(*this, m, accuracy, depth, hooks, variables);
    Evaluator<ErrorFloat, PowerLeaves> evaluator(leaves);
    try {
        return evaluator.evaluate(expression);
    } catch (const ValueLeaves::Unknown &unknown) {
        abort_error_value("Variable " + unknown.symbol.printed_name() + " not in constant map or function map");
    } catch (const OutsideDomain &) {
        fail_outside_domain();
    }
}

const PolyaInputs<ErrorFloat> &Oracle::polya_inputs(std::size_t operand, std::uint64_t m, long accuracy, unsigned depth,
                                                    const ComputationHooks &hooks) {
    auto key = std::make_pair(m, operand);
    if (auto found = polya_inputs_.find(key); found != polya_inputs_.end() && found->second.accuracy_bits >= accuracy)
        return found->second.inputs;
    hooks.poll();
    if (depth > kMaxLevelDepth || m > kMaxPower)
        fail_invalid_values("Cannot prove the values of the classes at high powers of the parameters " +
                            describe_parameters(system_, parameter_vector_) +
                            ": a class is called at powers of itself while a parameter is not below 1");
    const PolyaOperand &entry = system_.polya_operands()[operand];
    const long precision = accuracy + 64;
    const std::vector<ErrorFloat> point = point_at_power(m, precision);
    if (!at_most_one(point))
        fail_invalid_values("Cannot prove the values of multisets, cycles, power sets or diagonals at the parameters " +
                            describe_parameters(system_, parameter_vector_) + ": every parameter must be at most 1");
    const ErrorFloat theta = monomial_bound(entry.least, point, precision);
    const ErrorFloat one = ErrorFloat::of_integer(1, precision);
    if (!arb_lt(theta.raw(), one.raw()))
        fail_invalid_values("Cannot prove the values of multisets, cycles, power sets or diagonals at the parameters " +
                            describe_parameters(system_, parameter_vector_) +
                            ": the objects they collect do not all shrink at powers of the parameters");
    // a_j one by one while needed, and on until the tail beyond the last is negligible against the
    // operand's value (at least a_2: A(t) >= A(t^2) at points up to 1), or vanishes. The last power
    // is bounded by the least of its own upper end and theta^(J-i) times an earlier one's: at points
    // so small that the values drown in their absolute error, the bound still shrinks.
    PolyaInputs<ErrorFloat> inputs((ErrorFloat(precision)));
    ErrorFloat reference(precision);  // a_2
    ErrorFloat last_upper(precision);  // an upper bound of the last a_J
    for (std::uint32_t j = 2;; ++j) {
        if (j > entry.powers_needed && !inputs.powers.empty()) {
            ErrorFloat tail = last_upper * theta / (one - theta);
            // (A reference known only to its error is taken at its upper end: stopping early keeps
            // the tails proven, they only weigh more, and the values' accuracy says if that matters.)
            ErrorFloat allowed = ErrorFloat::exact(reference.lower(precision));
            if (!allowed.is_positive()) allowed = ErrorFloat::exact(reference.upper(precision));
            if (arb_gt(allowed.raw(), one.raw())) allowed = one;
            arb_mul_2exp_si(allowed.raw(), allowed.raw(), -(accuracy + kPolyaTailGuardBits));
            if (tail.is_zero() || arb_le(tail.raw(), allowed.raw())) break;
        }
        if (j > kMaxPolyaPowers)
            fail_invalid_values("Cannot prove the values of multisets, cycles, power sets or diagonals at the "
                                "parameters " + describe_parameters(system_, parameter_vector_) +
                                ": their sums over the powers of the parameters shrink too slowly");
        inputs.powers.push_back(value_at_power(entry.operand, m * j, accuracy, depth, hooks).with_precision(precision));
        ErrorFloat upper = ErrorFloat::exact(inputs.powers.back().upper(precision));
        if (j == 2) {
            reference = inputs.powers.back();
            last_upper = upper;
        } else {
            ErrorFloat shrunk = ErrorFloat::exact((last_upper * theta).upper(precision));
            last_upper = arb_lt(shrunk.raw(), upper.raw()) ? shrunk : upper;
        }
    }
    if (!bound_tails(inputs, last_upper, theta, precision)) fail_outside_domain();
    auto &slot = polya_inputs_.insert_or_assign(key, CachedPolyaInputs{accuracy, std::move(inputs)}).first->second;
    return slot.inputs;
}

}  // namespace tarnix
