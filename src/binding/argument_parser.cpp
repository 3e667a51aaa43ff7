/*
 * Matches the arguments of a vectorcall against a table of parameter names and raises TypeErrors
 * worded like the interpreter's. Positional values fill the first slots in order, then each
 * keyword name is looked up and fills its slot, and finally the first `required` slots are checked
 * for gaps. That order decides which error a bad call gets: too many positionals first, then an
 * unknown or repeated keyword, and only then the list of missing arguments.
 */
#include "binding/argument_parser.h"

#include <string>
#include <vector>

#include "binding/python_error.h"

namespace tarnix::binding {

namespace {

[[noreturn]] void argument_error(const char *display_name, const std::string &problem) {
    throw PythonError(PyExc_TypeError, std::string(display_name) + "() " + problem);
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c' (the interpreter's list of names).
std::string quoted_name_list(const std::vector<const char *> &names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            // The comma goes before each later name only when there are three or more names, which
            // gives the serial comma in "'a', 'b', and 'c'".
            if (names.size() > 2) text += ',';
            text += i + 1 == names.size() ? " and " : " ";
        }
        text += '\'';
        text += names[i];
        text += '\'';
    }
    return text;
}

// The index of the parameter with this keyword name, or count if there is none.
std::size_t parameter_index(PyObject *keyword, const char *const *names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (PyUnicode_Check(keyword) && PyUnicode_CompareWithASCIIString(keyword, names[i]) == 0) return i;
    return count;
}

}  // namespace

void match_arguments_into(const char *display_name, const char *const *names, std::size_t count, std::size_t required,
                          PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames, PyObject **slots) {
    // PyVectorcall_NARGS strips the offset flag bit that nargsf may carry.
    const auto positional = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    if (positional > count) {
        argument_error(display_name, "takes " + std::to_string(count) + " positional arguments but " +
                                         std::to_string(positional) + (positional == 1 ? " was" : " were") +
                                         " given");
    }
    // Slots past the positionals start as nullptr so that the duplicate and missing checks can
    // tell them apart from filled ones.
    for (std::size_t i = 0; i < count; ++i) slots[i] = i < positional ? args[i] : nullptr;

    const Py_ssize_t keyword_count = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keyword_count; ++k) {
        PyObject *keyword = PyTuple_GET_ITEM(kwnames, k);
        std::size_t index = parameter_index(keyword, names, count);
        if (index == count)
            argument_error(display_name, "got an unexpected keyword argument '" + message_text(keyword) + "'");
        // A slot already filled, by position or by an earlier keyword, is a duplicate. For
        // example, with parameters (context, parameters), f(1, context=2) fails here.
        if (slots[index])
            argument_error(display_name, std::string("got multiple values for argument '") + names[index] + "'");
        // Keyword values follow the positional ones in args, in the order of kwnames.
        slots[index] = args[positional + static_cast<std::size_t>(k)];
    }

    std::vector<const char *> missing;
    // Only the first `required` parameters must be present; later slots may stay nullptr.
    for (std::size_t i = 0; i < required; ++i)
        if (!slots[i]) missing.push_back(names[i]);
    if (!missing.empty()) {
        argument_error(display_name, "missing " + std::to_string(missing.size()) + " required positional argument" +
                                         (missing.size() == 1 ? "" : "s") + ": " + quoted_name_list(missing));
    }
}

}  // namespace tarnix::binding
