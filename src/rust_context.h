// RustContext: the Python handle of one specification context.
#pragma once

#include <Python.h>

#include "context/spec_context.h"
#include "module_state.h"
#include "py_ref.h"

namespace tarnix::binding {

extern PyType_Spec rust_context_type_spec;

// A new RustContext owning the context.
PyRef new_rust_context(const ModuleState &state, tarnix::SpecContext context);

}  // namespace tarnix::binding
