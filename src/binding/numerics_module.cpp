// The module tarnix_numerics: numerical services of the core beside tarnix_rust.
//
// The dominant singularity of a class, the mean sizes of its Boltzmann objects, and the
// parameters that give chosen mean sizes. Built from the same core and binding code as
// tarnix_rust, with its conventions (argument errors, ValueError for impossible requests,
// PanicException for aborts), but a module of its own so that
// tarnix_rust keeps exactly its interface. The work of each function runs on a worker thread
// (background.h), so that Ctrl-C ends it at once. Its functions read specifications as
// tarnix.context.Context objects (each module keeps its own symbol table, so a RustContext does
// not cross over) and parameters as dictionaries of variable names to numbers.
#include <Python.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/argument_conversion.h"
#include "binding/argument_parser.h"
#include "binding/background.h"
#include "binding/docstring.h"
#include "binding/entry_guard.h"
#include "binding/method_table.h"
#include "binding/module_state.h"
#include "binding/python_context.h"
#include "binding/python_error.h"
#include "oracle/oracle.h"
#include "support/failure.h"
#include "tuning/mean_sizes.h"
#include "tuning/singular_tuner.h"
#include "tuning/singularity.h"
#include "tuning/tuner.h"

namespace tarnix::binding {

namespace {

// A dictionary of variable names to numbers, one entry per known variable at most: its numbers in
// the context's variable order (absent where the dictionary has none).
std::vector<std::optional<double>> numbers_by_variable(PyObject *dictionary, const char *argument,
                                                       const tarnix::SpecContext &context) {
    if (!PyDict_Check(dictionary))
        throw PythonError(PyExc_TypeError, std::string("argument '") + argument +
                                               "': expected a dict of variable names to numbers, not '" +
                                               type_name_of(dictionary) + "'");
    // The dictionary must be an exact or derived dict; anything else, such as a list of pairs, is
    // refused here before the context's variables are looked at.
    std::vector<std::optional<double>> numbers(context.variables().size());
    PyObject *key, *value;
    Py_ssize_t position = 0;
    // PyDict_Next hands out borrowed key and value references and moves the opaque cursor
    // position, so the dictionary must stay unchanged while the loop runs.
    while (PyDict_Next(dictionary, &position, &key, &value)) {
        if (!PyUnicode_Check(key))
            throw PythonError(PyExc_TypeError, std::string("argument '") + argument + "': keys must be variable names");
        std::string name = string_from_python(key);
        const tarnix::Variable *variable = context.find_variable(name);
        if (!variable)
            throw PythonError(PyExc_ValueError, std::string("argument '") + argument + "': unknown variable " + name);
        // PyFloat_AsDouble accepts floats, ints and other objects it can convert, so {"x": 3}
        // gives 3.0 here.
        double number = PyFloat_AsDouble(value);
        // -1.0 is also a valid number, so only a pending error marks a failed conversion: {"x":
        // -1} passes, while {"x": "a"} fails.
        if (number == -1.0 && PyErr_Occurred()) {
            // The conversion's own error is cleared so that the TypeError naming the argument
            // takes its place.
            PyErr_Clear();
            throw PythonError(PyExc_TypeError, std::string("argument '") + argument + "': values must be numbers");
        }
        // Every position holding a variable equal to the one found gets the number; positions
        // follow context.variables(), the order the callers index by.
        for (std::size_t i = 0; i < context.variables().size(); ++i)
            if (context.variables()[i] == *variable) numbers[i] = number;
    }
    return numbers;
}

// Pairs values[i] with the display name of context.variables()[i], so the values must come in the
// context's variable order and be no more than its variables.
PyRef dictionary_of(const tarnix::SpecContext &context, const std::vector<double> &values) {
    PyRef result = checked(PyDict_New());
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyRef number = checked(PyFloat_FromDouble(values[i]));
        checked_status(PyDict_SetItemString(result.get(), context.variables()[i].display().c_str(), number.get()));
    }
    return result;
}

// A missing argument (nullptr) or None gives the fallback; a negative int, one too large for
// unsigned long or a non-int all end in the same TypeError.
unsigned long unsigned_from(PyObject *value, const char *argument, unsigned long fallback) {
    if (!value || value == Py_None) return fallback;
    unsigned long number = PyLong_AsUnsignedLong(value);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        throw PythonError(PyExc_TypeError, std::string("argument '") + argument + "': expected a non-negative integer");
    }
    return number;
}

