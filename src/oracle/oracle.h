// The Boltzmann oracle: proven values of the classes' generating functions at the parameters.
//
// The oracle serves the sampler: the value of every class reachable from the primary class at
// the parameter values x, the values of the classes at powers x^k that cycles, multisets and
// diagonals call (invocations), the parameter values, and the value of any generating-function
// expression over them. Every value is an ErrorFloat whose error is a proven bound.
//
// Values are organised by power: the values at x^m ("level m") of the classes needed there. Level
// 1 holds every class; level m·k holds the classes that the classes of level m call at the k-th
// powers (and what they need at exponent 1). Each level is solved and proven by solve_level; the
// values at higher powers that it needs come first, recursively, until a level is so small that
// its calls at powers can be bounded by its own values (see level_solver.h).
//
// The precision number p (4 at creation) sets the accuracy: evaluate(p) proves every value to a
// relative error below 10^-p, and hands it out rounded to about that accuracy. The sampler doubles p when a random choice falls too close to a
// probability to be decided, and evaluates again; earlier approximations make that cheap.
//
// Failures: parameters outside the domain where the generating functions converge (at or beyond
// the dominant singularity), negative or non-finite parameters, throw InvalidValues (ValueError)
// naming the variables and their values, as does a variable of the specification without a
// value. A Difference aborts with "not implemented" (its values cannot be proven through
// monotonicity); a constructor without generating function with its own message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gf/invocation.h"
#include "math/expr.h"
#include "math/float.h"
#include "oracle/class_system.h"
#include "oracle/error_float.h"
#include "oracle/parameter_values.h"
#include "oracle/polya_values.h"
#include "spec/spec_context.h"
#include "support/failure.h"
#include "support/hooks.h"

namespace tarnix {

class Oracle {
public:
    // The classes reachable from the context's primary class, and the parameter value of each
    // variable of the context (looked up by its printed name; missing: InvalidValues naming it).
    // Not evaluated yet: precision() is 4 and every class value is 0.
    Oracle(const SpecContext &context, const ParameterValues<Float> &parameters);

    // Moves to other parameter values (checked as at creation): the values are to be evaluated
    // again, starting from the current ones (cheap for nearby parameters).
    void move_to(const ParameterValues<Float> &parameters);

    // Proves every value at level 1 (and what it needs) to a relative error below 10^-p, and
    // rebuilds the value map; sets precision() to p. Throws InvalidValues for parameters outside
    // the domain. Long evaluations poll the hooks (which are not kept).
    void evaluate(std::uint32_t p, const ComputationHooks &hooks = {});
    std::uint32_t precision() const { return precision_; }
    bool evaluated() const { return evaluated_; }

    const ClassSystem &system() const { return system_; }

    // The midpoint of the class's value (a Float of the working precision; before the first
    // evaluation 0 with 1 bit). A class the oracle does not hold aborts with "no entry found for
    // key".
    Float class_value(const ClassSymbol &symbol) const;
    // The class's value with its proven error (level 1).
    ErrorFloat class_value_with_error(const ClassSymbol &symbol) const;
    // A copy of the variable's parameter value (53 bits); missing: the missing-value abort.
    Float parameter_value(const Variable &variable) const;

    // The symbol that stands for an invocation in the value map: "B_2" for class B at exponent 2,
    // in the module's namespace. An invocation the oracle does not hold: the missing-value abort.
    Symbol invocation_symbol(const Invocation &invocation) const;
    // Every variable's symbol and every invocation symbol (as expressions) with its value; empty
    // before the first evaluation.
    const std::unordered_map<Expr, ErrorFloat> &value_map() const { return value_map_; }

    // The value of a generating-function expression: its class calls become invocation symbols,
    // evaluated over the value map in ball arithmetic. A symbol without value is the error
    // "Variable <name> not in constant map or function map"; a call whose invocation the oracle
    // does not hold aborts with the missing-value abort.
    Result<ErrorFloat> evaluate_expression(const Expr &expression) const;

    // The values at the m-th powers of the parameters (m >= 1) of the given classes (indices of
    // system()) and of the classes they call at exponent 1, proven to the current accuracy.
    // Computed on first request and kept until the next evaluate(). The reference stays valid
    // until then.
    struct PowerValues {
        std::vector<ErrorFloat> parameters;           // x^m, in the system's variable order
        std::vector<std::optional<ErrorFloat>> classes;  // by class index; empty where not needed
    };
    const PowerValues &values_at_power(std::uint64_t m, const std::vector<std::size_t> &classes,
                                       const ComputationHooks &hooks = {});
    // The inputs at the parameters of a Polya operand (an index of system().polya_operands()), as
    // the last evaluation proved them; nullptr before it.
    const PolyaInputs<ErrorFloat> *polya_inputs_at_parameters(std::size_t operand) const;
    // The value of an expression with every variable at x^m and every call C(x^k) at the class's
    // value at x^(mk) (computed as needed).
    ErrorFloat evaluate_expression_at_power(const Expr &expression, std::uint64_t m, const ComputationHooks &hooks = {});

