/*
 * Does entry-wise arithmetic on size bounds, where each entry is a count or unbounded. The sum and
 * scale widen to 64 bits and then clamp at 4294967295. All three folds start from a copy of the
 * first bound and cut it down to the shortest length in the list.
 */
#include "spec/size.h"

#include <algorithm>

#include "support/failure.h"

namespace tarnix {
namespace {

template <class Combine>
SizeBound fold(const std::vector<SizeBound> &bounds, Combine combine) {
    if (bounds.empty()) abort_missing_value();
    // The running bound is a copy of the first one. Each later bound cuts it down to the shorter
    // of the two lengths, so bounds of lengths 3 and 2 fold to a bound of length 2.
    std::vector<SizeBound::Entry> running = bounds.front().entries();
    for (std::size_t b = 1; b < bounds.size(); ++b) {
        const auto &next = bounds[b];
        std::size_t n = std::min(running.size(), next.length());
        running.resize(n);
        for (std::size_t i = 0; i < n; ++i) running[i] = combine(running[i], next[i]);
    }
    return SizeBound(std::move(running));
}

}  // namespace

SizeBound SizeBound::exactly(const Size &size) {
    std::vector<Entry> entries(size.begin(), size.end());
    return SizeBound(std::move(entries));
}

namespace {

constexpr std::uint64_t kLargestCount = 0xFFFFFFFFu;

// Both operands come from 32 bits, so a 64-bit product or sum cannot wrap before the clamp:
// 3000000000 + 3000000000 = 6000000000 becomes 4294967295.
std::uint32_t saturated(std::uint64_t count) { return static_cast<std::uint32_t>(std::min(count, kLargestCount)); }

}  // namespace

SizeBound size_bound_scale(const SizeBound &a, std::uint32_t k) {
    std::vector<SizeBound::Entry> entries = a.entries();
    for (auto &entry : entries)
        if (entry) entry = saturated(std::uint64_t{*entry} * k);
    return SizeBound(std::move(entries));
}

SizeBound size_bound_sum(const std::vector<SizeBound> &bounds) {
    return fold(bounds, [](SizeBound::Entry a, SizeBound::Entry b) -> SizeBound::Entry {
        if (!a || !b) return std::nullopt;
        return saturated(std::uint64_t{*a} + *b);
    });
}

SizeBound size_bound_max(const std::vector<SizeBound> &bounds) {
    return fold(bounds, [](SizeBound::Entry a, SizeBound::Entry b) -> SizeBound::Entry {
        if (!a || !b) return std::nullopt;
        return std::max(*a, *b);
    });
}

SizeBound size_bound_min(const std::vector<SizeBound> &bounds) {
    return fold(bounds, [](SizeBound::Entry running, SizeBound::Entry next) -> SizeBound::Entry {
        // An unbounded next keeps the running entry: min(5, unbounded) is 5, and min(unbounded,
        // unbounded) stays unbounded.
        if (!next) return running;
        if (running && *running < *next) return running;
        return next;
    });
}

std::string to_string(const SizeBound &bound) {
    std::string text = "[";
    for (std::size_t i = 0; i < bound.length(); ++i) {
        if (i) text += ", ";
        // A bound of 2 and unbounded prints as "[2, unbounded]".
        text += bound[i] ? std::to_string(*bound[i]) : std::string("unbounded");
    }
    return text + "]";
}

}  // namespace tarnix