// Only context is read as always present; direction and digits are checked for absence in the
// body.
constexpr Parameters<3> kSingularity{"singularity", {"context", "direction", "digits"}, 1};

// Every variable has weight 1 when direction is absent or None; a given dict sets weight 0 for
// each variable it omits, so variables x, y with {"x": 2} give [2, 0].
PyObject *singularity(PyObject *module, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    return guarded_call(state_of_module(module), [&] {
        auto [py_context, py_direction, py_digits] = match_arguments(kSingularity, args, nargsf, kwnames);
        tarnix::SpecContext context = context_from_python(py_context, "singularity");
        std::vector<double> direction(context.variables().size(), 1.0);
        if (py_direction && py_direction != Py_None) {
            auto weights = numbers_by_variable(py_direction, "direction", context);
            for (std::size_t i = 0; i < weights.size(); ++i) direction[i] = weights[i].value_or(0.0);
        }
        // 0 passes the conversion and is refused by the range check below, as is 1001.
        const unsigned long digits = unsigned_from(py_digits, "digits", 17);
        if (digits < 1 || digits > 1000) throw PythonError(PyExc_ValueError, "digits must lie in 1 ... 1000");
        // The context and direction are moved into the work, which runs on the worker thread;
        // neither is used in this body afterwards, and only the result's text comes back.
        const std::string rho = compute_in_background<std::string>(
            [context = std::move(context), direction = std::move(direction), digits](const tarnix::ComputationHooks &hooks) {
                return tarnix::dominant_singularity(context, direction, static_cast<unsigned>(digits), hooks).text;
            });
        return checked(PyUnicode_FromString(rho.c_str()));
    });
}

constexpr Parameters<2> kMeanSizes{"mean_sizes", {"context", "parameters"}};

// Every variable of the context needs a value, and keys naming no variable are refused by
// numbers_by_variable, so the dict must cover the variables exactly.
PyObject *mean_sizes(PyObject *module, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    return guarded_call(state_of_module(module), [&] {
        auto [py_context, py_parameters] = match_arguments(kMeanSizes, args, nargsf, kwnames);
        tarnix::SpecContext context = context_from_python(py_context, "mean_sizes");
        auto values = numbers_by_variable(py_parameters, "parameters", context);
        std::unordered_map<tarnix::Variable, tarnix::Float> map;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!values[i])
                throw PythonError(PyExc_ValueError,
                                  "argument 'parameters': no value for variable " + context.variables()[i].display());
            map.emplace(context.variables()[i], tarnix::Float(53, *values[i]));
        }
        // The context is copied because dictionary_of still needs it after the work; the oracle is
        // built on the worker thread from the copy and the moved parameters.
        auto work = [context, parameters = tarnix::ParameterValues<tarnix::Float>(std::move(map))](
                        const tarnix::ComputationHooks &hooks) {
            tarnix::Oracle oracle(context, parameters);
            return tarnix::rounded_mean_sizes(oracle, hooks);
        };
        // The mean sizes come back in the context's variable order, which dictionary_of pairs with
        // the names.
        return dictionary_of(context, compute_in_background<std::vector<double>>(std::move(work)));
    });
}

constexpr Parameters<3> kTune{"tune", {"context", "targets", "fixed"}, 2};

