#include "binding/rust_parameter_values.h"

#include "binding/handle.h"

namespace tarnix::binding {

namespace {

// No methods and no docstring: the values are only read by create_py_sampler.
PyType_Slot rust_parameter_values_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(handle_dealloc<DoubleParameterValues>)},
    {Py_tp_traverse, reinterpret_cast<void *>(handle_traverse)},
    {0, nullptr},
};

}  // namespace

PyType_Spec rust_parameter_values_type_spec = {
    "tarnix_rust.RustParameterValues",
    sizeof(HandleObject<DoubleParameterValues>),
    0,
    kHandleTypeFlags,
    rust_parameter_values_slots,
};

PyRef new_rust_parameter_values(const ModuleState &state, DoubleParameterValues values) {
    return new_handle(state.rust_parameter_values_type, std::move(values));
}

}  // namespace tarnix::binding
