#include "sampler/sampler.h"

#include <algorithm>
#include <string>
#include <utility>

#include "sampler/attempt.h"
#include "sampler/random_labels.h"
#include "sampler/sampler_state.h"
#include "sampler/tilted_parameter.h"
#include "sampler/unlikely_window.h"
#include "support/failure.h"

namespace tarnix {

namespace {

using detail::Attempt;
using detail::Outcome;
using State = Sampler::State;

// After this many attempts in a row outside the window, drawing at a parameter nearer the window
// is worked out.
constexpr std::uint64_t kAttemptsBeforeTilting = 1000;
// Results reserved up front at most (a call for more grows them as objects come).
constexpr std::uint64_t kMostReservedResults = 1u << 20;

// Whether a class of the context is a multiset, cycle, power set or diagonal somewhere: their
// values near a singularity at 1 (partitions) cost sums of millions of terms, which working out a
// tilted parameter would pay.
bool has_component_constructors(const SpecContext &context) {
    bool found = false;
    for (const ClassSymbol &symbol : context.reachable_classes(context.primary_class().symbol)) {
        walk_nodes(context.require_class(symbol).definition, [&](const SpecNode &node) {
            const Constructor *constructor = node.get_if<Constructor>();
            if (constructor && constructor->is_operator() && !constructor->op->always_written()) found = true;
        });
        if (found) return true;
    }
    return false;
}

// A window list of the wrong length: plain words naming the list and the variables.
[[noreturn]] void fail_window_length(const char *name, std::size_t length, const std::vector<Variable> &variables) {
    std::string names;
    for (const auto &variable : variables) names += (names.empty() ? "" : ", ") + variable.display();
    fail_invalid_values(std::string(name) + " has " + std::to_string(length) + (length == 1 ? " entry" : " entries") +
                        " for the " + std::to_string(variables.size()) +
                        (variables.size() == 1 ? " variable (" : " variables (") + names +
                        "): give one bound (or None) per variable, in that order");
}

// The windows' low ends against parameters 0: at a parameter 0 only objects without atoms of that
// variable have a positive probability.
void check_zero_parameters(const State &state, const Window &lower) {
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const Variable &variable = state.context.variables()[i];
        if (lower[i].value_or(0) > 0 && state.oracle.parameter_value(variable).sign() == 0)
            fail_invalid_values("No object of class " + state.context.primary_class().symbol.display() +
                                " with " + variable.display() + " >= " + std::to_string(*lower[i]) +
                                " can be drawn at " + variable.display() + " = 0 (give it a positive value)");
    }
}

// Windows above the mean size are drawn at a parameter nearer them when that costs less
// (tilted_parameter.h), by a sampler kept for the window's low end: worked out (when `work_out`)
// after many attempts in a row missed the window (windows met soon never pay for it), then used
// at once by the calls for the same low end. Null: drawn here.
Sampler *tilted_sampler(State &state, const Window &lower, const Window &upper, bool work_out,
                        const ComputationHooks &hooks) {
    const bool may_tilt = !state.kept_for && lower.size() == 1 && lower[0] && upper[0] && *lower[0] > 0;
    if (!may_tilt) return nullptr;
    if (state.tilt && state.tilt->low == *lower[0]) return state.tilt->sampler.get();
    if (!work_out) return nullptr;
    State::Tilt tilt;
    tilt.low = *lower[0];
    const Variable &variable = state.context.variables().front();
    const Float x = state.oracle.parameter_value(variable);
    std::optional<Float> parameter;
    if (!has_component_constructors(state.context)) parameter = tilted_parameter(state.context, x, tilt.low, hooks);
    if (parameter) {
        try {
            // (At this sampler's precision: one started fine draws there at once.)
            SamplerOptions options = state.options;
            options.initial_precision = state.oracle.precision();
            tilt.sampler = std::make_unique<Sampler>(state.context, ParameterValues<Float>({{variable, *parameter}}),
                                                     state.output, hooks, std::move(options));
            State &tilted = State::of(*tilt.sampler);
            tilted.kept_for = x;
            tilted.described = &state;
        } catch (const InvalidValues &) {
            tilt.sampler.reset();
        }
    }
    state.tilt = std::move(tilt);
    return state.tilt->sampler.get();
}

// The objects still wanted, from the tilted sampler; its work counts here however the call ends.
void draw_tilted(State &state, Sampler &tilted, std::uint64_t amount, const Window &lower, const Window &upper,
                 const ComputationHooks &hooks, RandomBits &bits, std::vector<Trace> &results) {
    struct Counted {
        Sampler::Statistics &total;
        const Sampler::Statistics &inner;
        const Sampler::Statistics before;
        ~Counted() {
            total.attempts += inner.attempts - before.attempts;
            total.choices += inner.choices - before.choices;
            total.precision_increases += inner.precision_increases - before.precision_increases;
        }
    } counted{state.statistics, tilted.statistics(), tilted.statistics()};
    auto more = tilted.sample(amount - results.size(), lower, upper, hooks, bits);
    state.statistics.tilted_objects += more.size();
    for (auto &trace : more) results.push_back(std::move(trace));
}

// The decisions of an attempt interrupted for a higher precision, and its undecided number.
using Interrupted = std::pair<std::vector<std::uint64_t>, RevealedUniform>;

// A part compiled on demand (at a power) met a value too coarse for its table: the decisions so
// far are replayed at a higher precision, and the attempt goes on from there with fresh random
// numbers.
Interrupted refine_for_coarse_value(State &state, Compiler &compiler, Attempt &attempt, const ComputationHooks &hooks) {
    ++state.statistics.precision_increases;
    detail::raise_oracle_precision(state, hooks);
    detail::compile_level_one(state, hooks);
    compiler.restart();  // the compilation it was in is of tables that are gone
    return {std::move(attempt.decisions()), RevealedUniform()};
}

// A choice the bounds could not decide: the same object is drawn again at a higher precision,
// its undecided number going on with more bits. Writes the lines of a precision increase.
Interrupted refine_for_uncertain_choice(State &state, Attempt &attempt, const ComputationHooks &hooks) {
    ++state.statistics.precision_increases;
    detail::write(state.output, "Precision needs to be increased\n");
    detail::write(state.output, "Initial random number: " + attempt.uncertain().to_string() + "\n");
    detail::raise_oracle_precision(state, hooks);
    detail::compile_level_one(state, hooks);
    detail::write(state.output, "Re-compiled sampler\n");
    detail::write(state.output, "Precision increased to " + std::to_string(state.oracle.precision()) + "\n");
    return {std::move(attempt.decisions()), std::move(attempt.uncertain())};
}

// The primary class's node at level 1.
const SamplerNode *primary_node(State &state) {
    const auto &classes = state.tables[1].classes;
    auto found = classes.find(state.context.primary_class().symbol);
    if (found == classes.end()) abort_missing_value();
    return found->second;
}

// Draws objects here until `amount` are in `results` (or hands the rest to a tilted sampler).
// Whatever ends the call (Ctrl-C, no memory, a warning turned into an error), the sampler stays
// usable: attempts are local, and tables left half-compiled are dropped (compiled again next time).
void draw_here(State &state, std::uint64_t amount, const Window &lower, const Window &upper,
               const ComputationHooks &hooks, RandomBits &bits, std::vector<Trace> &results) {
    // A sampler drawing for the law at another parameter keeps each object of the window with
    // probability (x/x')^(size - low).
    std::optional<Float> own_parameter;
    if (state.kept_for) own_parameter = state.oracle.parameter_value(state.context.variables().front());
    std::optional<Interrupted> pending;
    Compiler compiler(state.context, state.oracle, state.tables, state.output, hooks);
    Attempt attempt(state, compiler, bits, lower, upper, hooks);
    const SamplerNode *root = nullptr;
    // Attempts in a row that ended outside the window. (A call ends with an object kept, so that
    // a stream of random words switches to a tilted parameter at the same attempt whether the
    // objects are asked for in one call or in several.)
    std::uint64_t missed = 0;
    bool warned = false;
    try {
        while (results.size() < amount) {
            hooks.poll();
            if (!root) root = primary_node(state);
            attempt.reset();
            if (pending) {
                attempt.resume(std::move(pending->first), std::move(pending->second));
                pending.reset();
            }
            Outcome outcome;
            try {
                outcome = attempt.run(root);
            } catch (const ValueTooCoarse &) {
                pending = refine_for_coarse_value(state, compiler, attempt, hooks);
                root = nullptr;  // the node tables are new
                continue;
            }
            ++state.statistics.attempts;
            state.statistics.choices += attempt.choices();
            if (outcome == Outcome::Accepted && own_parameter &&
                !kept_after_tilt(*state.kept_for, *own_parameter, attempt.size(0) - *lower[0], bits))
                outcome = Outcome::Rejected;
            if (outcome == Outcome::Accepted) {
                results.push_back(std::move(attempt.trace()));
                // A labelled object's shape gets its labels: a uniformly random permutation.
                if (const auto labelled = state.context.labelled_position())
                    append_random_labels(results.back(), attempt.size(*labelled), bits);
                missed = 0;
            } else if (outcome == Outcome::Rejected) {
                if (++missed == kAttemptsBeforeTilting) {
                    if (Sampler *tilted = tilted_sampler(state, lower, upper, true, hooks)) {
                        draw_tilted(state, *tilted, amount, lower, upper, hooks, bits, results);
                        break;
                    }
                }
                if (missed == detail::kUnlikelyAttempts && !warned) {
                    warned = true;
                    detail::warn_of_an_unlikely_window(*state.described, lower, upper, missed, hooks);
                }
            } else if (outcome == Outcome::Uncertain) {
                pending = refine_for_uncertain_choice(state, attempt, hooks);
                root = nullptr;  // the node tables are new
            }
        }
    } catch (...) {
        if (!compiler.complete()) state.tables.clear();
        throw;
    }
}

}  // namespace

