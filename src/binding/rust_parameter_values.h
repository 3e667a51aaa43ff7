// RustParameterValues: the Python handle of the values of the variables (over doubles).
#pragma once

#include <Python.h>

#include "binding/module_state.h"
#include "binding/py_ref.h"
#include "oracle/parameter_values.h"

namespace tarnix::binding {

extern PyType_Spec rust_parameter_values_type_spec;

using DoubleParameterValues = tarnix::ParameterValues<tarnix::DFloat>;

PyRef new_rust_parameter_values(const ModuleState &state, DoubleParameterValues values);

}  // namespace tarnix::binding
