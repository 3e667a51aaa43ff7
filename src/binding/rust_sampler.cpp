#include "binding/rust_sampler.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "binding/argument_conversion.h"
#include "binding/argument_parser.h"
#include "binding/background.h"
#include "binding/entry_guard.h"
#include "binding/handle.h"
#include "binding/method_table.h"
#include "binding/python_hooks.h"
#include "binding/python_output.h"
#include "binding/rust_parameter_values.h"
#include "oracle/parameter_values.h"
#include "sampler/random_bits.h"
#include "sampler/sampler.h"
#include "spec/spec_context.h"
#include "support/failure.h"
#include "tuning/tuner.h"

namespace tarnix::binding {

namespace {

// What a RustSampler owns: the sampler (its oracle, its copy of the context data and the compiled
// node tables), and the generator that seed() fixed, if any.
struct SamplerValue {
    tarnix::Sampler sampler;
    std::unique_ptr<tarnix::RandomBits> seeded;
};

using Window = tarnix::Window;

// The parameters named by the warning of a window out of reach: those that tuning gives for the
// window's targets, or none when tuning finds none.
std::optional<std::vector<double>> tuned_parameters(const tarnix::SpecContext &context,
                                                    const std::vector<std::optional<double>> &targets,
                                                    const std::vector<double> &fixed,
                                                    const tarnix::ComputationHooks &hooks) {
    try {
        return tarnix::tune(context, targets, fixed, hooks);
    } catch (const tarnix::InvalidValues &) {
        return std::nullopt;
    } catch (const tarnix::Abort &) {
        return std::nullopt;
    }
}

// Builds the sampler from the context and the 53-bit parameter values: the oracle, evaluated at
// precision number 4 (parameters outside the domain raise ValueError), then the nodes. Its lines
// go to sys.stdout. Built on a worker thread from copies, so that Ctrl-C ends the call at once
// (background.h); the lines written meanwhile are handed to the waiting thread.
SamplerValue create_sampler(const ModuleState *state, const tarnix::SpecContext &context,
                            tarnix::ParameterValues<tarnix::Float> parameters) {
    tarnix::DiagnosticOutput output = relayed_output(python_standard_output(state));
    tarnix::SamplerOptions options;
    options.suggest_parameters = tuned_parameters;
    return {compute_in_background<tarnix::Sampler>([context = tarnix::SpecContext(context),
                                                    parameters = std::move(parameters), output,
                                                    options](const tarnix::ComputationHooks &hooks) {
                return tarnix::Sampler(context, parameters, output, hooks, options);
            }),
            nullptr};
}

// Draws amount objects within the windows; one trace per object. Without a seeded generator,
// every call seeds a fresh one from the operating system. Without an upper bound, objects drawn
// next to the singularity can outgrow the memory: that is a MemoryError saying so, after which
// the sampler is usable as before.
//
// The drawing runs with the interpreter lock released, so that other Python threads run meanwhile
// (two threads drawing from two samplers use two cores): the hooks, the warnings and the sampler's
// lines take the lock back for their Python work. The caller's exclusive access to the sampler
// keeps any other call away from it (and from its generator) until the drawing ends.
std::vector<std::vector<std::uint64_t>> sample(SamplerValue &value, std::uint64_t amount, const Window &lower,
                                               const Window &upper) {
    PythonComputationHooks python;
    UnlockedComputationHooks hooks(python);
    try {
        InterpreterLockReleased released;
        if (value.seeded) return value.sampler.sample(amount, lower, upper, hooks.hooks(), *value.seeded);
        return value.sampler.sample(amount, lower, upper, hooks.hooks());
    } catch (const std::bad_alloc &) {
        throw PythonError(PyExc_MemoryError,
                          "Out of memory while drawing an object: objects this large at these parameters need more "
                          "memory than there is (an upper bound in upper_bounds stops such objects early)");
    }
}

PyRef traces_to_python(const std::vector<std::vector<std::uint64_t>> &traces) {
    PyRef list = checked(PyList_New(static_cast<Py_ssize_t>(traces.size())));
    for (std::size_t i = 0; i < traces.size(); ++i) {
        PyRef trace = checked(PyList_New(static_cast<Py_ssize_t>(traces[i].size())));
        for (std::size_t j = 0; j < traces[i].size(); ++j) {
            PyList_SET_ITEM(trace.get(), static_cast<Py_ssize_t>(j),
                            checked(PyLong_FromUnsignedLongLong(traces[i][j])).release());
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), trace.release());
    }
    return list;
}

constexpr Parameters<3> kSamplePyParameters{"RustSampler.sample_py", {"amount", "lower_bounds", "upper_bounds"}};

PyObject *sample_py(PyObject *self, PyTypeObject *defining_class, PyObject *const *args, Py_ssize_t nargsf,
                    PyObject *kwnames) {
    return guarded_call(state_of_defining_class(defining_class), [&] {
        auto [amount_argument, lower_argument, upper_argument] =
            match_arguments(kSamplePyParameters, args, nargsf, kwnames);
        HandleContents<SamplerValue> &contents = handle_contents<SamplerValue>(self);
        // Held for the whole call, argument conversion included: Python code run by a
        // conversion (a sequence's __getitem__) cannot sample from this sampler meanwhile.
        ExclusiveAccess access = take_exclusive_access(contents.access);
        std::uint64_t amount = convert_argument("amount", [&] { return unsigned_from_python(amount_argument, UINT64_MAX); });
        Window lower = convert_argument("lower_bounds", [&] { return bounds_from_python(lower_argument); });
        Window upper = convert_argument("upper_bounds", [&] { return bounds_from_python(upper_argument); });
        return traces_to_python(sample(contents.value, amount, lower, upper));
    });
}

constexpr Parameters<1> kSeedParameters{"RustSampler.seed", {"seed"}};

PyObject *seed(PyObject *self, PyTypeObject *defining_class, PyObject *const *args, Py_ssize_t nargsf,
               PyObject *kwnames) {
    return guarded_call(state_of_defining_class(defining_class), [&] {
        auto [seed_argument] = match_arguments(kSeedParameters, args, nargsf, kwnames);
        HandleContents<SamplerValue> &contents = handle_contents<SamplerValue>(self);
        ExclusiveAccess access = take_exclusive_access(contents.access);
        std::optional<std::uint64_t> seed;
        if (seed_argument != Py_None)
            seed = convert_argument("seed", [&] { return unsigned_from_python(seed_argument, UINT64_MAX); });
        contents.value.seeded = seed ? std::make_unique<tarnix::RandomBits>(*seed) : nullptr;
        return PyRef::borrow(Py_None);
    });
}

PyMethodDef rust_sampler_methods[] = {
    method_definition<kSamplePyParameters, "Sampling interface for the Python bindings">(sample_py),
    method_definition<kSeedParameters,
                      "Fixes the random numbers of the following sample_py calls. seed: an int from 0 to\n"
                      "2**64 - 1 starts one stream of random numbers, which those calls continue one after\n"
                      "the other, so that the same seed, parameters and windows give the same objects\n"
                      "however many calls ask for them; None (the default state) seeds every call afresh\n"
                      "from the operating system.">(seed),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot rust_sampler_slots[] = {
    {Py_tp_doc, const_cast<char *>("The sampler is instantiated with a set of parameters, from which a sampler node "
                                   "is constructed for each class.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(handle_dealloc<SamplerValue>)},
    {Py_tp_traverse, reinterpret_cast<void *>(handle_traverse)},
    {Py_tp_methods, rust_sampler_methods},
    {0, nullptr},
};

constexpr Parameters<2> kCreatePySamplerParameters{"create_py_sampler", {"context", "parameters"}};

PyObject *create_py_sampler(PyObject *module, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    const ModuleState *state = state_of_module(module);
    return guarded_call(state, [&] {
        auto [context_argument, parameters_argument] = match_arguments(kCreatePySamplerParameters, args, nargsf, kwnames);
        auto &context = convert_argument("context", [&]() -> HandleContents<tarnix::SpecContext> & {
            return handle_from_python<tarnix::SpecContext>(context_argument, state->rust_context_type, "RustContext");
        });
        auto &parameters = convert_argument("parameters", [&]() -> HandleContents<DoubleParameterValues> & {
            return handle_from_python<DoubleParameterValues>(parameters_argument, state->rust_parameter_values_type,
                                                             "RustParameterValues");
        });
        SharedAccess context_access = take_shared_access(context.access);
        SharedAccess parameters_access = take_shared_access(parameters.access);
        SamplerValue sampler = create_sampler(state, context.value, tarnix::to_arbitrary_precision(parameters.value));
        return new_handle(state->rust_sampler_type, std::move(sampler));
    });
}

}  // namespace

PyType_Spec rust_sampler_type_spec = {
    "tarnix_rust.RustSampler",
    sizeof(HandleObject<SamplerValue>),
    0,
    kHandleTypeFlags,
    rust_sampler_slots,
};

PyMethodDef create_py_sampler_function = function_definition<kCreatePySamplerParameters>(create_py_sampler);

}  // namespace tarnix::binding
