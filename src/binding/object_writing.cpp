#include "binding/object_writing.h"

#include <cstdint>
#include <string>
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
#include "objects/text_buffer.h"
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

// A TextBuffer in the memory of a new Python object, made longer in place: the object is made by
// New and resized by Resize (which leaves it set as it was, or null, when it fails).
template <PyObject *(*New)(Py_ssize_t), int (*Resize)(PyObject **, Py_ssize_t), char *(*Data)(PyObject *)>
class PythonBuffer final : public tarnix::TextBuffer {
public:
    PyRef take() { return std::move(object_); }

private:
    char *resize(std::size_t size) override {
        if (!object_) {
            object_ = checked(New(static_cast<Py_ssize_t>(size)));
        } else {
            PyObject *object = object_.release();
            const int status = Resize(&object, static_cast<Py_ssize_t>(size));
            object_ = PyRef::steal(object);
            checked_status(status);
        }
        return Data(object_.get());
    }

    PyRef object_;
};

// A str of ASCII characters (the writers write nothing else): a fresh one is resized in place.
PyObject *new_ascii_string(Py_ssize_t size) { return PyUnicode_New(size, 127); }
char *ascii_string_data(PyObject *string) { return reinterpret_cast<char *>(PyUnicode_1BYTE_DATA(string)); }
using StrBuffer = PythonBuffer<new_ascii_string, PyUnicode_Resize, ascii_string_data>;

PyObject *new_bytes(Py_ssize_t size) { return PyBytes_FromStringAndSize(nullptr, size); }
char *bytes_data(PyObject *bytes) { return PyBytes_AS_STRING(bytes); }
using BytesBuffer = PythonBuffer<new_bytes, _PyBytes_Resize, bytes_data>;

// The arguments of both functions, read, and what writing their traces needs.
class ObjectsWriting {
public:
    ObjectsWriting(const ModuleState *state, const char *const *names, PyObject *context_argument,
                   PyObject *traces_argument, PyObject *format_argument)
        : context_(convert_argument(names[0], [&]() -> HandleContents<tarnix::SpecContext> & {
              return handle_from_python<tarnix::SpecContext>(context_argument, state->rust_context_type, "RustContext");
          })),
          format_(convert_argument(names[2], [&] { return format_from_python(format_argument); })),
          traces_(convert_argument(names[1], [&] { return traces_from_python(traces_argument); })),
          access_(take_shared_access(context_.access)),
          grammar_(context_.value),
          reader_(grammar_),
          writer_(grammar_, format_) {}

    std::size_t count() const { return static_cast<std::size_t>(PyTuple_GET_SIZE(traces_.get())); }

    // Reads trace `index` and writes its object into the buffer from `start` on; returns the end.
    std::size_t write(std::size_t index, tarnix::TextBuffer &buffer, std::size_t start) {
        PyObject *trace = PyTuple_GET_ITEM(traces_.get(), static_cast<Py_ssize_t>(index));
        entries_from_python(trace, index, entries_);
        try {
            reader_.read(entries_, tree_, [trace](std::size_t position) { return entry_repr(trace, position); },
                         hooks_.hooks());
        } catch (const tarnix::InvalidValues &error) {
            throw tarnix::InvalidValues("trace " + std::to_string(index) + ": " + error.text());
        }
        // Room for the text at once, from the bytes per entry written so far (a guess for the first).
        const std::size_t per_entry = entries_written_ > 0 ? bytes_written_ / entries_written_ + 1 : 16;
        buffer.reserve(start + per_entry * entries_.size() + 256);
        const std::size_t end = writer_.write(tree_, buffer, start);
        bytes_written_ += end - start;
        entries_written_ += entries_.size();
        hooks_.hooks().poll();
        return end;
    }

private:
    // The traces as a tuple of their own: Python code that runs meanwhile (a signal handler, the
    // repr() of an entry for a message) cannot change which traces are written.
    static PyRef traces_from_python(PyObject *traces) {
        if (PyUnicode_Check(traces) || PyBytes_Check(traces))
            throw PythonError(PyExc_TypeError, "expected a list of traces, not a '" + type_name_of(traces) + "'");
        return checked(PySequence_Tuple(traces));
    }

    HandleContents<tarnix::SpecContext> &context_;
    const tarnix::ObjectFormat format_;
    PyRef traces_;
    SharedAccess access_;
    PythonComputationHooks hooks_;
    const tarnix::ObjectGrammar grammar_;
    tarnix::TraceReader reader_;
    tarnix::ObjectWriter writer_;
    tarnix::ObjectTree tree_;
    std::vector<std::uint64_t> entries_;
    std::size_t bytes_written_ = 0, entries_written_ = 0;
};

constexpr Parameters<3> kWriteObjectsParameters{"write_objects", {"context", "traces", "format"}, 2};

PyObject *write_objects(PyObject *module, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    const ModuleState *state = state_of_module(module);
    return guarded_call(state, [&] {
        auto [context, traces, format] = match_arguments(kWriteObjectsParameters, args, nargsf, kwnames);
        ObjectsWriting writing(state, kWriteObjectsParameters.names.data(), context, traces, format);
        PyRef result = checked(PyList_New(static_cast<Py_ssize_t>(writing.count())));
        for (std::size_t i = 0; i < writing.count(); ++i) {
            StrBuffer buffer;
            buffer.cut(writing.write(i, buffer, 0));
            PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), buffer.take().release());
        }
        return result;
    });
}

constexpr Parameters<3> kWriteLinesParameters{"write_lines", {"context", "traces", "format"}, 2};

PyObject *write_lines(PyObject *module, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    const ModuleState *state = state_of_module(module);
    return guarded_call(state, [&] {
        auto [context, traces, format] = match_arguments(kWriteLinesParameters, args, nargsf, kwnames);
        ObjectsWriting writing(state, kWriteLinesParameters.names.data(), context, traces, format);
        if (writing.count() == 0) return checked(PyBytes_FromStringAndSize(nullptr, 0));
        BytesBuffer buffer;
        std::size_t end = 0;
        for (std::size_t i = 0; i < writing.count(); ++i) {
            end = writing.write(i, buffer, end);
            buffer.reserve(end + 1);
            buffer.data()[end++] = '\n';
        }
        buffer.cut(end);
        return buffer.take();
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

PyMethodDef write_lines_function = function_definition<
    kWriteLinesParameters,
    "The same lines as write_objects, in one bytes object (ASCII), each ended by a newline:\n"
    "what a file of the objects holds.">(write_lines);

}  // namespace tarnix::binding
