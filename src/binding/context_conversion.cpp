#include "binding/context_conversion.h"

#include <string>

#include "binding/argument_conversion.h"
#include "binding/argument_parser.h"
#include "binding/entry_guard.h"
#include "binding/method_table.h"
#include "binding/python_error.h"
#include "binding/python_import.h"
#include "binding/rust_context.h"
#include "spec/json/json_spec_builder.h"

namespace tarnix::binding {

namespace {

// The JSON text of the context, as the sibling package serialises it.
std::string serialized_context(PyObject *py_context) {
    PyRef serialize = imported_attribute("tarnix.serialize", "serialize_context_json");
    PyRef text = checked(PyObject_CallOneArg(serialize.get(), py_context));
    return string_from_python(text.get());
}

tarnix::SpecContext context_from_python(PyObject *py_context) {
    PyRef context_class = imported_attribute("tarnix.context", "Context");
    if (checked_status(PyObject_IsInstance(py_context, context_class.get())) == 0)
        throw PythonError(PyExc_TypeError, "build_rust_context_from_python expects tarnix.context.Context");

    auto document = tarnix::parse_json(serialized_context(py_context));
    if (!document.ok())
        throw PythonError(PyExc_ValueError, "Failed to parse serialized context as JSON: " + document.error());

    auto context = tarnix::build_context(std::move(document).value());
    if (!context.ok()) throw PythonError(PyExc_ValueError, "Failed to build Rust context: " + context.error());
    return std::move(context).value();
}

constexpr Parameters<1> kParameters{"build_rust_context_from_python", {"py_context"}};

PyObject *build_rust_context_from_python(PyObject *module, PyObject *const *args, Py_ssize_t nargsf,
                                         PyObject *kwnames) {
    const ModuleState *state = state_of_module(module);
    return guarded_call(state, [&] {
        auto [py_context] = match_arguments(kParameters, args, nargsf, kwnames);
        return new_rust_context(*state, context_from_python(py_context));
    });
}

}  // namespace

PyMethodDef build_rust_context_from_python_function =
    function_definition<kParameters,
                        "Builds the module's context (a RustContext) from a Python tarnix.context.Context.">(
        build_rust_context_from_python);

}  // namespace tarnix::binding
