/*
 * Exposes an enumeration result to Python as the RustPoly type, whose methods turn the polynomial
 * into Python values: a truth value, the order computed to, variable names, the univariate order,
 * coefficient texts or sparse terms. Each method is a poly_method instance that matches an empty
 * argument list, takes shared access to the handle's result and calls one read_ function. str()
 * does the same through the tp_str slot. Coefficients leave as strings, which the Python side
 * parses into big integers.
 */
#include "binding/rust_poly.h"

#include <string>

#include "binding/argument_parser.h"
#include "binding/entry_guard.h"
#include "binding/handle.h"
#include "binding/method_table.h"
#include "binding/python_error.h"

namespace tarnix::binding {

namespace {

using PolyContents = HandleContents<tarnix::EnumerationResult>;

PyRef text_to_python(const std::string &text) {
    // The length is passed explicitly, so the text need not end in a terminator and may contain
    // NUL bytes.
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyRef texts_to_python(const std::vector<std::string> &texts) {
    // PyList_New leaves every slot empty, and PyList_SET_ITEM takes over each released reference.
    // If a conversion throws midway, the list is freed with only its filled slots, and the empty
    // ones are skipped.
    PyRef list = checked(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text_to_python(texts[i]).release());
    return list;
}

PyRef exponents_to_python(const tarnix::Exponents &exponents) {
    PyRef list = checked(PyList_New(static_cast<Py_ssize_t>(exponents.size())));
    for (std::size_t i = 0; i < exponents.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), checked(PyLong_FromLong(exponents[i])).release());
    return list;
}

// The value of a view, or its error text as ValueError.
template <class T>
T value_or_value_error(tarnix::Result<T> result) {
    // A failed view becomes a ValueError that carries the view's own error text. A successful
    // value is moved out of the result rather than copied.
    if (!result.ok()) throw PythonError(PyExc_ValueError, result.error());
    return std::move(result).value();
}

// The views, each reading the result and building its Python value.
PyRef read_is_univariate(const tarnix::EnumerationResult &result) {
    // Py_True and Py_False are shared singletons, so a reference to one of them is returned rather
    // than a new object.
    return PyRef::borrow(tarnix::poly_is_univariate(result.polynomial) ? Py_True : Py_False);
}

PyRef read_computed_up_to(const tarnix::EnumerationResult &result) {
    return checked(PyLong_FromLong(result.computed_up_to));
}

PyRef read_variable_order(const tarnix::EnumerationResult &result) {
    return texts_to_python(tarnix::poly_variable_names(result.polynomial));
}

PyRef read_univariate_order(const tarnix::EnumerationResult &result) {
    return checked(PyLong_FromLong(value_or_value_error(tarnix::poly_univariate_order(result.polynomial))));
}

PyRef read_univariate_coefficients(const tarnix::EnumerationResult &result) {
    return texts_to_python(value_or_value_error(tarnix::poly_univariate_coefficients(result.polynomial, result.computed_up_to)));
}

PyRef read_sparse_terms(const tarnix::EnumerationResult &result) {
    auto terms = tarnix::poly_sparse_terms(result.polynomial);
    PyRef list = checked(PyList_New(static_cast<Py_ssize_t>(terms.size())));
    for (std::size_t i = 0; i < terms.size(); ++i) {
        PyRef exponents = exponents_to_python(terms[i].first);
        PyRef coefficient = text_to_python(terms[i].second);
        // PyTuple_Pack takes its own references to both items. The exponents and coefficient drop
        // theirs at the end of the iteration, so only the tuple's reference is released into the
        // list.
        PyRef term = checked(PyTuple_Pack(2, exponents.get(), coefficient.get()));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), term.release());
    }
    return list;
}

