// The expression A of a one-child constructor together with its power substitutions A[k]
// (every variable v replaced by v^k), each built once, so that the terms of a cycle index or of
// a diagonal share one node per A[k] (and evaluation computes each A[k] once).
#pragma once

#include <cstdint>
#include <map>

#include "math/expr.h"

namespace tarnix::detail {

class PoweredChild {
public:
    explicit PoweredChild(Expr a) : a_(std::move(a)) {}

    const Expr &plain() const { return a_; }
    // A[k]; A[1] is A itself.
    const Expr &at(std::uint16_t k);

private:
    Expr a_;
    std::map<std::uint16_t, Expr> powered_;
};

}  // namespace tarnix::detail
