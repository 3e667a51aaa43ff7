// The computation hooks (support/hooks.h) as Python provides them.
//
// check_interrupt runs the interpreter's signal handlers (PyErr_CheckSignals), so Ctrl-C stops a
// long computation with KeyboardInterrupt, and now and then lets through an exception that
// another thread addressed to the calling one (how a Dask worker's task is stopped); debug records
// go to Python's logging logger "tarnix_rust.enumeration.enumeration", and are only built when
// that logger is enabled for DEBUG. The module adds no handler: whether records appear is the process's logging set-up.
// Warnings are RuntimeWarnings through Python's warnings machinery (so filters apply).
// Failures inside the hooks leave their Python exception set and throw PythonErrorAlreadySet.
#pragma once

#include <Python.h>

#include <chrono>
#include <string>

#include "binding/py_ref.h"
#include "support/hooks.h"

namespace tarnix::binding {

inline constexpr const char *kEnumerationLoggerName = "tarnix_rust.enumeration.enumeration";

// Lives for one entry point's call; the hooks refer to it, so it is neither copied nor moved.
class PythonComputationHooks {
public:
    PythonComputationHooks();
    PythonComputationHooks(const PythonComputationHooks &) = delete;
    PythonComputationHooks &operator=(const PythonComputationHooks &) = delete;

    const tarnix::ComputationHooks &hooks() const { return hooks_; }
    // The check of the hooks' poll, without its spacing: for a caller that waits between checks.
    void check_interrupt_now();

private:
    void check_interrupt();
    // The logger, looked up on first use.
    PyObject *logger();
    bool debug_enabled();
    void debug(const std::string &text);

    PyRef logger_;
    unsigned polls_ = 0;
    std::chrono::steady_clock::time_point last_python_call_{};
    tarnix::ComputationHooks hooks_;
};

// The hooks of work that runs on the calling thread with the interpreter lock released: each hook
// takes the lock back for its Python work. The signal check is spaced in time (10 ms), so that
// work that polls often does not keep taking the lock from other threads.
class UnlockedComputationHooks {
public:
    explicit UnlockedComputationHooks(PythonComputationHooks &python);
    UnlockedComputationHooks(const UnlockedComputationHooks &) = delete;
    UnlockedComputationHooks &operator=(const UnlockedComputationHooks &) = delete;

    const tarnix::ComputationHooks &hooks() const { return hooks_; }

private:
    PythonComputationHooks &python_;
    unsigned polls_ = 0;
    std::chrono::steady_clock::time_point last_check_;
    tarnix::ComputationHooks hooks_;
};

}  // namespace tarnix::binding
