/*
 * Turns Python strings and pending exceptions into C++ text, and raises a new exception that keeps
 * the one already pending as its context. Each helper that calls back into Python clears the error
 * its own failure raises and returns placeholder text instead, so no error is left pending.
 */
#include "python_error.h"

namespace tarnix::binding {

std::string message_text(PyObject *text) {
    if (!text || !PyUnicode_Check(text)) return "<not a string>";
    // Unencodable characters become backslash escapes rather than failing, so a null result here
    // is rare.
    PyRef bytes = PyRef::steal(PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace"));
    if (!bytes) {
        PyErr_Clear();
        return "<unprintable>";
    }
    return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

std::string type_name_of(PyObject *object) {
    PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(object)));
    if (!name) {
        PyErr_Clear();
        return Py_TYPE(object)->tp_name;
    }
    return message_text(name.get());
}

std::string take_pending_exception_text() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyRef owned_type = PyRef::steal(type), owned_value = PyRef::steal(value), owned_traceback = PyRef::steal(traceback);
    // An empty string means no exception was pending.
    if (!owned_value) return "";
    PyRef text = PyRef::steal(PyObject_Str(owned_value.get()));
    if (!text) {
        PyErr_Clear();
        return "<unprintable " + type_name_of(owned_value.get()) + " object>";
    }
    return message_text(text.get());
}

void set_exception_keeping_context(PyObject *type, PyObject *message) {
    PyObject *old_type = nullptr, *old_value = nullptr, *old_traceback = nullptr;
    PyErr_Fetch(&old_type, &old_value, &old_traceback);
    // The new exception is raised first, then fetched back normalized so the old one can be
    // attached to it.
    PyErr_SetObject(type, message);
    if (!old_type) return;

    PyErr_NormalizeException(&old_type, &old_value, &old_traceback);
    // Moving the old traceback onto the old exception keeps it reachable through the new
    // exception's context.
    if (old_traceback && old_value) PyException_SetTraceback(old_value, old_traceback);
    PyObject *new_type = nullptr, *new_value = nullptr, *new_traceback = nullptr;
    PyErr_Fetch(&new_type, &new_value, &new_traceback);
    PyErr_NormalizeException(&new_type, &new_value, &new_traceback);
    if (new_value && old_value) PyException_SetContext(new_value, old_value);  // steals old_value
    else Py_XDECREF(old_value);
    Py_XDECREF(old_type);
    Py_XDECREF(old_traceback);
    PyErr_Restore(new_type, new_value, new_traceback);
}

}  // namespace tarnix::binding
