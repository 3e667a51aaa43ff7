#include "binding/parameter_values_conversion.h"

#include <string>
#include <unordered_map>

#include "binding/argument_conversion.h"
#include "binding/argument_parser.h"
#include "binding/entry_guard.h"
#include "binding/method_table.h"
#include "binding/python_error.h"
#include "binding/python_import.h"
#include "binding/rust_parameter_values.h"

namespace tarnix::binding {

namespace {

constexpr const char *kNotNumericText = "ParameterValues.values values must be numeric (int or float)";

// The interpreter's float conversion (float as is, int rounded to nearest, else __float__ or
// __index__). Its failures become the module's TypeError; an exception that is not an Exception
// (KeyboardInterrupt, SystemExit) is the caller's, not a bad value, and passes on.
double value_from_python(PyObject *value) {
    double number = PyFloat_AsDouble(value);
    if (number == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw PythonErrorAlreadySet{};
        PyErr_Clear();
        throw PythonError(PyExc_TypeError, kNotNumericText);
    }
    return number;
}

DoubleParameterValues parameter_values_from_python(PyObject *py_parameter_values) {
    PyRef parameter_values_class = imported_attribute("tarnix.parameter_values", "ParameterValues");
    if (checked_status(PyObject_IsInstance(py_parameter_values, parameter_values_class.get())) == 0)
        throw PythonError(PyExc_TypeError, "Expected tarnix.parameter_values.ParameterValues");
    PyRef variable_class = imported_attribute("tarnix.symbol", "Variable");

    PyRef values = checked(PyObject_GetAttrString(py_parameter_values, "values"));
    if (!PyDict_Check(values.get()))
        throw PythonError(PyExc_TypeError, "ParameterValues.values must be a dict[Variable, int|float]");

    // A snapshot of the entries, in the dictionary's order: the checks below run Python code
    // (instance hooks, __float__) that could change the dictionary while it is walked.
    PyRef items = checked(PyDict_Items(values.get()));
    const Py_ssize_t count = PyList_GET_SIZE(items.get());
    std::unordered_map<tarnix::Variable, tarnix::DFloat> numbers;
    numbers.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef entry = PyRef::borrow(PyList_GET_ITEM(items.get(), i));
        PyObject *key = PyTuple_GET_ITEM(entry.get(), 0);
        PyObject *value = PyTuple_GET_ITEM(entry.get(), 1);
        if (checked_status(PyObject_IsInstance(key, variable_class.get())) == 0)
            throw PythonError(PyExc_TypeError, "ParameterValues.values keys must be tarnix.symbol.Variable");
        PyRef name = checked(PyObject_GetAttrString(key, "key"));
        std::string variable_name = string_from_python(name.get());
        double number = value_from_python(value);
        // Equal names make the same variable; the later entry's number wins.
        numbers.insert_or_assign(tarnix::make_variable(std::move(variable_name)), number);
    }
    return DoubleParameterValues(std::move(numbers));
}

constexpr Parameters<1> kParameters{"build_rust_parameter_values_from_python", {"py_parameter_values"}};

PyObject *build_rust_parameter_values_from_python(PyObject *module, PyObject *const *args, Py_ssize_t nargsf,
                                                  PyObject *kwnames) {
    const ModuleState *state = state_of_module(module);
    return guarded_call(state, [&] {
        auto [py_parameter_values] = match_arguments(kParameters, args, nargsf, kwnames);
        return new_rust_parameter_values(*state, parameter_values_from_python(py_parameter_values));
    });
}

}  // namespace

PyMethodDef build_rust_parameter_values_from_python_function =
    function_definition<kParameters, "Converts a Python tarnix.parameter_values.ParameterValues into the "
                                     "module's ParameterValues<DFloat>.">(build_rust_parameter_values_from_python);

}  // namespace tarnix::binding
