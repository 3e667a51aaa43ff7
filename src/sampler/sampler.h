// The sampling driver: random objects of the primary class with sizes in a window.
//
// A Sampler owns its oracle, its own copy of the specification and the compiled node tables. An
// object is drawn by walking the nodes with a stack from the primary class's node (last in,
// first out): a union appends the chosen child's index to the trace, a sequence its length; an
// atom adds its size. The object is abandoned as soon as a size passes its upper bound (a size
// that a power set's components add counts once the power set knows which it keeps), and
// rejected at the end when a size is below its lower bound. The trace, the list of choices in
// the order the walk makes them, is what a call returns for each object: with the specification
// it determines the object (the consumer walks the specification in the same order: a
// product's children last first, each node's subtree whole before the next node).
//
// Sequences, multisets, cycles, power sets and diagonals (sampler_node.h): with an exact count k
// their trace is that of k components drawn one after the other; otherwise one entry, the number
// of components k itself, comes first (for a diagonal the number of copies). Identical components
// of a cycle type each have their own copy of the entries, a cycle's components stand in cyclic
// order, and inside a power set every unordered collection is written canonically so that drawn
// components compare (trace_groups.h).
//
// Exactness: every choice is decided against certified bounds (choice_table.h). A choice that
// the current values cannot decide doubles the oracle's precision number, re-evaluates it,
// recompiles the nodes and draws the same object again: the choices already made are replayed,
// and the undecided random number keeps its bits and gains more.
//
// Diagnostic lines go to the output given at construction: those of the compiler, and for a
// precision increase, in order:
//   Precision needs to be increased
//   Initial random number: <u>
//   Increased oracle precision <q>. Re-compiling
//   Re-compiled sampler
//   Precision increased to <q>
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "oracle/oracle.h"
#include "oracle/parameter_values.h"
#include "sampler/choice_table.h"
#include "sampler/random_bits.h"
#include "sampler/window_feasibility.h"
#include "spec/spec_context.h"
#include "support/hooks.h"

namespace tarnix {

using Trace = std::vector<std::uint64_t>;

// The parameters that would bring a window out of reach within reach, named by the warning of such
// a window: given the context, one entry per variable in the context's order (the target mean
// size, or none for a variable that keeps its value) and the value of every variable, the
// parameter of every variable at which the mean sizes are the targets, or nothing when no
// parameters give them. The binding's calls the tuner.
using ParameterSuggestion = std::function<std::optional<std::vector<double>>(
    const SpecContext &context, const std::vector<std::optional<double>> &targets, const std::vector<double> &fixed,
    const ComputationHooks &hooks)>;

struct SamplerOptions {
    // The oracle's first precision number.
    std::uint32_t initial_precision = 4;
    // For the warning of a window out of reach; without it the warning names no parameters.
    ParameterSuggestion suggest_parameters;
    // Whether runs of two-way unions and of lengths are drawn by the loops made for them
    // (attempt.h). The objects are the same either way, only slower without: tests compare the two.
    bool fast_loops = true;

    // The default options but the initial precision number.
    static SamplerOptions at_precision(std::uint32_t precision) {
        SamplerOptions options;
        options.initial_precision = precision;
        return options;
    }
};

class Sampler {
public:
    // Builds the oracle from the context and the parameters, evaluates it at the options' initial
    // precision number (parameters outside the domain throw InvalidValues) and compiles every
    // class the primary class reaches.
    Sampler(const SpecContext &context, const ParameterValues<Float> &parameters, DiagnosticOutput output,
            const ComputationHooks &hooks = {}, SamplerOptions options = {});
    ~Sampler();
    Sampler(Sampler &&) noexcept;
    Sampler &operator=(Sampler &&) noexcept;

    // `amount` objects whose sizes lie in the windows (one entry per variable, in the context's
    // order; a missing upper bound is no bound). Windows of the wrong length throw InvalidValues
    // naming the list and the variables; a window that no object can meet throws InvalidValues naming it,
    // before any attempt. `seed`: a fixed seed for reproducible tests (otherwise 256 bits from the
    // operating system). Polls the hooks between attempts and during long ones. After many attempts
    // in a row outside a window far from the sizes at the parameters (three standard deviations
    // from the mean), warns once through the hooks (with the parameters that the options suggest
    // for it) and goes on. Whatever exception ends the call (an interrupt, std::bad_alloc for an
    // object larger than the memory), the sampler stays usable.
    std::vector<Trace> sample(std::uint64_t amount, const Window &lower, const Window &upper,
                              const ComputationHooks &hooks = {}, std::optional<std::uint64_t> seed = std::nullopt);
    // The same, with the random words taken from `bits`, which the caller keeps: calls that share
    // one generator continue one stream, so that a seeded generator gives the same objects
    // whether they are asked for in one call or in several.
    std::vector<Trace> sample(std::uint64_t amount, const Window &lower, const Window &upper,
                              const ComputationHooks &hooks, RandomBits &bits);

    std::uint32_t precision() const;
    const Oracle &oracle() const;
    // Counts of the work done, for benchmarks: attempts and atoms (rejected ones included).
    struct Statistics {
        std::uint64_t attempts = 0;
        std::uint64_t choices = 0;
        std::uint64_t precision_increases = 0;
        std::uint64_t random_bits = 0;  // random bits used up by the attempts
        std::uint64_t tilted_objects = 0;  // objects drawn at a parameter nearer their window
    };
    const Statistics &statistics() const;

    struct State;  // held on the heap: nodes point into its copy of the specification

private:
    std::unique_ptr<State> state_;
};

}  // namespace tarnix
