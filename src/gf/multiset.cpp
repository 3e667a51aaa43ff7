// Multiset: unordered collections of components of the child, repetitions allowed, counted with
// the cycle index of the symmetric group (Polya): exp(sum_j A[j]/j) over all counts.
#include "gf/class_gf.h"
#include "gf/derive.h"
#include "gf/polya_constructor.h"
#include "spec/tree_builders.h"

namespace tarnix {

Expr multiset_gf(const Constructor &constructor) { return detail::polya_constructor_gf(constructor); }

Result<SpecNode> multiset_derive(const Constructor &constructor, const ClassSymbol &by) {
    return detail::exponential_derive(constructor, by);
}

}  // namespace tarnix
