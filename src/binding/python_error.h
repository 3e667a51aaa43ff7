// The C++ side of Python errors.
//
// Code of the binding layer reports a Python error in one of two ways, both plain C++ exceptions
// that the entry guard (entry_guard.h) turns into the current Python exception:
// - PythonError: an exception type and message of our own ("ValueError: Failed to ...");
// - PythonErrorAlreadySet: a call into the interpreter failed and left its exception set; it is
//   passed on unchanged.
#pragma once

#include <Python.h>

#include <string>
#include <utility>

#include "binding/py_ref.h"

namespace tarnix::binding {

class PythonError {
public:
    // type: one of the interpreter's built-in exception types (they live as long as the process).
    PythonError(PyObject *type, std::string message) : type_(type), message_(std::move(message)) {}
    PyObject *type() const { return type_; }
    const std::string &message() const { return message_; }

private:
    PyObject *type_;
    std::string message_;
};

// Deliberately not a std::exception: nothing but the entry guard and the argument wrapper
// should catch it.
struct PythonErrorAlreadySet {};

// A new reference from an interpreter call, or PythonErrorAlreadySet if the call failed.
inline PyRef checked(PyObject *new_reference) {
    if (!new_reference) throw PythonErrorAlreadySet{};
    return PyRef::steal(new_reference);
}

// The status of an interpreter call that returns -1 on failure.
inline int checked_status(int status) {
    if (status < 0) throw PythonErrorAlreadySet{};
    return status;
}

// The UTF-8 text of a str; characters that UTF-8 cannot carry (lone surrogates) come out
// backslash-escaped. For messages only: never fails with a Python error.
std::string message_text(PyObject *text);

// The qualified name of an object's type, for messages ("int", "RustPoly").
std::string type_name_of(PyObject *object);

// Takes the pending exception off the interpreter: the exception object, its traceback attached
// (null if none was set).
PyRef take_pending_exception();
// Sets the exception object as the pending exception.
void restore_pending_exception(PyRef exception);

// The text of the pending exception (str() of its value) after taking it off the interpreter.
std::string take_pending_exception_text();

// Sets an exception of the given type with the message; a pending exception becomes its context.
void set_exception_keeping_context(PyObject *type, PyObject *message);

}  // namespace tarnix::binding
