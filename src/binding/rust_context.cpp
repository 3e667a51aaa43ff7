/*
 * Exposes a specification context to Python as the RustContext type, whose one method,
 * py_enumerate, counts the primary class. A call matches its argument, takes shared access to the
 * handle's context, converts up_to, counts on a worker thread and wraps the series with its order
 * in a new RustPoly. New handles take their class from the module state, so each module object
 * makes its own RustContext objects.
 */
#include "binding/rust_context.h"

#include <cstdint>

#include "binding/argument_conversion.h"
#include "binding/argument_parser.h"
#include "binding/background.h"
#include "binding/entry_guard.h"
#include "binding/handle.h"
#include "binding/method_table.h"
#include "binding/rust_poly.h"
#include "enumeration/enumeration.h"
#include "support/failure.h"

namespace tarnix::binding {

namespace {

using ContextContents = HandleContents<tarnix::SpecContext>;

// The counting series of the context's primary class up to order up_to, from a fresh
// enumerator (a context without classes aborts), counted on a worker thread that works on its
// own copy of the context, so that Ctrl-C ends the call at once (background.h).
tarnix::IntegerPolynomial enumerate_for_python(const tarnix::SpecContext &context, std::uint16_t up_to) {
    // The lambda captures its own copy of the context, so the worker never reads the handle's
    // object. The copy is made on the calling thread while py_enumerate still holds shared access.
    return compute_in_background<tarnix::IntegerPolynomial>(
        [context = tarnix::SpecContext(context), up_to](const tarnix::ComputationHooks &hooks) {
            return tarnix::enumerate_primary_class(context, up_to, hooks);
        });
}

constexpr Parameters<1> kPyEnumerateParameters{"RustContext.py_enumerate", {"up_to"}};

PyObject *py_enumerate(PyObject *self, PyTypeObject *defining_class, PyObject *const *args, Py_ssize_t nargsf,
                       PyObject *kwnames) {
    const ModuleState *state = state_of_defining_class(defining_class);
    return guarded_call(state, [&] {
        auto [up_to_argument] = match_arguments(kPyEnumerateParameters, args, nargsf, kwnames);
        ContextContents &contents = handle_contents<tarnix::SpecContext>(self);
        // The access is taken before up_to is converted and is held until the count and the
        // RustPoly are done, so it also covers any Python code that the conversion runs.
        SharedAccess access = take_shared_access(contents.access);
        // The conversion limits the value to UINT16_MAX (65535), so the cast to 16 bits keeps it
        // whole instead of wrapping, as 70000 would to 4464.
        const auto up_to = static_cast<std::uint16_t>(
            convert_argument("up_to", [&] { return unsigned_from_python(up_to_argument, UINT16_MAX); }));
        tarnix::IntegerPolynomial series = enumerate_for_python(contents.value, up_to);
        // The result keeps up_to beside the series, which RustPoly's get_computed_up_to later
        // returns.
        return new_rust_poly(*state, tarnix::EnumerationResult{std::move(series), up_to});
    });
}

PyMethodDef rust_context_methods[] = {
    method_definition<kPyEnumerateParameters,
                      "Perform enumeration of the primary class up to the given number of terms.">(py_enumerate),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot rust_context_slots[] = {
    {Py_tp_doc, const_cast<char *>("Stores classes and atoms which are interrelated.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(handle_dealloc<tarnix::SpecContext>)},
    {Py_tp_traverse, reinterpret_cast<void *>(handle_traverse)},
    {Py_tp_methods, rust_context_methods},
    {0, nullptr},
};

}  // namespace

PyType_Spec rust_context_type_spec = {
    "tarnix_rust.RustContext",
    sizeof(HandleObject<tarnix::SpecContext>),
    0,
    kHandleTypeFlags,
    rust_context_slots,
};

PyRef new_rust_context(const ModuleState &state, tarnix::SpecContext context) {
    return new_handle(state.rust_context_type, std::move(context));
}

}  // namespace tarnix::binding
