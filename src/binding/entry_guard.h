// The guard around every entry point of the module.
//
// An entry point's body returns a PyRef (or nothing, for the module's execution step) and reports
// failures as C++ exceptions; the guard turns each of them into the current Python exception:
//   PythonError            -> its own type and message
//   PythonErrorAlreadySet  -> the pending exception, unchanged
//   tarnix::Abort          -> PanicException(abort text)
//   tarnix::InvalidValues  -> ValueError(its text)
//   std::bad_alloc         -> MemoryError
//   anything else          -> PanicException(a description)
// No C++ exception leaves a guarded function. The guard also makes sure the calling thread holds
// the interpreter lock for the body's whole run and restores the lock state afterwards.
#pragma once

#include <Python.h>

#include <utility>

#include "binding/module_state.h"
#include "binding/py_ref.h"

namespace tarnix::binding {

// Holds the interpreter lock for its lifetime (a no-op when the caller holds it already, as
// every caller from Python does).
class InterpreterLock {
public:
    InterpreterLock() : state_(PyGILState_Ensure()) {}
    ~InterpreterLock() { PyGILState_Release(state_); }
    InterpreterLock(const InterpreterLock &) = delete;
    InterpreterLock &operator=(const InterpreterLock &) = delete;

private:
    PyGILState_STATE state_;
};

// Releases the interpreter lock for its lifetime (the calling thread holds it before and after).
class InterpreterLockReleased {
public:
    InterpreterLockReleased() : state_(PyEval_SaveThread()) {}
    ~InterpreterLockReleased() { PyEval_RestoreThread(state_); }
    InterpreterLockReleased(const InterpreterLockReleased &) = delete;
    InterpreterLockReleased &operator=(const InterpreterLockReleased &) = delete;

private:
    PyThreadState *state_;
};

// Called inside a catch block: sets the Python exception for the exception being handled.
// state may be nullptr; PanicException is then taken from its process-wide home.
void set_python_exception_from_current(const ModuleState *state) noexcept;

// Runs the body of an entry point that returns an object: the new reference, or nullptr with
// an exception set.
template <class Body>
PyObject *guarded_call(const ModuleState *state, Body &&body) noexcept {
    InterpreterLock lock;
    try {
        PyRef result = std::forward<Body>(body)();
        return result.release();
    } catch (...) {
        set_python_exception_from_current(state);
        return nullptr;
    }
}

// Runs the body of an entry point that returns a status: 0, or -1 with an exception set.
template <class Body>
int guarded_status(const ModuleState *state, Body &&body) noexcept {
    InterpreterLock lock;
    try {
        std::forward<Body>(body)();
        return 0;
    } catch (...) {
        set_python_exception_from_current(state);
        return -1;
    }
}

}  // namespace tarnix::binding
