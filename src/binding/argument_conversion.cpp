/*
 * Turns Python argument objects into the C++ values the entry points take, and reports each
 * failure as a thrown PythonError or PythonErrorAlreadySet. Integers are read through __index__ as
 * a 64-bit unsigned value and then checked against a ceiling chosen by the caller. Bound lists
 * reuse that read for each entry, with a 32-bit ceiling, and keep None as an empty bound. Class
 * checks and str reads produce TypeErrors whose wording names the offending type.
 */
#include "binding/argument_conversion.h"

namespace tarnix::binding {

std::uint64_t unsigned_from_python(PyObject *object, std::uint64_t largest) {
    PyRef integer = checked(PyNumber_Index(object));
    unsigned long long value = PyLong_AsUnsignedLongLong(integer.get());
    // The all-ones value is also a legal result (2**64-1), so it counts as a failure only when an
    // exception is also pending.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        // Negative, or wider than 64 bits: the same message as any other value out of range.
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw PythonErrorAlreadySet{};
        // The interpreter's own OverflowError is dropped, so only the module's text is reported.
        PyErr_Clear();
        throw PythonError(PyExc_OverflowError, kIntegerOutOfRangeText);
    }
    // With largest UINT32_MAX, 4294967296 passes the 64-bit read and is refused here with the same
    // text as a negative number.
    if (value > largest) throw PythonError(PyExc_OverflowError, kIntegerOutOfRangeText);
    return value;
}

namespace {

bool is_sequence(PyObject *object) {
    if (PyList_Check(object) || PyTuple_Check(object)) return true;
    // Anything other than a list or tuple counts as a sequence only if it is an instance of
    // collections.abc.Sequence. The module is imported on each such call.
    PyRef abc = checked(PyImport_ImportModule("collections.abc"));
    PyRef sequence_class = checked(PyObject_GetAttrString(abc.get(), "Sequence"));
    return checked_status(PyObject_IsInstance(object, sequence_class.get())) == 1;
}

}  // namespace

std::vector<std::optional<std::uint32_t>> bounds_from_python(PyObject *object) {
    // A str is itself a Sequence, so it is refused first. Otherwise "ab" would be walked character
    // by character.
    if (PyUnicode_Check(object))
        throw PythonError(PyExc_TypeError, "'str' object is not accepted as a sequence of bounds");
    if (!is_sequence(object))
        throw PythonError(PyExc_TypeError, "'" + type_name_of(object) + "' object is not an instance of 'Sequence'");
    const Py_ssize_t size = PySequence_Size(object);
    // PySequence_Size reports failure as -1 with the exception already set.
    if (size < 0) throw PythonErrorAlreadySet{};
    std::vector<std::optional<std::uint32_t>> bounds;
    bounds.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef entry = checked(PySequence_GetItem(object, i));
        if (entry.get() == Py_None) bounds.emplace_back(std::nullopt);
        else bounds.emplace_back(static_cast<std::uint32_t>(unsigned_from_python(entry.get(), UINT32_MAX)));
    }
    return bounds;
}

std::string string_from_python(PyObject *object) {
    if (!PyUnicode_Check(object))
        throw PythonError(PyExc_TypeError, "'" + type_name_of(object) + "' object is not an instance of 'str'");
    Py_ssize_t size = 0;
    // The buffer belongs to the str, so it is copied. The explicit size keeps embedded NUL
    // characters.
    const char *data = PyUnicode_AsUTF8AndSize(object, &size);
    if (!data) throw PythonErrorAlreadySet{};
    return std::string(data, static_cast<std::size_t>(size));
}

void require_instance(PyObject *object, PyTypeObject *type, const char *class_name) {
    // None is tested separately because its message has its own wording.
    if (object == Py_None)
        throw PythonError(PyExc_TypeError, std::string("'None' is not an instance of '") + class_name + "'");
    if (!PyObject_TypeCheck(object, type)) {
        throw PythonError(PyExc_TypeError,
                          "'" + type_name_of(object) + "' object is not an instance of '" + class_name + "'");
    }
}

}  // namespace tarnix::binding
