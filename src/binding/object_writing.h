// The module functions write_objects(context, traces, format=None) and write_lines(context,
// traces, format=None): the objects of sampled traces written as text (the stand-in's
// format_object) or as JSON (tarnix.object_output) by the writer of src/objects, one str per
// object, or all as the lines of one bytes object. Additions beside the module's listed names,
// not in __all__.
#pragma once

#include <Python.h>

namespace tarnix::binding {

extern PyMethodDef write_objects_function;
extern PyMethodDef write_lines_function;

}  // namespace tarnix::binding
