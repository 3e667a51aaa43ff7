// The module function write_objects(context, traces, format=None): the objects of sampled traces
// written as text (the stand-in's format_object) or as JSON lines (tarnix.object_output), by the
// native writer of src/objects. An addition beside the module's listed names, not in __all__.
#pragma once

#include <Python.h>

namespace tarnix::binding {

extern PyMethodDef write_objects_function;

}  // namespace tarnix::binding
