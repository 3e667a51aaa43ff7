// The access counter that every handle object carries.
//
// Shared access may be held by any number of callers at once; exclusive access only by one caller
// and only while nobody holds shared access. The entry points take access for their whole run and
// report a refusal as RuntimeError with the two texts below. Python-free, so the counting itself is
// unit-tested without an interpreter.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <optional>

namespace tarnix::binding {

// Taking exclusive access while the object is in use (shared or exclusive).
inline constexpr const char *kAlreadyBorrowedText = "Already borrowed";
// Taking shared access while the object is held exclusively.
inline constexpr const char *kAlreadyMutablyBorrowedText = "Already mutably borrowed";

class AccessCounter {
public:
    AccessCounter() = default;
    AccessCounter(const AccessCounter &) = delete;
    AccessCounter &operator=(const AccessCounter &) = delete;

    // False when the object is held exclusively (or the count of sharers would overflow).
    bool try_acquire_shared() noexcept {
        std::size_t current = state_.load(std::memory_order_relaxed);
        do {
            if (current >= kLastSharedCount) return false;
        } while (!state_.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                               std::memory_order_relaxed));
        return true;
    }
    void release_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

    // False when anybody holds access of either kind.
    bool try_acquire_exclusive() noexcept {
        std::size_t expected = 0;
        return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void release_exclusive() noexcept { state_.store(0, std::memory_order_release); }

    bool held_exclusively() const noexcept { return state_.load() == kExclusive; }
    std::size_t shared_count() const noexcept {
        std::size_t current = state_.load();
        return current == kExclusive ? 0 : current;
    }

private:
    static constexpr std::size_t kExclusive = std::numeric_limits<std::size_t>::max();
    // Sharers stop one short of the exclusive marker so the two states never meet.
    static constexpr std::size_t kLastSharedCount = kExclusive - 1;

    std::atomic<std::size_t> state_{0};
};

// Shared access for the lifetime of the token.
class SharedAccess {
public:
    static std::optional<SharedAccess> try_take(AccessCounter &counter) noexcept {
        if (!counter.try_acquire_shared()) return std::nullopt;
        return SharedAccess(counter);
    }
    SharedAccess(SharedAccess &&other) noexcept : counter_(other.counter_) { other.counter_ = nullptr; }
    SharedAccess(const SharedAccess &) = delete;
    SharedAccess &operator=(const SharedAccess &) = delete;
    SharedAccess &operator=(SharedAccess &&) = delete;
    ~SharedAccess() {
        if (counter_) counter_->release_shared();
    }

private:
    explicit SharedAccess(AccessCounter &counter) : counter_(&counter) {}
    AccessCounter *counter_;
};

// Exclusive access for the lifetime of the token.
class ExclusiveAccess {
public:
    static std::optional<ExclusiveAccess> try_take(AccessCounter &counter) noexcept {
        if (!counter.try_acquire_exclusive()) return std::nullopt;
        return ExclusiveAccess(counter);
    }
    ExclusiveAccess(ExclusiveAccess &&other) noexcept : counter_(other.counter_) { other.counter_ = nullptr; }
    ExclusiveAccess(const ExclusiveAccess &) = delete;
    ExclusiveAccess &operator=(const ExclusiveAccess &) = delete;
    ExclusiveAccess &operator=(ExclusiveAccess &&) = delete;
    ~ExclusiveAccess() {
        if (counter_) counter_->release_exclusive();
    }

private:
    explicit ExclusiveAccess(AccessCounter &counter) : counter_(&counter) {}
    AccessCounter *counter_;
};

}  // namespace tarnix::binding
