// Helpers for the PyMethodDef tables of the module's functions and methods.
#pragma once

#include <Python.h>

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

}  // namespace tarnix::binding
