#include "binding/object_writing.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binding/argument_conversion.h"
#include "binding/argument_parser.h"
#include "binding/entry_guard.h"
#include "binding/method_table.h"
#include "binding/python_error.h"
#include "binding/python_hooks.h"
#include "objects/object_grammar.h"
#include "objects/object_tree.h"
#include "objects/object_writer.h"
#include "objects/trace_reader.h"
#include "spec/spec_context.h"
#include "support/failure.h"

namespace tarnix::binding {

namespace {

// Entries from 2^63 on are no entry a specification can take (a choice below 2^32, a number of
// components below kMaxObjectNodes): they are read as this one, and refused as such.
constexpr std::uint64_t kHugeEntry = std::uint64_t{1} << 63;

tarnix::ObjectFormat format_from_python(PyObject *format) {
    if (!format || format == Py_None) return tarnix::ObjectFormat::Text;
    const std::string name = string_from_python(format);
    if (name == "text") return tarnix::ObjectFormat::Text;
    if (name == "json") return tarnix::ObjectFormat::Json;
    throw PythonError(PyExc_ValueError, "format must be 'text' or 'json', not '" + name + "'");
}

// The entries of one trace: ints (not bools or other subclasses) as numbers, anything else as
// kNotANumber, which the reader refuses with the entry's repr().
void entries_from_python(PyObject *trace, std::size_t index, std::vector<std::uint64_t> &entries) {
    if (PyUnicode_Check(trace) || PyBytes_Check(trace) || !PySequence_Check(trace))
        throw PythonError(PyExc_TypeError, "argument 'traces': trace " + std::to_string(index) +
                                               " is a '" + type_name_of(trace) + "', not a list of ints");
    PyRef sequence = checked(PySequence_Fast(trace, "a trace must be a list of ints"));
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(sequence.get());
    PyObject **items = PySequence_Fast_ITEMS(sequence.get());
    entries.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        std::uint64_t entry = tarnix::kNotANumber;
        if (PyLong_CheckExact(items[i])) {
            int overflow = 0;
            const long long value = PyLong_AsLongLongAndOverflow(items[i], &overflow);
            if (overflow > 0) {
                entry = kHugeEntry;
            } else if (overflow == 0 && value >= 0) {
                entry = static_cast<std::uint64_t>(value);
            } else if (overflow == 0 && value == -1 && PyErr_Occurred()) {
                throw PythonErrorAlreadySet{};
            }
        }
        entries[static_cast<std::size_t>(i)] = entry;
    }
}

// The repr() of a trace's entry, for messages.
std::string entry_repr(PyObject *trace, std::size_t position) {
    PyRef entry = PyRef::steal(PySequence_GetItem(trace, static_cast<Py_ssize_t>(position)));
    PyRef text = entry ? PyRef::steal(PyObject_Repr(entry.get())) : PyRef();
    if (!text) {
        PyErr_Clear();
        return "?";
    }
    return message_text(text.get());
}

// A str of ASCII text (the writers write nothing else).
PyRef ascii_string(std::string_view text) {
    PyRef string = checked(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
    std::memcpy(PyUnicode_1BYTE_DATA(string.get()), text.data(), text.size());
    return string;
}

constexpr Parameters<3> kWriteObjectsParameters{"write_objects", {"context", "traces", "format"}, 2};

PyObject *write_objects(PyObject *module, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    const ModuleState *state = state_of_module(module);
    return guarded_call(state, [&] {
        auto [context_argument, traces_argument, format_argument] =
            match_arguments(kWriteObjectsParameters, args, nargsf, kwnames);
        auto &context = convert_argument("context", [&]() -> HandleContents<tarnix::SpecContext> & {
            return handle_from_python<tarnix::SpecContext>(context_argument, state->rust_context_type, "RustContext");
        });
        const tarnix::ObjectFormat format = convert_argument("format", [&] { return format_from_python(format_argument); });
        PyRef traces = convert_argument("traces", [&] {
            if (PyUnicode_Check(traces_argument) || PyBytes_Check(traces_argument))
                throw PythonError(PyExc_TypeError, "expected a list of traces, not a '" + type_name_of(traces_argument) + "'");
            return checked(PySequence_Fast(traces_argument, "expected a list of traces"));
        });
        SharedAccess access = take_shared_access(context.access);
        PythonComputationHooks hooks;
        const tarnix::ObjectGrammar grammar(context.value);
        tarnix::TraceReader reader(grammar);
        tarnix::ObjectWriter writer(grammar, format);
        tarnix::ObjectTree tree;
        std::vector<std::uint64_t> entries;
        const Py_ssize_t count = PySequence_Fast_GET_SIZE(traces.get());
        PyRef result = checked(PyList_New(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject *trace = PySequence_Fast_GET_ITEM(traces.get(), i);
            const auto index = static_cast<std::size_t>(i);
            entries_from_python(trace, index, entries);
            try {
                reader.read(entries, tree, [trace](std::size_t position) { return entry_repr(trace, position); },
                            hooks.hooks());
            } catch (const tarnix::InvalidValues &error) {
                throw tarnix::InvalidValues("trace " + std::to_string(index) + ": " + error.text());
            }
            PyList_SET_ITEM(result.get(), i, ascii_string(writer.write(tree)).release());
            hooks.hooks().poll();
        }
        return result;
    });
}

}  // namespace

PyMethodDef write_objects_function = function_definition<
    kWriteObjectsParameters,
    "The objects of traces drawn from a sampler of this context (RustSampler.sample_py), each\n"
    "written on one line: a list of str, one per trace. format 'text' (the default, None) writes\n"
    "tarnix.format_object's text, 'json' the JSON form of tarnix.object_output.object_to_json;\n"
    "the components of multisets, power sets and cycles in the canonical order of tarnix.objects.\n"
    "A trace that does not fit the specification raises ValueError.">(write_objects);

}  // namespace tarnix::binding
