/*
 * Sends the lines that samplers write to Python's sys.stdout, and lets Python turn them off. The
 * callback from python_standard_output takes the interpreter lock for each line, checks the module
 * state's messages_off flag, and calls sys.stdout.write. set_messages flips that flag and returns
 * its previous value.
 */
#include "binding/python_output.h"

#include <string>

#include "binding/argument_parser.h"
#include "binding/entry_guard.h"
#include "binding/method_table.h"
#include "binding/python_error.h"

namespace tarnix::binding {

namespace {

// Writes the text to sys.stdout; the caller holds the interpreter lock. Failures are left set.
bool write_to_sys_stdout(const std::string &text) {
    // If there is no stream, or it is None, the line counts as written and is dropped without an
    // error.
    PyRef stream = PyRef::borrow(PySys_GetObject("stdout"));  // borrowed: write() may replace it
    if (!stream || stream.get() == Py_None) return true;
    PyRef line = PyRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (!line) return false;
    PyRef name = PyRef::steal(PyUnicode_FromString("write"));
    if (!name) return false;
    return static_cast<bool>(PyRef::steal(PyObject_CallMethodOneArg(stream.get(), name.get(), line.get())));
}

void write_line(const ModuleState *state, const std::string &text) {
    InterpreterLock lock;
    if (state->messages_off) return;
    if (write_to_sys_stdout(text)) return;
    // An ordinary write failure goes to the unraisable hook and the computation continues.
    // KeyboardInterrupt or SystemExit is the caller's and propagates.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw PythonErrorAlreadySet{};
    PyRef stream = PyRef::borrow(PySys_GetObject("stdout"));
    PyErr_WriteUnraisable(stream.get());
}

constexpr Parameters<1> kSetMessagesParameters{"set_messages", {"shown"}};

PyObject *set_messages(PyObject *module, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    ModuleState *state = state_of_module(module);
    return guarded_call(state, [&] {
        auto [shown_argument] = match_arguments(kSetMessagesParameters, args, nargsf, kwnames);
        // Any truthy value turns lines on. For example, set_messages(0) sets messages_off and
        // returns True if lines were shown before.
        const int shown = checked_status(PyObject_IsTrue(shown_argument));
        const bool was_shown = !state->messages_off;
        state->messages_off = !shown;
        return PyRef::borrow(was_shown ? Py_True : Py_False);
    });
}

}  // namespace

tarnix::DiagnosticOutput python_standard_output(const ModuleState *state) {
    return [state](const std::string &text) { write_line(state, text); };
}

PyMethodDef set_messages_function = function_definition<
    kSetMessagesParameters,
    "Shows (True, the default) or drops (False) the lines that samplers write while they work\n"
    "(their tables and precision increases), and returns the previous setting. The lines go to\n"
    "sys.stdout, so that contextlib.redirect_stdout catches them.">(set_messages);

}  // namespace tarnix::binding
