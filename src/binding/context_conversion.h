// build_rust_context_from_python: a RustContext from a tarnix.context.Context.
//
// The context is not read attribute by attribute: the sibling package serialises it to JSON
// (tarnix.serialize.serialize_context_json) and the module builds its own context from the text.
// The package's modules are imported at call time, so the module imports without them.
#pragma once

#include <Python.h>

namespace tarnix::binding {

extern PyMethodDef build_rust_context_from_python_function;

}  // namespace tarnix::binding