// Each variable must have exactly one of a target or a fixed value: for variables x, y, z with
// targets {"x": 10} and fixed {"y": 0.5, "z": 2}, fixed becomes [1.0, 0.5, 2.0].
PyObject *tune(PyObject *module, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    return guarded_call(state_of_module(module), [&] {
        auto [py_context, py_targets, py_fixed] = match_arguments(kTune, args, nargsf, kwnames);
        tarnix::SpecContext context = context_from_python(py_context, "tune");
        auto targets = numbers_by_variable(py_targets, "targets", context);
        // Positions that have a target keep the 1.0 they start with.
        std::vector<double> fixed(context.variables().size(), 1.0);
        // With fixed absent or None nothing is given, so every variable then needs a target.
        std::vector<std::optional<double>> given(context.variables().size());
        if (py_fixed && py_fixed != Py_None) given = numbers_by_variable(py_fixed, "fixed", context);
        for (std::size_t i = 0; i < fixed.size(); ++i) {
            if (targets[i] && given[i])
                throw PythonError(PyExc_ValueError, "variable " + context.variables()[i].display() +
                                                        " has both a target and a fixed value");
            if (!targets[i] && !given[i])
                throw PythonError(PyExc_ValueError, "variable " + context.variables()[i].display() +
                                                        " needs a target or a fixed value");
            if (given[i]) fixed[i] = *given[i];
        }
        // Copies, not moves: the context is used again by dictionary_of once the work is done.
        auto work = [context, targets, fixed](const tarnix::ComputationHooks &hooks) {
            return tarnix::tune(context, targets, fixed, hooks);
        };
        return dictionary_of(context, compute_in_background<std::vector<double>>(std::move(work)));
    });
}

constexpr Parameters<3> kTuneSingular{"tune_singular", {"context", "singular", "proportions"}, 2};

// Exactly one variable, the singular one, has no proportion, and every other has one: with x
// singular and variables x, y, proportions {"y": 0.5} gives [absent, 0.5].
PyObject *tune_singular(PyObject *module, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    return guarded_call(state_of_module(module), [&] {
        auto [py_context, py_singular, py_proportions] = match_arguments(kTuneSingular, args, nargsf, kwnames);
        tarnix::SpecContext context = context_from_python(py_context, "tune_singular");
        // The type is checked before string_from_python reads the text, so a non-str gets a
        // message naming its type.
        if (!PyUnicode_Check(py_singular))
            throw PythonError(PyExc_TypeError, std::string("argument 'singular': expected a variable name, not '") +
                                                   type_name_of(py_singular) + "'");
        const std::string name = string_from_python(py_singular);
        const tarnix::Variable *singular = context.find_variable(name);
        if (!singular) throw PythonError(PyExc_ValueError, "argument 'singular': unknown variable " + name);
        std::vector<std::optional<double>> proportions(context.variables().size());
        if (py_proportions && py_proportions != Py_None)
            proportions = numbers_by_variable(py_proportions, "proportions", context);
        for (std::size_t i = 0; i < proportions.size(); ++i) {
            // Variables are compared by equality, as numbers_by_variable does when it places
            // numbers.
            const bool is_singular = context.variables()[i] == *singular;
            if (is_singular && proportions[i])
                throw PythonError(PyExc_ValueError, "variable " + name + " is the singular one and has a proportion");
            if (!is_singular && !proportions[i])
                throw PythonError(PyExc_ValueError, "variable " + context.variables()[i].display() +
                                                        " needs a proportion of the mean size of " + name);
        }
        auto work = [context, proportions](const tarnix::ComputationHooks &hooks) {
            return tarnix::tune_singular(context, proportions, hooks);
        };
        return dictionary_of(context, compute_in_background<std::vector<double>>(std::move(work)));
    });
}

// Names and text signatures come from the parameter tables; the all-null entry ends the table and
// stops the loop in exec_numerics.
PyMethodDef numerics_functions[] = {
    function_definition<kSingularity,
                        "The dominant singularity of the primary class, as a decimal text of exactly `digits`\n"
                        "significant digits (17 by default), every one proven by ball arithmetic: rho lies within\n"
                        "one unit of the last digit. 'inf' for a class without one. Along a direction (a dict of\n"
                        "variable weights, all 1 by default) it is the largest t such that t times the weights\n"
                        "lies in the domain of convergence. A singularity the proofs cannot reach to that many\n"
                        "digits raises ValueError.">(singularity),
    function_definition<kMeanSizes,
                        "The mean size per variable of a Boltzmann object of the primary class at the\n"
                        "parameters (a dict of variable names to numbers): x d/dx log C(x), each the double\n"
                        "nearest to its exact value (proven by ball arithmetic).">(mean_sizes),
    function_definition<kTune,
                        "The parameters at which the Boltzmann objects of the primary class have the target\n"
                        "mean sizes (a dict of variable names to positive numbers); every other variable keeps\n"
                        "its value in fixed. Targets that no parameters reach raise ValueError.">(tune),
    function_definition<kTuneSingular,
                        "The parameters at the dominant singularity of the primary class at which the mean size\n"
                        "of every other variable is the given proportion of that of the singular variable\n"
                        "(proportions: a dict of variable names to positive numbers, one for every other\n"
                        "variable): the point of the singular surface towards which Boltzmann objects grow with\n"
                        "those frequencies. Each parameter is rounded down to a double, inside the domain.\n"
                        "Proportions that no singular point has raise ValueError.">(tune_singular),
    {nullptr, nullptr, 0, nullptr},
};

