#include "binding/python_hooks.h"

#include <chrono>

#include "binding/entry_guard.h"
#include "binding/python_error.h"

namespace tarnix::binding {

namespace {

// A Python function that does nothing. Calling it runs the interpreter's pending calls on entry,
// which raise an exception that another thread addressed to this one (PyThreadState_SetAsyncExc).
// Made on first use and kept (it holds nothing).
PyObject *python_no_op() {
    static PyObject *function = nullptr;
    if (!function) {
        PyRef globals = checked(PyDict_New());
        checked_status(PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()));
        function = checked(PyRun_String("lambda: None", Py_eval_input, globals.get(), globals.get())).release();
    }
    return function;
}

}  // namespace

void PythonComputationHooks::check_interrupt() {
    if (PyErr_CheckSignals() < 0) throw PythonErrorAlreadySet{};
    // Signals reach the main thread only. Off it (a Dask worker's thread), a call is stopped by an
    // exception addressed to its thread, which only Python code raises: a no-op Python function
    // is called now and then (every 64 polls at most, and 20 ms apart) to let it through.
    if (++polls_ % 64 != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_python_call_ < std::chrono::milliseconds(20)) return;
    last_python_call_ = now;
    checked(PyObject_CallNoArgs(python_no_op()));
}

void PythonComputationHooks::check_interrupt_now() {
    if (PyErr_CheckSignals() < 0) throw PythonErrorAlreadySet{};
    checked(PyObject_CallNoArgs(python_no_op()));
}

PythonComputationHooks::PythonComputationHooks() {
    hooks_.check_interrupt = [this] { check_interrupt(); };
    hooks_.debug_enabled = [this] { return debug_enabled(); };
    hooks_.debug = [this](const std::string &text) { debug(text); };
    hooks_.warning = [](const std::string &text) {
        if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) < 0) throw PythonErrorAlreadySet{};
    };
}

PyObject *PythonComputationHooks::logger() {
    if (!logger_) {
        PyRef logging = checked(PyImport_ImportModule("logging"));
        logger_ = checked(PyObject_CallMethod(logging.get(), "getLogger", "s", kEnumerationLoggerName));
    }
    return logger_.get();
}

bool PythonComputationHooks::debug_enabled() {
    PyRef logging = checked(PyImport_ImportModule("logging"));
    PyRef debug_level = checked(PyObject_GetAttrString(logging.get(), "DEBUG"));
    PyRef enabled = checked(PyObject_CallMethod(logger(), "isEnabledFor", "O", debug_level.get()));
    return checked_status(PyObject_IsTrue(enabled.get())) == 1;
}

void PythonComputationHooks::debug(const std::string &text) {
    PyRef message = checked(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    // The text is passed as the message with no arguments, so '%' in it is never interpreted.
    PyRef name = checked(PyUnicode_FromString("debug"));
    checked(PyObject_CallMethodOneArg(logger(), name.get(), message.get()));
}

UnlockedComputationHooks::UnlockedComputationHooks(PythonComputationHooks &python)
    : python_(python), last_check_(std::chrono::steady_clock::now()) {
    hooks_.check_interrupt = [this] {
        if (++polls_ % 16 != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_check_ < std::chrono::milliseconds(10)) return;
        last_check_ = now;
        InterpreterLock lock;
        python_.check_interrupt_now();
    };
    hooks_.debug_enabled = [this] {
        InterpreterLock lock;
        return python_.hooks().debugging();
    };
    hooks_.debug = [this](const std::string &text) {
        InterpreterLock lock;
        python_.hooks().log_debug(text);
    };
    hooks_.warning = [this](const std::string &text) {
        InterpreterLock lock;
        python_.hooks().warn(text);
    };
}

}  // namespace tarnix::binding
