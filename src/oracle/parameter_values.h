// The values of the variables at which generating functions are evaluated.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>

#include "math/float.h"
#include "symbol/symbol.h"

namespace tarnix {

using DFloat = double;

// Values by variable, and the same values by the variable's printed name (always derived from
// the first map, never filled on its own).
template <class T>
class ParameterValues {
public:
    ParameterValues() = default;
    explicit ParameterValues(std::unordered_map<Variable, T> values) : values_(std::move(values)) {
        by_name_.reserve(values_.size());
        for (const auto &[variable, value] : values_) by_name_.insert_or_assign(variable.display(), value);
    }

    const T *find(const Variable &variable) const {
        auto found = values_.find(variable);
        return found == values_.end() ? nullptr : &found->second;
    }
    const T *find_by_name(const std::string &name) const {
        auto found = by_name_.find(name);
        return found == by_name_.end() ? nullptr : &found->second;
    }
    const std::unordered_map<Variable, T> &values() const { return values_; }
    const std::unordered_map<std::string, T> &by_name() const { return by_name_; }
    std::size_t size() const { return values_.size(); }

private:
    std::unordered_map<Variable, T> values_;
    std::unordered_map<std::string, T> by_name_;
};

// The precision of the arbitrary-precision form: a double's 53 bits, so every value converts
// exactly.
inline constexpr mpfr_prec_t kParameterPrecision = 53;

// The values as 53-bit Floats, each exactly equal to the double it came from; by_name is rebuilt
// from the converted values.
ParameterValues<Float> to_arbitrary_precision(const ParameterValues<DFloat> &values);

}  // namespace tarnix
