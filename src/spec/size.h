// Atoms, their sizes, and size bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "symbol/symbol.h"

namespace tarnix {

// One unsigned weight per variable, in the context's variable order.
using Size = std::vector<std::uint32_t>;

struct Atom {
    std::string key;
    Size size;
    VariableList variables;  // the context's variables when the atom was added

    friend bool operator==(const Atom &, const Atom &) = default;
};

// One entry per variable: a count, or unbounded (std::nullopt). Counts that do not fit in 32 bits
// stay at the largest count, 4294967295: wrapping around would turn a bound into a false one (a
// small greatest size for large objects), while no window reaches beyond that count.
class SizeBound {
public:
    using Entry = std::optional<std::uint32_t>;

    SizeBound() = default;
    explicit SizeBound(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    static SizeBound zero(std::size_t n) { return SizeBound(std::vector<Entry>(n, Entry(0u))); }
    static SizeBound unbounded(std::size_t n) { return SizeBound(std::vector<Entry>(n)); }
    static SizeBound exactly(const Size &size);

    std::size_t length() const { return entries_.size(); }
    const Entry &operator[](std::size_t i) const { return entries_[i]; }
    const std::vector<Entry> &entries() const { return entries_; }

    friend bool operator==(const SizeBound &, const SizeBound &) = default;

private:
    std::vector<Entry> entries_;
};

// Every count multiplied by k (saturating); unbounded entries stay unbounded.
SizeBound size_bound_scale(const SizeBound &a, std::uint32_t k);

// Folds of a non-empty list, entry-wise over the shortest length. An empty list aborts with the
// missing-value abort. In the sum and maximum an unbounded entry absorbs everything; in the
// minimum it acts as infinity.
SizeBound size_bound_sum(const std::vector<SizeBound> &bounds);
SizeBound size_bound_max(const std::vector<SizeBound> &bounds);
SizeBound size_bound_min(const std::vector<SizeBound> &bounds);

std::string to_string(const SizeBound &bound);

}  // namespace tarnix
