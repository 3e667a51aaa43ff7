// Long work of an entry point, run on a worker thread so that Ctrl-C ends the call at once.
//
// Some steps of a computation cannot stop in the middle: one FLINT product of long series takes
// seconds. The calling thread therefore hands the work to a worker thread and waits with the
// interpreter lock released, taking it back every 50 ms to run the signal handlers
// (PyErr_CheckSignals). When a handler raises (KeyboardInterrupt), the waiting thread marks the work
// cancelled and returns with that exception at once; the worker stops at its next poll of the
// hooks and gives back its memory when it ends. So:
//   - the work owns everything it computes with (copies, or shared ownership): the Python objects
//     it came from may be gone before it ends;
//   - the work never touches Python objects: its debug records and diagnostic lines are queued and
//     written by the waiting thread (in order, while it waits);
//   - its result and its exception (a C++ exception: an abort, InvalidValues, std::bad_alloc) reach
//     the calling thread as if the work had run there.
// Workers are kept in a pool and reused. Where no thread can be started, the work runs on the
// calling thread, polling the signal handlers directly (as every call did before).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/hooks.h"

namespace tarnix::binding {

// Runs body(hooks) as described above; returns when it has ended, or throws PythonErrorAlreadySet
// with the exception a signal handler raised.
void run_in_background(std::function<void(const tarnix::ComputationHooks &)> body);

// The same for work with a result. `work` is moved to the worker and may own move-only values.
template <class Result, class Work>
Result compute_in_background(Work work) {
    auto shared_work = std::make_shared<Work>(std::move(work));
    auto result = std::make_shared<std::optional<Result>>();
    run_in_background([shared_work, result](const tarnix::ComputationHooks &hooks) {
        result->emplace((*shared_work)(hooks));
    });
    return std::move(**result);
}

// Diagnostic output that may be called from a worker: there, each line is queued for the waiting
// thread, which writes it with `output` (and a body whose call was abandoned ends at its next
// line); on any other thread it is written at once. So a sampler made on a worker keeps it for
// the calls that sample on the caller's thread.
std::function<void(const std::string &)> relayed_output(std::function<void(const std::string &)> output);

}  // namespace tarnix::binding
