// The machine's other cores for FLINT's large FFT products.
//
// FLINT splits the transforms of one large product over the workers of its process-wide thread
// pool, which the calling thread may use only when its own worker count allows. A product of a
// counting series to ten thousand terms takes about a second on one core; with two cores it takes
// about 0.6 s. `ProductThreads` lets the calling thread use up to all the machine's cores for the
// products made while it lives, then gives the thread its previous count back. Threads that
// multiply at the same time share the pool: a thread that finds no idle worker multiplies alone,
// so two enumerations side by side still use the machine's cores and no more.
#pragma once

namespace tarnix::detail {

class ProductThreads {
public:
    // Takes the other cores only where `worth_it` (small products would lose to the hand-over).
    explicit ProductThreads(bool worth_it);
    ProductThreads(const ProductThreads &) = delete;
    ProductThreads &operator=(const ProductThreads &) = delete;
    ~ProductThreads();

private:
    int previous_workers_ = -1;  // -1: the thread's count was left alone
};

}  // namespace tarnix::detail