// A method of RustPoly: no arguments besides the object, shared access while reading.
template <PyRef (*Read)(const tarnix::EnumerationResult &), const Parameters<0> &Table>
PyObject *poly_method(PyObject *self, PyTypeObject *defining_class, PyObject *const *args, Py_ssize_t nargsf,
                      PyObject *kwnames) {
    return guarded_call(state_of_defining_class(defining_class), [&] {
        // The empty table admits no arguments, and the matched values are not needed.
        match_arguments(Table, args, nargsf, kwnames);
        PolyContents &contents = handle_contents<tarnix::EnumerationResult>(self);
        // Shared access lasts until Read has built its Python value, since the views read
        // contents.value in place.
        SharedAccess access = take_shared_access(contents.access);
        return Read(contents.value);
    });
}

// The table entry of a method made by poly_method.
template <PyRef (*Read)(const tarnix::EnumerationResult &), const Parameters<0> &Table, FixedText Text = "">
PyMethodDef poly_method_definition() {
    // Read and Table are template arguments, so each method gets its own C function that needs no
    // state beyond the handle.
    return method_definition<Table, Text>(poly_method<Read, Table>);
}

constexpr Parameters<0> kIsUnivariate{"RustPoly.is_univariate", {}};
constexpr Parameters<0> kGetComputedUpTo{"RustPoly.get_computed_up_to", {}};
constexpr Parameters<0> kVariableOrder{"RustPoly.variable_order", {}};
constexpr Parameters<0> kUnivariateOrder{"RustPoly.py_get_univariate_order", {}};
constexpr Parameters<0> kUnivariateCoefficients{"RustPoly.py_get_coefficients_univariate", {}};
constexpr Parameters<0> kMultivariateCoefficients{"RustPoly.py_get_coefficients_multivariate", {}};

// A tp_str slot receives only self, so the module state comes from the instance instead of a
// defining class.
PyObject *poly_str(PyObject *self) {
    return guarded_call(state_of_instance(self), [&] {
        PolyContents &contents = handle_contents<tarnix::EnumerationResult>(self);
        SharedAccess access = take_shared_access(contents.access);
        return text_to_python(tarnix::to_string(contents.value.polynomial));
    });
}

// The entry for read_univariate_order gets no docstring, because Text keeps its empty default.
PyMethodDef rust_poly_methods[] = {
    poly_method_definition<read_is_univariate, kIsUnivariate,
                           "Returns true if the polynomial is monovariate, false otherwise.">(),
    poly_method_definition<read_computed_up_to, kGetComputedUpTo,
                           "Returns the maximum term to which this was computed.">(),
    poly_method_definition<read_variable_order, kVariableOrder,
                           "Returns a list of variables as strings.\n"
                           "The order corresponds to the order of the nested list representation of "
                           "multivariate polynomials.">(),
    poly_method_definition<read_univariate_order, kUnivariateOrder>(),
    poly_method_definition<read_univariate_coefficients, kUnivariateCoefficients,
                           "Get a list of the coefficients of the univariate polynomial.\n"
                           "Returned as strings which need to be parsed on the Python side into big integers.">(),
    poly_method_definition<read_sparse_terms, kMultivariateCoefficients,
                           "Get a list of all coefficients as a sparse representation.\n"
                           "Each term is a vec of exponents (in variable order), and a string representing "
                           "the\ncoefficient.">(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot rust_poly_slots[] = {
    {Py_tp_doc, const_cast<char *>("Wraps a multivariate polynomial of the module's algebra library.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(handle_dealloc<tarnix::EnumerationResult>)},
    {Py_tp_traverse, reinterpret_cast<void *>(handle_traverse)},
    {Py_tp_str, reinterpret_cast<void *>(poly_str)},
    {Py_tp_methods, rust_poly_methods},
    {0, nullptr},
};

}  // namespace

PyType_Spec rust_poly_type_spec = {
    "tarnix_rust.RustPoly",
    sizeof(HandleObject<tarnix::EnumerationResult>),
    0,
    kHandleTypeFlags,
    rust_poly_slots,
};

PyRef new_rust_poly(const ModuleState &state, tarnix::EnumerationResult result) {
    return new_handle(state.rust_poly_type, std::move(result));
}

}  // namespace tarnix::binding
