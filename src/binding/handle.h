// The storage of the module's four classes: a Python object that owns one C++ value.
//
// The object holds a pointer to its contents (the value and the access counter), created before
// the object and destroyed with it. The classes have no tp_new: objects are only made by
// new_handle from the module's own functions. Instances are tracked by the garbage collector
// (they refer to their heap type) and are torn down in a fixed order: untrack, destroy the
// contents, free the memory, drop the reference to the type.
#pragma once

#include <Python.h>

#include <memory>
#include <utility>

#include "binding/access_counter.h"
#include "binding/py_ref.h"
#include "binding/python_error.h"

namespace tarnix::binding {

template <class Value>
struct HandleContents {
    explicit HandleContents(Value v) : value(std::move(v)) {}
    AccessCounter access;
    Value value;
};

template <class Value>
struct HandleObject {
    PyObject_HEAD
    HandleContents<Value> *contents;
};

template <class Value>
PyRef new_handle(PyTypeObject *type, Value value) {
    auto contents = std::make_unique<HandleContents<Value>>(std::move(value));
    PyRef object = checked(type->tp_alloc(type, 0));
    reinterpret_cast<HandleObject<Value> *>(object.get())->contents = contents.release();
    return object;
}

// The contents of an object known to be a handle of this value type (the method's own class,
// or a type-checked argument).
template <class Value>
HandleContents<Value> &handle_contents(PyObject *object) {
    return *reinterpret_cast<HandleObject<Value> *>(object)->contents;
}

template <class Value>
void handle_dealloc(PyObject *self) {
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    auto *handle = reinterpret_cast<HandleObject<Value> *>(self);
    delete std::exchange(handle->contents, nullptr);
    type->tp_free(self);
    Py_DECREF(type);
}

inline int handle_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// The two kinds of access, refused with RuntimeError as the access counter prescribes.
inline SharedAccess take_shared_access(AccessCounter &counter) {
    auto access = SharedAccess::try_take(counter);
    if (!access) throw PythonError(PyExc_RuntimeError, kAlreadyMutablyBorrowedText);
    return std::move(*access);
}

inline ExclusiveAccess take_exclusive_access(AccessCounter &counter) {
    auto access = ExclusiveAccess::try_take(counter);
    if (!access) throw PythonError(PyExc_RuntimeError, kAlreadyBorrowedText);
    return std::move(*access);
}

// The slots and flags every handle class shares.
inline constexpr unsigned long kHandleTypeFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE;

}  // namespace tarnix::binding
