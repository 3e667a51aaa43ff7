// Converting Python argument values to the C++ types of the entry points.
//
// A conversion throws PythonError or PythonErrorAlreadySet. convert_argument names the argument
// in a TypeError ("argument 'up_to': 'str' object cannot be interpreted as an integer"); any
// other exception type (OverflowError, a RuntimeError from Python code run by the conversion)
// passes on unchanged.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/handle.h"
#include "binding/python_error.h"

namespace tarnix::binding {

// The interpreter's message for an integer outside the target type's range.
inline constexpr const char *kIntegerOutOfRangeText = "out of range integral type conversion attempted";

template <class Convert>
auto convert_argument(const char *name, Convert &&convert) -> decltype(convert()) {
    const std::string prefix = std::string("argument '") + name + "': ";
    try {
        return std::forward<Convert>(convert)();
    } catch (const PythonErrorAlreadySet &) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw;
        throw PythonError(PyExc_TypeError, prefix + take_pending_exception_text());
    } catch (const PythonError &error) {
        if (error.type() != PyExc_TypeError) throw;
        throw PythonError(PyExc_TypeError, prefix + error.message());
    }
}

// A machine integer in 0..largest, read through the object's integer conversion (__index__):
// a non-integer gives the interpreter's TypeError, a value out of range OverflowError
// kIntegerOutOfRangeText.
std::uint64_t unsigned_from_python(PyObject *object, std::uint64_t largest);

// A non-str sequence whose entries are None (no bound) or integers in 0..4294967295.
std::vector<std::optional<std::uint32_t>> bounds_from_python(PyObject *object);

// The UTF-8 text of a str; another type gives TypeError "'<type>' object is not an instance of
// 'str'", a str that UTF-8 cannot encode the interpreter's UnicodeEncodeError.
std::string string_from_python(PyObject *object);

// TypeError "'<type>' object is not an instance of '<class_name>'" ("'None' is not an instance
// of ..." for None) unless the object is an instance of the class.
void require_instance(PyObject *object, PyTypeObject *type, const char *class_name);

// The contents of an argument that must be one of the module's handle classes.
template <class Value>
HandleContents<Value> &handle_from_python(PyObject *object, PyTypeObject *type, const char *class_name) {
    require_instance(object, type, class_name);
    return handle_contents<Value>(object);
}

}  // namespace tarnix::binding