Sampler::Sampler(const SpecContext &context, const ParameterValues<Float> &parameters, DiagnosticOutput output,
                 const ComputationHooks &hooks, SamplerOptions options)
    : state_(std::make_unique<State>(context, parameters, std::move(output), std::move(options))) {
    state_->oracle.evaluate(state_->options.initial_precision, hooks);
    // A class whose value is 0 has no Boltzmann distribution: every object weighs 0 (each holds an
    // atom of a variable whose parameter is 0). Nodes of value 0 below a class of positive value
    // are fine: they are never drawn.
    const ClassSymbol &primary = state_->context.primary_class().symbol;
    if (state_->oracle.class_value_with_error(primary).is_zero())
        fail_invalid_values("No object of class " + primary.display() + " can be drawn at the parameters " +
                            detail::describe_parameters(*state_) +
                            ": every object holds an atom of a variable whose parameter is 0 (give it a positive value)");
    detail::compile_level_one(*state_, hooks);
}

Sampler::~Sampler() = default;
Sampler::Sampler(Sampler &&) noexcept = default;
Sampler &Sampler::operator=(Sampler &&) noexcept = default;

std::uint32_t Sampler::precision() const { return state_->oracle.precision(); }
const Oracle &Sampler::oracle() const { return state_->oracle; }
const Sampler::Statistics &Sampler::statistics() const { return state_->statistics; }

