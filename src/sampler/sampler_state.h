// What a sampler holds (Sampler::State), and the steps that renew its node tables: compiling
// level 1, and raising the oracle's precision when a value or a choice needs more.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "math/float.h"
#include "oracle/oracle.h"
#include "oracle/parameter_values.h"
#include "sampler/compiler.h"
#include "sampler/sampler.h"
#include "sampler/window_feasibility.h"
#include "spec/spec_context.h"
#include "support/hooks.h"

namespace tarnix {

struct Sampler::State {
    State(const SpecContext &context_in, const ParameterValues<Float> &parameters, DiagnosticOutput output_in,
          SamplerOptions options_in)
        : context(context_in), oracle(context, parameters), output(std::move(output_in)), options(std::move(options_in)) {}

    // The state of another sampler (one this state draws through).
    static State &of(Sampler &sampler) { return *sampler.state_; }

    SpecContext context;  // the sampler's own copy: nodes point into it
    Oracle oracle;
    DiagnosticOutput output;
    SamplerOptions options;
    NodeTables tables;
    // Whether some choices leave no trace entry, some entries are copies or counts (multisets,
    // cycles, power sets, diagonals, sequences with a least length), or some entries are removed
    // (power sets): the replay after a precision increase then follows a log of the decisions, not
    // the trace.
    bool logs_decisions = false;
    std::optional<WindowFeasibility> feasibility;
    Statistics statistics;
    // Drawing at a parameter nearer the window (tilted_parameter.h): the low end of the window it
    // was worked out for and the sampler at that parameter (none: drawn here). That sampler's own
    // state holds `kept_for`, the parameter of the law its objects are kept for.
    struct Tilt {
        std::uint64_t low = 0;
        std::unique_ptr<Sampler> sampler;
    };
    std::optional<Tilt> tilt;
    std::optional<Float> kept_for;
    // The state whose parameters a warning of an unlikely window speaks of (the sampler's own,
    // or the one it draws for).
    State *described = this;
};

namespace detail {

// A diagnostic line (with its newline) to the output, if there is one.
void write(const DiagnosticOutput &output, const std::string &text);

// The oracle's precision number is doubled at most up to this one: values that still do not
// fit their tables there do not fit them at any precision.
constexpr std::uint32_t kMostPrecisionNumber = 1u << 16;

// Doubles the oracle's precision number and evaluates it again, for a value whose ball does not
// fit a table (ValueTooCoarse) or a choice that the bounds cannot decide; writes
//   Increased oracle precision <q>. Re-compiling
// At kMostPrecisionNumber already, aborts with the missing-value abort instead. The node tables
// are then those of the previous precision: compile_level_one makes the new ones.
void raise_oracle_precision(Sampler::State &state, const ComputationHooks &hooks);

// Compiles level 1 from scratch into the state's tables (replaced only when the compilation
// ends: an abort leaves the previous tables). Values too coarse for their tables raise the
// precision first.
void compile_level_one(Sampler::State &state, const ComputationHooks &hooks);

// The parameters for messages: "x = <value>, y = <value>" in the context's order.
std::string describe_parameters(const Sampler::State &state);

}  // namespace detail

}  // namespace tarnix
