#include "math/product_threads.h"

#include <mutex>
#include <thread>

#include <unistd.h>

#include <flint/flint.h>

namespace tarnix::detail {

namespace {

// The pool's size, once per process: the first large product creates it (a pool resized while
// another thread holds its workers would abort). The pid it was made in is kept because a forked
// child (multiprocessing, process-based schedulers) inherits the pool's bookkeeping but none of
// its threads: a worker handed out there would never finish, so children multiply alone.
struct Pool {
    int workers = 0;
    pid_t owner = 0;
};

const Pool &process_pool() {
    static Pool pool;
    static std::once_flag made;
    std::call_once(made, [] {
        const unsigned cores = std::thread::hardware_concurrency();
        const int workers = cores > 1 ? static_cast<int>(cores < 8 ? cores : 8) - 1 : 0;
        if (workers > 0) {
            // Sets the pool up, and the calling thread's own count, which the caller restores.
            const int previous = flint_get_num_threads() - 1;
            flint_set_num_threads(workers + 1);
            flint_reset_num_workers(previous);
        }
        pool.workers = workers;
        pool.owner = getpid();
    });
    return pool;
}

}  // namespace

ProductThreads::ProductThreads(bool worth_it) {
    if (!worth_it) return;
    const Pool &pool = process_pool();
    if (pool.workers == 0 || pool.owner != getpid()) return;
    previous_workers_ = flint_get_num_threads() - 1;
    _flint_set_num_workers(pool.workers);
}

ProductThreads::~ProductThreads() {
    if (previous_workers_ >= 0) flint_reset_num_workers(previous_workers_);
}

}  // namespace tarnix::detail
