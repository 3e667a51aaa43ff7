/*
 * Defines the module function that turns a Python context into a RustContext. It matches the
 * single py_context argument, converts it with context_from_python, and wraps the result with
 * new_rust_context. All of this runs inside guarded_call, together with the module state.
 */
#include "binding/context_conversion.h"

#include <string>

#include "binding/argument_conversion.h"
#include "binding/argument_parser.h"
#include "binding/entry_guard.h"
#include "binding/method_table.h"
#include "binding/python_context.h"
#include "binding/rust_context.h"

namespace tarnix::binding {

namespace {

constexpr Parameters<1> kParameters{"build_rust_context_from_python", {"py_context"}};

PyObject *build_rust_context_from_python(PyObject *module, PyObject *const *args, Py_ssize_t nargsf,
                                         PyObject *kwnames) {
    // The state is read outside the guarded body because the guard receives it as well.
    const ModuleState *state = state_of_module(module);
    return guarded_call(state, [&] {
        auto [py_context] = match_arguments(kParameters, args, nargsf, kwnames);
        return new_rust_context(*state, context_from_python(py_context, "build_rust_context_from_python"));
    });
}

}  // namespace

// The text signature comes from kParameters, the same table the matcher reads, so the docstring
// lists exactly py_context.
PyMethodDef build_rust_context_from_python_function =
    function_definition<kParameters,
                        "Builds the module's context (a RustContext) from a Python tarnix.context.Context.">(
        build_rust_context_from_python);

}  // namespace tarnix::binding
