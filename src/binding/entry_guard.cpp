/*
 * Turns the C++ exception in flight into a pending Python exception when an entry point fails. It
 * rethrows the exception and dispatches on its type. An error already set is left as it is, and a
 * PythonError keeps its type and text. InvalidValues becomes ValueError and bad_alloc becomes
 * MemoryError. Aborts, other std::exception types and anything unknown become the module's panic
 * exception, and every text is decoded from UTF-8 with replacement.
 */
#include "binding/entry_guard.h"

#include <exception>
#include <new>
#include <string>

#include "binding/panic_exception.h"
#include "binding/python_error.h"
#include "support/failure.h"

namespace tarnix::binding {

namespace {

PyObject *panic_class_for(const ModuleState *state) {
    // Without module state, or before the module has its panic class, the class from
    // panic_exception_class is used instead.
    if (state && state->panic_exception) return state->panic_exception;
    return panic_exception_class();
}

// A str from UTF-8 bytes; invalid sequences are replaced rather than failing.
PyRef text_object(const char *data, std::size_t size) {
    // "replace" lets a message with invalid UTF-8 still raise its intended exception rather than a
    // decode error.
    return PyRef::steal(PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "replace"));
}

void raise_with_text(PyObject *type, const char *data, std::size_t size) {
    PyRef message = text_object(data, size);
    if (!message) return;  // MemoryError is set
    set_exception_keeping_context(type, message.get());
}

void raise_panic(const ModuleState *state, const char *data, std::size_t size) {
    PyObject *panic = panic_class_for(state);
    if (!panic) return;  // creating the class failed and left its exception set
    raise_with_text(panic, data, size);
}

}  // namespace

void set_python_exception_from_current(const ModuleState *state) noexcept {
    try {
        // Rethrowing the active exception lets the handlers below sort it by type. Since the
        // function is noexcept, a call made outside a catch block terminates the process.
        throw;
    } catch (const PythonErrorAlreadySet &) {
        // Reporting an error with nothing pending would return NULL without an exception, so a
        // panic is raised in its place.
        if (!PyErr_Occurred()) {
            static const char kNothingSet[] = "a Python error was reported but none was set";
            raise_panic(state, kNothingSet, sizeof kNothingSet - 1);
        }
    } catch (const PythonError &error) {
        raise_with_text(error.type(), error.message().data(), error.message().size());
    } catch (const tarnix::Abort &abort) {
        raise_panic(state, abort.text().data(), abort.text().size());
    } catch (const tarnix::InvalidValues &failure) {
        raise_with_text(PyExc_ValueError, failure.text().data(), failure.text().size());
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &error) {
        const char *text = error.what();
        raise_panic(state, text, std::char_traits<char>::length(text));
    } catch (...) {
        static const char kUnknown[] = "an unknown C++ exception ended the call";
        raise_panic(state, kUnknown, sizeof kUnknown - 1);
    }
}

}  // namespace tarnix::binding
