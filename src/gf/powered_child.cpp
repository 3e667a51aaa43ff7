/*
 * Caches A[k] for each k on first request; A[1] returns the stored A without any substitution.
 */
#include "gf/powered_child.h"

#include "math/expr_manipulation.h"

namespace tarnix::detail {

const Expr &PoweredChild::at(std::uint16_t k) {
    if (k == 1) return a_;
    auto found = powered_.find(k);
    if (found == powered_.end()) found = powered_.emplace(k, substitute_powers(a_, k)).first;
    return found->second;
}

}  // namespace tarnix::detail
