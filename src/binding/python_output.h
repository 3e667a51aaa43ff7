// Where the sampler's diagnostic lines go in Python: to sys.stdout, as print() writes, so that
// contextlib.redirect_stdout and pytest's capture see them.
//
// The writer takes the interpreter lock itself (the lines may come from a thread that does not
// hold it) and writes each line's text unchanged, in one write() call. Nothing is written while
// the module's switch is off (tarnix_rust.set_messages(False)), nor when sys.stdout is None.
// A write that fails with an Exception does not end the computation: the failure goes to
// sys.unraisablehook, as the logging module reports a failed handler. KeyboardInterrupt and the
// other BaseExceptions stay set and end the call.
#pragma once

#include <Python.h>

#include "binding/module_state.h"
#include "sampler/choice_table.h"

namespace tarnix::binding {

// The output for a sampler made by this module object; the state must outlive the sampler (the
// sampler's handle holds its class, which holds the module).
tarnix::DiagnosticOutput python_standard_output(const ModuleState *state);

// The module function set_messages(shown): turns the lines on or off for samplers of this module
// object, and returns the previous setting.
extern PyMethodDef set_messages_function;

}  // namespace tarnix::binding
