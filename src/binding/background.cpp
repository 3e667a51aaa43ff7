#include "binding/background.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "binding/entry_guard.h"
#include "binding/python_error.h"
#include "binding/python_hooks.h"

namespace tarnix::binding {
namespace {

// The interval at which the waiting thread runs the signal handlers.
constexpr std::chrono::milliseconds kSignalInterval{50};

// Thrown by the hooks of a body whose call was abandoned; nobody waits for it any more.
struct AbandonedWork {};

// What a body asks of the waiting thread: a debug record, or a diagnostic line.
struct Relayed {
    std::string text;
    std::function<void(const std::string &)> output;  // empty: a debug record
};

// One body on its way: what the worker and the waiting thread share.
struct Job {
    std::function<void(const tarnix::ComputationHooks &)> body;
    bool wants_debug = false;

    std::atomic<bool> abandoned{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;              // guarded by mutex
    std::exception_ptr error;       // guarded by mutex
    std::deque<Relayed> relayed;    // guarded by mutex

    void relay(Relayed item) {
        if (abandoned.load(std::memory_order_relaxed)) throw AbandonedWork{};
        std::lock_guard lock(mutex);
        relayed.push_back(std::move(item));
        changed.notify_all();
    }

    void run();
};

// The job a worker thread runs (null on every other thread).
thread_local Job *current_job = nullptr;

void Job::run() {
    tarnix::ComputationHooks hooks;
    hooks.check_interrupt = [this] {
        if (abandoned.load(std::memory_order_relaxed)) throw AbandonedWork{};
    };
    hooks.debug_enabled = [this] { return wants_debug && !abandoned.load(std::memory_order_relaxed); };
    hooks.debug = [this](const std::string &text) { relay(Relayed{text, nullptr}); };
    std::exception_ptr failure;
    current_job = this;
    try {
        body(hooks);
    } catch (...) {
        failure = std::current_exception();
    }
    current_job = nullptr;
    {
        // What the body owned is released here, on the worker, whether or not anyone waits.
        body = nullptr;
        std::lock_guard lock(mutex);
        error = failure;
        done = true;
        changed.notify_all();
    }
}

// Threads that run jobs one after the other, started as needed and kept: a job abandoned while it
// runs keeps its thread until it ends, and later jobs get other threads meanwhile. Never
// destroyed (threads may still run while the process exits).
class WorkerPool {
public:
    // Hands the job to an idle worker, or to a new one; false when no thread can be started.
    bool submit(std::shared_ptr<Job> job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(job));
        if (queue_.size() <= idle_) {
            work_.notify_one();
            return true;
        }
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error &) {
            queue_.pop_back();
            return false;
        }
        return true;
    }

    static WorkerPool &instance() {
        static bool registered = [] {
            // A child process made by fork has none of the parent's threads: it starts a pool of its own.
            pthread_atfork(nullptr, nullptr, [] { current() = new WorkerPool; });
            return true;
        }();
        (void)registered;
        return *current();
    }

private:
    static WorkerPool *&current() {
        static WorkerPool *pool = new WorkerPool;
        return pool;
    }

    void serve() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            work_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            std::shared_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job->run();
            job.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::size_t idle_ = 0;
};

}  // namespace

void run_in_background(std::function<void(const tarnix::ComputationHooks &)> body) {
    PythonComputationHooks python;
    auto job = std::make_shared<Job>();
    job->wants_debug = python.hooks().debugging();
    job->body = std::move(body);
    if (!WorkerPool::instance().submit(job)) {
        // No thread to be had: the work runs here, as it would without workers.
        auto here = std::move(job->body);
        here(python.hooks());
        return;
    }
    while (true) {
        bool done;
        std::deque<Relayed> items;
        {
            InterpreterLockReleased released;
            std::unique_lock lock(job->mutex);
            job->changed.wait_for(lock, kSignalInterval, [&] { return job->done || !job->relayed.empty(); });
            done = job->done;
            items.swap(job->relayed);
        }
        try {
            for (const auto &item : items) {
                if (item.output) item.output(item.text);
                else python.hooks().log_debug(item.text);
            }
            if (done) break;
            python.check_interrupt_now();  // the signal handlers: KeyboardInterrupt ends the wait
        } catch (...) {
            job->abandoned.store(true, std::memory_order_relaxed);
            throw;
        }
    }
    if (job->error) std::rethrow_exception(job->error);
}

std::function<void(const std::string &)> relayed_output(std::function<void(const std::string &)> output) {
    return [output = std::move(output)](const std::string &text) {
        if (Job *job = current_job) job->relay(Relayed{text, output});
        else if (output) output(text);
    };
}

}  // namespace tarnix::binding
