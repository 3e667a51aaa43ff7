// PanicException: the class of the exception that ends a call after an abort.
//
// It derives from BaseException, not from Exception, so `except Exception` does not swallow an
// abort. Its single argument is the abort text.
#pragma once

#include <Python.h>

namespace tarnix::binding {

// The class, created on first use and then the same object for the rest of the process, so that
// a handler written against the class of one import of the module also catches aborts raised
// after the module was imported again. A borrowed reference; nullptr with an exception set if
// the class could not be created.
PyObject *panic_exception_class();

}  // namespace tarnix::binding
