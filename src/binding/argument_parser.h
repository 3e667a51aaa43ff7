// Matching the arguments of a call against a list of positional-or-keyword parameters.
//
// Every entry point declares its parameters once, as a Parameters table (parameters.h), from
// which its docstring's text signature is built as well (docstring.h). The matcher reports
// problems with the interpreter's own wording, prefixed by the entry point's display name
// ("create_py_sampler", "RustContext.py_enumerate"):
//   create_py_sampler() missing 1 required positional argument: 'parameters'
//   create_py_sampler() takes 2 positional arguments but 3 were given
//   create_py_sampler() got an unexpected keyword argument 'ctx'
//   create_py_sampler() got multiple values for argument 'context'
// All parameters are required.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>

#include "binding/parameters.h"

namespace tarnix::binding {

// The vectorcall form: args[0..nargs) positional, then one value per name of kwnames.
// Fills slots (one per parameter) with borrowed references, nullptr for an optional parameter
// left out; throws PythonError (TypeError).
void match_arguments_into(const char *display_name, const char *const *names, std::size_t count, std::size_t required,
                          PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames, PyObject **slots);

template <std::size_t N>
std::array<PyObject *, N> match_arguments(const Parameters<N> &parameters, PyObject *const *args,
                                          Py_ssize_t nargsf, PyObject *kwnames) {
    std::array<PyObject *, N> slots{};
    match_arguments_into(parameters.display_name, parameters.names.data(), N, parameters.required, args, nargsf, kwnames,
                         slots.data());
    return slots;
}

}  // namespace tarnix::binding
