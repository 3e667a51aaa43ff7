// Reading an attribute of a module imported at call time.
#pragma once

#include <Python.h>

#include "binding/py_ref.h"
#include "binding/python_error.h"

namespace tarnix::binding {

// module_name.attribute; exceptions of the import and of the lookup pass on unchanged.
inline PyRef imported_attribute(const char *module_name, const char *attribute) {
    PyRef module = checked(PyImport_ImportModule(module_name));
    return checked(PyObject_GetAttrString(module.get(), attribute));
}

}  // namespace tarnix::binding
