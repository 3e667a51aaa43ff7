#include "binding/panic_exception.h"

namespace tarnix::binding {

namespace {

const char kPanicExceptionDoc[] =
    "An abort inside tarnix_rust: the call ended without a result because the module met a case it\n"
    "cannot handle. The single argument is the reason. It derives from BaseException, like\n"
    "SystemExit, so that handlers for Exception let it through.";

}  // namespace

PyObject *panic_exception_class() {
    // The one Python object that outlives module objects (see the header). Only touched with
    // the interpreter lock held, which serialises its creation.
    static PyObject *created = nullptr;
    if (!created) {
        created = PyErr_NewExceptionWithDoc("tarnix_rust.PanicException", kPanicExceptionDoc,
                                            PyExc_BaseException, nullptr);
    }
    return created;
}

}  // namespace tarnix::binding
