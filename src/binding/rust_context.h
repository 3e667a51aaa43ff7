// RustContext: the Python handle of one specification context.
#pragma once

#include <Python.h>

#include "binding/module_state.h"
#include "binding/py_ref.h"
#include "spec/spec_context.h"

namespace tarnix::binding {

extern PyType_Spec rust_context_type_spec;

// A new RustContext owning the context.
PyRef new_rust_context(const ModuleState &state, tarnix::SpecContext context);

}  // namespace tarnix::binding
