// A SpecContext from a tarnix.context.Context: the sibling package serialises it to JSON
// (tarnix.serialize.serialize_context_json) and the module builds its own context from the text.
// The package's modules are imported at call time, so the modules import without them.
#pragma once

#include <Python.h>

#include "spec/spec_context.h"

namespace tarnix::binding {

// `caller` names the entry point in the TypeError "<caller> expects tarnix.context.Context" for
// an argument of another type. Invalid JSON and rejected specifications raise ValueError
// ("Failed to parse serialized context as JSON: ...", "Failed to build Rust context: ...");
// the package's own exceptions pass on.
tarnix::SpecContext context_from_python(PyObject *py_context, const char *caller);

}  // namespace tarnix::binding
