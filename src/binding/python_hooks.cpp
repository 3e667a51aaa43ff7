#include "binding/python_hooks.h"

#include "binding/python_error.h"

namespace tarnix::binding {

PythonComputationHooks::PythonComputationHooks() {
    hooks_.check_interrupt = [] {
        if (PyErr_CheckSignals() < 0) throw PythonErrorAlreadySet{};
    };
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

}  // namespace tarnix::binding
