// A value computed at most once, on first request, safely from several threads.
//
// Concurrent first requests compute it once; the others wait and then read it. If the
// computation throws, the cell stays empty and the exception reaches the caller that ran it.
// Copying a cell copies its state (empty or filled).
#pragma once

#include <mutex>
#include <optional>

namespace tarnix {

template <class T>
class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell &other) {
        std::lock_guard lock(other.mutex_);
        value_ = other.value_;
    }
    OnceCell &operator=(const OnceCell &other) {
        if (this != &other) {
            std::scoped_lock lock(mutex_, other.mutex_);
            value_ = other.value_;
        }
        return *this;
    }

    template <class Compute>
    const T &get_or_init(Compute compute) const {
        std::lock_guard lock(mutex_);
        if (!value_) value_.emplace(compute());
        return *value_;
    }

    bool filled() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    mutable std::optional<T> value_;
};

}  // namespace tarnix
