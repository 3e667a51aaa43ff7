/*
 * Rebuilds the parts of a sampler's state that depend on precision. compile_level_one compiles
 * into fresh node tables, and after each ValueTooCoarse it calls raise_oracle_precision and
 * retries. It then sets logs_decisions from the level-one nodes and installs the tables.
 * describe_parameters formats the oracle's parameter values for messages.
 */
#include "sampler/sampler_state.h"

#include <utility>

#include "support/failure.h"

namespace tarnix::detail {

void write(const DiagnosticOutput &output, const std::string &text) {
    if (output) output(text);
}

void raise_oracle_precision(Sampler::State &state, const ComputationHooks &hooks) {
    // The check comes before any evaluation, so on abort the oracle keeps its current precision.
    if (state.oracle.precision() >= kMostPrecisionNumber) abort_missing_value();
    const std::uint32_t raised = 2 * state.oracle.precision();
    state.oracle.evaluate(raised, hooks);
    write(state.output, "Increased oracle precision " + std::to_string(raised) + ". Re-compiling\n");
}

void compile_level_one(Sampler::State &state, const ComputationHooks &hooks) {
    NodeTables fresh;
    // Each retry starts from empty tables, so nodes compiled at a coarser precision never reach
    // the result.
    while (true) {
        try {
            Compiler compiler(state.context, state.oracle, fresh, state.output, hooks);
            compiler.compile_all();
            break;
        } catch (const ValueTooCoarse &) {
            fresh = NodeTables();
            raise_oracle_precision(state, hooks);
        }
    }
    state.logs_decisions = false;
    for (const auto &node : fresh[1].nodes) {
        switch (node->kind) {
        case SamplerNodeKind::ClassRef:
        case SamplerNodeKind::Atom:
        case SamplerNodeKind::Product:
        case SamplerNodeKind::Repeat:
        case SamplerNodeKind::Union: break;
        // A sequence sets the flag only when its offset is nonzero, and any kind not listed always
        // sets it.
        case SamplerNodeKind::Sequence: state.logs_decisions |= node->offset != 0; break;
        default: state.logs_decisions = true;
        }
    }
    // This runs only after a compilation succeeds, so an abort earlier leaves the previous tables
    // in place.
    state.tables = std::move(fresh);
}

std::string describe_parameters(const Sampler::State &state) {
    std::string text;
    for (const auto &variable : state.context.variables())
        text += (text.empty() ? "" : ", ") + variable.display() + " = " + state.oracle.parameter_value(variable).to_string();
    return text;
}

}  // namespace tarnix::detail