    // The working precision in bits of the current values.
    long working_precision() const { return accuracy_bits_ + 64; }

    // x_v ∂C/∂x_v at the parameters, for every class (indices of system()) and the variable of
    // index `variable` (in the system's variable order): C's value "pointed" at the atoms of v.
    // Divided by C's value it is the mean number of v-atoms in a Boltzmann object of C. Solved from
    // the derivative of the class equations, (I - J) D = ∂G/∂x_v·x_v + (the same at higher
    // powers), in ball arithmetic at the current values (the oracle must be evaluated).
    // Too close to the singularity (I - J not proven invertible) throws InvalidValues.
    std::vector<ErrorFloat> pointed_values(std::size_t variable, const ComputationHooks &hooks = {});
    // The values pointed once and twice: D C and D^2 C with D = x_v ∂/∂x_v. (D^2 C / C - (D C / C)^2
    // is the variance of the number of v-atoms.)
    struct Pointed {
        std::vector<ErrorFloat> once, twice;
    };
    Pointed pointed_twice(std::size_t variable, const ComputationHooks &hooks = {});
    // The same with D = the sum of x_v ∂/∂x_v over the marked variables (one flag per variable):
    // all of them for the derivative along the direction of the parameters, two of them for the
    // mixed derivative D_v D_w = (D_(v+w)^2 - D_v^2 - D_w^2) / 2.
    Pointed pointed_twice(const std::vector<bool> &marked, const ComputationHooks &hooks = {});

private:
    struct Level {
        std::vector<std::size_t> subset;  // the classes held
        std::vector<std::size_t> unknowns;  // those solved for: the classes held that do not vanish
        PowerValues values;               // at the working precision: inputs of other levels
        PowerValues handed_out;           // rounded to the accuracy asked for
        std::vector<Float> approximation;  // per class of the subset, for warm starts
        long accuracy_bits = 0;            // the accuracy the values were proven to
        bool self_bounded = false;         // solved without the values at higher powers
    };

    // The level m holding (at least) the classes, proven to (at least) `accuracy` bits (0: the
    // oracle's accuracy).
    Level &level(std::uint64_t m, const std::vector<std::size_t> &classes, unsigned depth, const ComputationHooks &hooks,
                 long accuracy = 0);
    void solve(std::uint64_t m, Level &level, std::vector<std::size_t> subset, unsigned depth,
               const ComputationHooks &hooks, long accuracy);
    std::vector<ErrorFloat> point_at_power(std::uint64_t m, long precision) const;
    // The value of an expression at the m-th powers of the parameters: variables at x^m, calls
    // C(x^k) at C's value at x^(mk), Polya nodes from their inputs at x^m; proven to `accuracy`.
    ErrorFloat value_at_power(const Expr &expression, std::uint64_t m, long accuracy, unsigned depth,
                              const ComputationHooks &hooks);
    // The inputs at x^m of a Polya operand (an index of system().polya_operands()): its values at
    // x^(mj), j >= 2, as far as the tail beyond them is negligible at `accuracy`, and the tails.
    const PolyaInputs<ErrorFloat> &polya_inputs(std::size_t operand, std::uint64_t m, long accuracy, unsigned depth,
                                                const ComputationHooks &hooks);
    // D C, and D^2 C only when `twice` (otherwise `twice` is left empty).
    Pointed pointed(const std::vector<bool> &marked, bool twice, const ComputationHooks &hooks);
    class PointedValues;  // its work, level by level (pointed_values.h)
    std::vector<bool> only_variable(std::size_t variable) const;
    [[noreturn]] void fail_outside_domain() const;

    ClassSystem system_;
    ParameterValues<Float> parameters_;
    std::vector<Float> parameter_vector_;  // in the system's variable order
    std::unordered_map<Invocation, Symbol> invocation_symbols_;
    std::vector<Invocation> invocations_;  // of the classes held, exponent 1 included
    std::unordered_map<Expr, ErrorFloat> value_map_;
    std::map<std::uint64_t, Level> levels_;
    struct CachedPolyaInputs {
        long accuracy_bits;
        PolyaInputs<ErrorFloat> inputs;
    };
    std::map<std::pair<std::uint64_t, std::size_t>, CachedPolyaInputs> polya_inputs_;
    // By class: whether it vanishes at the parameters (some are 0, see ClassSystem::vanishing).
    std::vector<bool> vanishing_;
    std::uint32_t precision_ = 4;
    long accuracy_bits_ = 0;
    bool evaluated_ = false;
};

}  // namespace tarnix
