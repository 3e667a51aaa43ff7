// RustSampler: the Python handle of a Boltzmann sampler, and create_py_sampler that makes one.
#pragma once

#include <Python.h>

#include "binding/module_state.h"

namespace tarnix::binding {

extern PyType_Spec rust_sampler_type_spec;
extern PyMethodDef create_py_sampler_function;

}  // namespace tarnix::binding
