/*
 * Converts a tarnix.context.Context into the module's SpecContext through JSON. The type is
 * checked first, then the sibling package serialises the object to text. The text is parsed, and
 * the parsed document is built into a context.
 */
#include "binding/python_context.h"

#include <string>

#include "binding/argument_conversion.h"
#include "binding/python_error.h"
#include "binding/python_import.h"
#include "spec/json/json_spec_builder.h"

namespace tarnix::binding {

namespace {

// The JSON text of the context, as the sibling package serialises it.
std::string serialized_context(PyObject *py_context) {
    // The package is imported on each call, so it is only needed when a context is actually
    // converted.
    PyRef serialize = imported_attribute("tarnix.serialize", "serialize_context_json");
    PyRef text = checked(PyObject_CallOneArg(serialize.get(), py_context));
    return string_from_python(text.get());
}

}  // namespace

tarnix::SpecContext context_from_python(PyObject *py_context, const char *caller) {
    PyRef context_class = imported_attribute("tarnix.context", "Context");
    if (checked_status(PyObject_IsInstance(py_context, context_class.get())) == 0)
        throw PythonError(PyExc_TypeError, std::string(caller) + " expects tarnix.context.Context");

    // Each stage that can fail has its own ValueError prefix, so a parse failure reads differently
    // from a specification the builder rejects.
    auto document = tarnix::parse_json(serialized_context(py_context));
    if (!document.ok())
        throw PythonError(PyExc_ValueError, "Failed to parse serialized context as JSON: " + document.error());

    auto context = tarnix::build_context(std::move(document).value());
    if (!context.ok()) throw PythonError(PyExc_ValueError, "Failed to build Rust context: " + context.error());
    return std::move(context).value();
}


}  // namespace tarnix::binding
