// Helpers for the PyMethodDef tables of the module's functions and methods.
#pragma once

#include <Python.h>

#include "binding/docstring.h"
#include "binding/parameters.h"

namespace tarnix::binding {

// Methods receive their defining class (for the module state) and use the vectorcall form.
inline constexpr int kMethodFlags = METH_METHOD | METH_FASTCALL | METH_KEYWORDS;
// Module functions receive the module object as self.
inline constexpr int kFunctionFlags = METH_FASTCALL | METH_KEYWORDS;

// A function of another calling form as a table entry (the table's field is typed PyCFunction;
// the flags tell the interpreter the real form).
template <class Function>
PyCFunction as_table_entry(Function *function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Table entries whose name and text signature come from the entry point's parameter table, and
// whose docstring goes on with Text.
template <const auto &Table, FixedText Text = "", class Function>
PyMethodDef method_definition(Function *method) {
    return {registered_name(Table.display_name).data(), as_table_entry(method), kMethodFlags,
            docstring<Table, Receiver::method, Text>};
}

template <const auto &Table, FixedText Text = "", class Function>
PyMethodDef function_definition(Function *function) {
    return {registered_name(Table.display_name).data(), as_table_entry(function), kFunctionFlags,
            docstring<Table, Receiver::function, Text>};
}

}  // namespace tarnix::binding
