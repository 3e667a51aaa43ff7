// build_rust_parameter_values_from_python: a RustParameterValues from a
// tarnix.parameter_values.ParameterValues, read directly from its `values` dictionary.
#pragma once

#include <Python.h>

namespace tarnix::binding {

extern PyMethodDef build_rust_parameter_values_from_python_function;

}  // namespace tarnix::binding
