// The module tarnix_rust: multi-phase initialisation and registration of its classes and
// functions.
//
// PyInit_tarnix_rust only hands out the module definition; the execution step creates the four
// classes from their specs (bound to this module object, kept in its ModuleState) and adds the
// seven names in their fixed order, appending each name to __all__ before setting it. The
// switch of the samplers' lines, set_messages, and the object writers, write_objects and
// write_lines, come after them and stay out of __all__.
#include <Python.h>

#include <string>

#include "binding/context_conversion.h"
#include "binding/entry_guard.h"
#include "binding/module_state.h"
#include "binding/object_writing.h"
#include "binding/panic_exception.h"
#include "binding/parameter_values_conversion.h"
#include "binding/python_error.h"
#include "binding/python_output.h"
#include "binding/rust_context.h"
#include "binding/rust_parameter_values.h"
#include "binding/rust_poly.h"
#include "binding/rust_sampler.h"

namespace tarnix::binding {

namespace {

// Appends the name to the module's __all__ list, creating the list when the module has none.
void append_to_all(PyObject *module, const char *name) {
    PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorAlreadySet{};
        PyErr_Clear();
        all = checked(PyList_New(0));
        checked_status(PyObject_SetAttrString(module, "__all__", all.get()));
    }
    if (!PyList_Check(all.get()))
        throw PythonError(PyExc_TypeError, "'" + type_name_of(all.get()) + "' object is not an instance of 'list'");
    PyRef text = checked(PyUnicode_FromString(name));
    checked_status(PyList_Append(all.get(), text.get()));
}

void add_item(PyObject *module, const char *name, PyObject *object) {
    append_to_all(module, name);
    checked_status(PyModule_AddObjectRef(module, name, object));
}

void add_class(PyObject *module, PyTypeObject *&slot, PyType_Spec &spec, const char *name) {
    PyRef type = checked(PyType_FromModuleAndSpec(module, &spec, nullptr));
    slot = reinterpret_cast<PyTypeObject *>(Py_NewRef(type.get()));
    add_item(module, name, type.get());
}

PyRef new_function(PyObject *module, PyMethodDef &definition) {
    PyRef module_name = checked(PyModule_GetNameObject(module));
    return checked(PyCMethod_New(&definition, module, module_name.get(), nullptr));
}

void add_function(PyObject *module, PyMethodDef &definition) {
    add_item(module, definition.ml_name, new_function(module, definition).get());
}

// A function the module offers besides its listed names: an attribute, not in __all__.
void add_unlisted_function(PyObject *module, PyMethodDef &definition) {
    checked_status(PyModule_AddObjectRef(module, definition.ml_name, new_function(module, definition).get()));
}

int exec_module(PyObject *module) {
    return guarded_status(nullptr, [&] {
        if (!PyModule_Check(module))
            throw PythonError(PyExc_TypeError, "'" + type_name_of(module) + "' object is not an instance of 'module'");
        ModuleState &state = *state_of_module(module);
        PyObject *panic = panic_exception_class();
        if (!panic) throw PythonErrorAlreadySet{};
        state.panic_exception = Py_NewRef(panic);

        add_class(module, state.rust_context_type, rust_context_type_spec, "RustContext");
        add_function(module, build_rust_context_from_python_function);
        add_class(module, state.rust_parameter_values_type, rust_parameter_values_type_spec, "RustParameterValues");
        add_function(module, build_rust_parameter_values_from_python_function);
        add_class(module, state.rust_poly_type, rust_poly_type_spec, "RustPoly");
        add_class(module, state.rust_sampler_type, rust_sampler_type_spec, "RustSampler");
        add_function(module, create_py_sampler_function);
        // Beyond the seven names of __all__, which stays as it is.
        add_unlisted_function(module, set_messages_function);
        add_unlisted_function(module, write_objects_function);
        add_unlisted_function(module, write_lines_function);
    });
}

int traverse_module(PyObject *module, visitproc visit, void *arg) {
    ModuleState *state = state_of_module(module);
    if (!state) return 0;
    Py_VISIT(state->rust_context_type);
    Py_VISIT(state->rust_parameter_values_type);
    Py_VISIT(state->rust_poly_type);
    Py_VISIT(state->rust_sampler_type);
    Py_VISIT(state->panic_exception);
    return 0;
}

int clear_module(PyObject *module) {
    ModuleState *state = state_of_module(module);
    if (!state) return 0;
    Py_CLEAR(state->rust_context_type);
    Py_CLEAR(state->rust_parameter_values_type);
    Py_CLEAR(state->rust_poly_type);
    Py_CLEAR(state->rust_sampler_type);
    Py_CLEAR(state->panic_exception);
    return 0;
}

void free_module(void *module) { clear_module(static_cast<PyObject *>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
    {0, nullptr},
};

}  // namespace

PyModuleDef tarnix_rust_module = {
    PyModuleDef_HEAD_INIT,
    "tarnix_rust",
    "",
    sizeof(ModuleState),
    nullptr,
    module_slots,
    traverse_module,
    clear_module,
    free_module,
};

}  // namespace tarnix::binding

PyMODINIT_FUNC PyInit_tarnix_rust(void) { return PyModuleDef_Init(&tarnix::binding::tarnix_rust_module); }