const char kPanicDoc[] =
    "An abort inside tarnix_numerics: the call ended without a result because the module met a case\n"
    "it cannot handle. It derives from BaseException, like SystemExit.";

// Runs with no module state for the guard; it makes the PanicException class, binds each function
// of the table to this module and finally sets __all__ to the functions' names in table order.
int exec_numerics(PyObject *module) {
    return guarded_status(nullptr, [&] {
        ModuleState *state = state_of_module(module);
        // Its own PanicException, held in the module state like tarnix_rust's.
        static PyObject *panic = nullptr;
        if (!panic)
            panic = PyErr_NewExceptionWithDoc("tarnix_numerics.PanicException", kPanicDoc, PyExc_BaseException, nullptr);
        if (!panic) throw PythonErrorAlreadySet{};
        // The state gets a reference of its own, which clear_numerics drops, while the static
        // keeps the class alive for the process.
        state->panic_exception = Py_NewRef(panic);
        // PyModule_AddObjectRef adds its own reference and does not take the caller's.
        checked_status(PyModule_AddObjectRef(module, "PanicException", panic));
        PyRef all = checked(PyList_New(0));
        PyRef module_name = checked(PyModule_GetNameObject(module));
        for (PyMethodDef *definition = numerics_functions; definition->ml_name; ++definition) {
            // Bound to the module as self, with the module's name as __module__ and no defining
            // class, since these functions use kFunctionFlags.
            PyRef function = checked(PyCMethod_New(definition, module, module_name.get(), nullptr));
            checked_status(PyModule_AddObjectRef(module, definition->ml_name, function.get()));
            PyRef name = checked(PyUnicode_FromString(definition->ml_name));
            checked_status(PyList_Append(all.get(), name.get()));
        }
        // Set after the loop, so __all__ holds only the four function names and leaves
        // PanicException out.
        checked_status(PyModule_AddObjectRef(module, "__all__", all.get()));
    });
}

// The state holds a reference only in panic_exception here, so that is the only object visited.
int traverse_numerics(PyObject *module, visitproc visit, void *arg) {
    if (ModuleState *state = state_of_module(module)) Py_VISIT(state->panic_exception);
    return 0;
}

// The definition gives no free function, so dropping the state's reference happens only here; the
// process-wide static still holds the class.
int clear_numerics(PyObject *module) {
    if (ModuleState *state = state_of_module(module)) Py_CLEAR(state->panic_exception);
    return 0;
}

PyModuleDef_Slot numerics_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(exec_numerics)},
    {0, nullptr},
};

// The state has the size of ModuleState, so state_of_module and the guarded entry points see the
// same zeroed structure as tarnix_rust's.
PyModuleDef numerics_module = {
    PyModuleDef_HEAD_INIT,
    "tarnix_numerics",
    "Numerical services for combinatorial specifications: dominant singularities, mean sizes of\n"
    "Boltzmann objects, and tuning of parameters to target mean sizes.",
    sizeof(ModuleState),
    nullptr,
    numerics_slots,
    traverse_numerics,
    clear_numerics,
    nullptr,
};

}  // namespace

}  // namespace tarnix::binding

// Multi-phase initialisation: only the definition is returned here, and exec_numerics runs when
// the module object is executed.
PyMODINIT_FUNC PyInit_tarnix_numerics() { return PyModuleDef_Init(&tarnix::binding::numerics_module); }