std::vector<Trace> Sampler::sample(std::uint64_t amount, const Window &lower, const Window &upper,
                                   const ComputationHooks &hooks, std::optional<std::uint64_t> seed) {
    std::unique_ptr<RandomBits> bits = seed ? std::make_unique<RandomBits>(*seed) : std::make_unique<RandomBits>();
    return sample(amount, lower, upper, hooks, *bits);
}

std::vector<Trace> Sampler::sample(std::uint64_t amount, const Window &lower, const Window &upper,
                                   const ComputationHooks &hooks, RandomBits &bits) {
    State &state = *state_;
    if (state.tables.empty()) detail::compile_level_one(state, hooks);
    const std::size_t variables = state.context.variables().size();
    if (lower.size() != variables) fail_window_length("lower_bounds", lower.size(), state.context.variables());
    if (upper.size() != variables) fail_window_length("upper_bounds", upper.size(), state.context.variables());
    std::vector<Trace> results;
    if (amount == 0) return results;
    results.reserve(static_cast<std::size_t>(std::min(amount, kMostReservedResults)));

    if (!state.feasibility) state.feasibility.emplace(state.context);
    state.feasibility->check(lower, upper, hooks);
    check_zero_parameters(state, lower);

    // The bits used up count in the statistics however the call ends (those of a tilted sampler
    // included).
    struct BitCount {
        RandomBits &bits;
        std::uint64_t &total;
        const std::uint64_t start = bits.used_bits();
        ~BitCount() { total += bits.used_bits() - start; }
    } bit_count{bits, state.statistics.random_bits};
    if (Sampler *tilted = tilted_sampler(state, lower, upper, false, hooks))
        draw_tilted(state, *tilted, amount, lower, upper, hooks, bits, results);
    else
        draw_here(state, amount, lower, upper, hooks, bits, results);
    return results;
}

}  // namespace tarnix
