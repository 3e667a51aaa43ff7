/*
 * Turns Python exceptions and strings into C++ text for messages, and moves the pending exception
 * off and back onto the interpreter. take_pending_exception and restore_pending_exception hide the
 * split between the single exception object of 3.12 and the older type, value and traceback
 * triple. The text helpers and set_exception_keeping_context are built on those two.
 */
#include "binding/python_error.h"

namespace tarnix::binding {

std::string message_text(PyObject *text) {
    if (!text || !PyUnicode_Check(text)) return "<not a string>";
    // backslashreplace escapes lone surrogates instead of failing. Any other encoding failure is
    // cleared, so this helper never leaves an exception set.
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

PyRef take_pending_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return PyRef::steal(PyErr_GetRaisedException());
#else
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return PyRef();
    // Normalising turns a lazily held value (a bare message, or none at all) into an exception
    // instance. The traceback is attached to that instance before the separate references are
    // dropped, so callers hold one object.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && traceback) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return PyRef::steal(value);
#endif
}

void restore_pending_exception(PyRef exception) {
    if (!exception) return;
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception.release());
#else
    PyObject *value = exception.release();
    PyObject *type = Py_NewRef(reinterpret_cast<PyObject *>(Py_TYPE(value)));
    PyErr_Restore(type, value, PyException_GetTraceback(value));
#endif
}

std::string take_pending_exception_text() {
    PyRef exception = take_pending_exception();
    if (!exception) return "";
    PyRef text = PyRef::steal(PyObject_Str(exception.get()));
    if (!text) {
        PyErr_Clear();
        return "<unprintable " + type_name_of(exception.get()) + " object>";
    }
    return message_text(text.get());
}

void set_exception_keeping_context(PyObject *type, PyObject *message) {
    // The earlier exception is taken off before the new one is set. The new one is then taken
    // back, the earlier one is attached as its context, and the pair is restored.
    PyRef earlier = take_pending_exception();
    PyErr_SetObject(type, message);
    if (!earlier) return;
    PyRef raised = take_pending_exception();
    if (raised) PyException_SetContext(raised.get(), earlier.release());  // steals the context
    restore_pending_exception(std::move(raised));
}

}  // namespace tarnix::binding
