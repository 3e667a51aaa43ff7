// The state of one module object: its four classes, the PanicException class and the switch of
// the samplers' lines.
//
// No C statics hold Python objects of a module: entry points reach this state through the
// class that defines them (methods) or through the module object (functions), so several
// module objects in one process never share types.
#pragma once

#include <Python.h>

namespace tarnix::binding {

struct ModuleState {
    PyTypeObject *rust_context_type = nullptr;
    PyTypeObject *rust_parameter_values_type = nullptr;
    PyTypeObject *rust_poly_type = nullptr;
    PyTypeObject *rust_sampler_type = nullptr;
    // The process-wide PanicException class (panic_exception.h), held by every module state.
    PyObject *panic_exception = nullptr;
    // set_messages(False) was called: samplers of this module drop their lines (python_output.h).
    // Read and written under the interpreter lock. The interpreter zeroes a module's state, so
    // the lines are shown until someone asks otherwise.
    bool messages_off = false;
};

// The definition of the module tarnix_rust (module.cpp).
extern PyModuleDef tarnix_rust_module;

inline ModuleState *state_of_module(PyObject *module) {
    return static_cast<ModuleState *>(PyModule_GetState(module));
}

// For methods, from the class that defines them (METH_METHOD calls pass it).
inline ModuleState *state_of_defining_class(PyTypeObject *defining_class) {
    return static_cast<ModuleState *>(PyType_GetModuleState(defining_class));
}

// For type slots, from an instance of one of the module's classes; nullptr (no exception left
// set) if the object's class does not belong to the module.
inline ModuleState *state_of_instance(PyObject *self) {
    PyObject *module = PyType_GetModuleByDef(Py_TYPE(self), &tarnix_rust_module);
    if (!module) {
        PyErr_Clear();
        return nullptr;
    }
    return state_of_module(module);
}

}  // namespace tarnix::binding
