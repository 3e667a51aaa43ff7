// PyRef: an owning reference to a Python object.
//
// The destructor drops the reference, so every path out of a function (a return or a C++
// exception) releases what it holds. release() hands the reference to the interpreter.
#pragma once

#include <Python.h>

#include <utility>

namespace tarnix::binding {

class PyRef {
public:
    PyRef() = default;
    // Takes over a new reference (may be null).
    static PyRef steal(PyObject *object) { return PyRef(object); }
    // Adds a reference to a borrowed object (may be null).
    static PyRef borrow(PyObject *object) {
        Py_XINCREF(object);
        return PyRef(object);
    }

    PyRef(PyRef &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PyRef &operator=(PyRef &&other) noexcept {
        if (this != &other) {
            PyObject *old = std::exchange(object_, std::exchange(other.object_, nullptr));
            Py_XDECREF(old);
        }
        return *this;
    }
    PyRef(const PyRef &) = delete;
    PyRef &operator=(const PyRef &) = delete;
    ~PyRef() { Py_XDECREF(object_); }

    PyObject *get() const { return object_; }
    // Gives up ownership: the caller now holds the reference.
    PyObject *release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit PyRef(PyObject *object) : object_(object) {}
    PyObject *object_ = nullptr;
};

}  // namespace tarnix::binding
