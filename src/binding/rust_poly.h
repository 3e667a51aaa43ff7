// RustPoly: the Python handle of an enumeration result (a polynomial with integer coefficients
// and the order it was computed to), read by Python as decimal texts.
#pragma once

#include <Python.h>

#include "binding/module_state.h"
#include "binding/py_ref.h"
#include "enumeration/poly.h"

namespace tarnix::binding {

extern PyType_Spec rust_poly_type_spec;

// A new RustPoly owning the result; py_enumerate's way of handing a series to Python.
PyRef new_rust_poly(const ModuleState &state, tarnix::EnumerationResult result);

}  // namespace tarnix::binding
