#include "sampler/unlikely_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "oracle/error_float.h"
#include "support/failure.h"

namespace tarnix::detail {

namespace {

std::string number_text(double x, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    return text;
}

// How many standard deviations of the size away from its mean a window must lie for a warning: a
// window nearer the mean is narrow, not out of reach (at most 1/9 of the objects lie farther, by
// Chebyshev's inequality).
constexpr double kDeviationsOutOfReach = 3.0;

// The mean and the standard deviation of the number of atoms of each variable, or nothing when
// the oracle cannot prove them.
struct SizeLaws {
    std::vector<double> means, deviations;
};
std::optional<SizeLaws> size_laws(Sampler::State &state, const ComputationHooks &hooks) {
    SizeLaws law;
    try {
        const ErrorFloat value = state.oracle.class_value_with_error(state.context.primary_class().symbol);
        if (!value.is_positive()) return std::nullopt;
        for (std::size_t v = 0; v < state.context.variables().size(); ++v) {
            // Mean and variance of the number of v-atoms: D C / C and D^2 C / C - (D C / C)^2.
            const auto pointed = state.oracle.pointed_twice(v, hooks);
            const double mean = (pointed.once.front() / value).value_double();
            const double second = (pointed.twice.front() / value).value_double();
            law.means.push_back(mean);
            law.deviations.push_back(std::sqrt(std::max(0.0, second - mean * mean)));
        }
    } catch (const InvalidValues &) {
        return std::nullopt;
    }
    return law;
}

}  // namespace

void warn_of_an_unlikely_window(Sampler::State &state, const Window &lower, const Window &upper, std::uint64_t attempts,
                                const ComputationHooks &hooks) {
    const auto &variables = state.context.variables();
    const auto law = size_laws(state, hooks);
    if (!law) return;  // no mean to speak of (too close to the singularity to prove one)
    const std::vector<double> &means = law->means, &deviations = law->deviations;
    std::vector<std::optional<double>> targets(variables.size());
    std::vector<double> fixed(variables.size());
    const bool one = variables.size() == 1;
    std::string missed, wanted;
    for (std::size_t i = 0; i < variables.size() && i < means.size(); ++i) {
        fixed[i] = state.oracle.parameter_value(variables[i]).to_double();
        const double low = static_cast<double>(lower[i].value_or(0));
        const double reach = kDeviationsOutOfReach * deviations[i];
        if (means[i] + reach >= low && (!upper[i] || means[i] - reach <= static_cast<double>(*upper[i]))) continue;
        const double target = upper[i] ? (low + static_cast<double>(*upper[i])) / 2 : low;
        if (target > 0) targets[i] = target;
        const std::string name = one ? "" : variables[i].display() + ": ";
        missed += (missed.empty() ? "" : ", ") + name + number_text(means[i], 6);
        wanted += (wanted.empty() ? "" : ", ") + name + number_text(target, 10);
    }
    if (missed.empty()) return;  // the window is narrow, not out of reach
    std::string window;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        window += (window.empty() ? "" : ", ") + variables[i].display() + " = " + std::to_string(lower[i].value_or(0)) + "..";
        if (upper[i]) window += std::to_string(*upper[i]);
    }
    const char *sizes = one ? "size " : "sizes ";
    const std::string text = "In " + std::to_string(attempts) + " attempts no object of class " +
                             state.context.primary_class().symbol.display() + " met the window " + window + ": at " +
                             describe_parameters(state) + " its mean " + sizes + (one ? "is " : "are ") + missed;
    const ParameterSuggestion &suggest = state.options.suggest_parameters;
    if (!suggest) {
        hooks.warn(text + "; sampling goes on.");
        return;
    }
    std::optional<std::vector<double>> values;
    if (std::any_of(targets.begin(), targets.end(), [](const auto &t) { return t.has_value(); }))
        values = suggest(state.context, targets, fixed, hooks);
    std::string suggestion;
    if (values) {
        std::string tuned;
        for (std::size_t i = 0; i < variables.size(); ++i)
            if (targets[i]) tuned += (tuned.empty() ? "" : ", ") + variables[i].display() + " = " + number_text((*values)[i], 17);
        suggestion = std::string("Objects of mean ") + sizes + wanted + " come at " + tuned +
                     " (tarnix_numerics.tune finds such parameters)";
    } else {
        suggestion = std::string("No parameters give objects of mean ") + sizes + wanted;
    }
    hooks.warn(text + ". " + suggestion + "; sampling goes on.");
}

}  // namespace tarnix::detail
