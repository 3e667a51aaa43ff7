// PowerSet: sets of distinct components of the child, counted with the signed cycle index
// (exp(sum_j (-1)^(j-1) A[j]/j) over all counts). The terms are signed: its values are proven by
// bounds, not by the monotonicity that the other constructors' values rely on.
#include "gf/class_gf.h"
#include "gf/derive.h"
#include "gf/polya_constructor.h"
#include "spec/tree_builders.h"

namespace tarnix {

Expr powerset_gf(const Constructor &constructor) { return detail::polya_constructor_gf(constructor); }

Result<SpecNode> powerset_derive(const Constructor &constructor, const ClassSymbol &by) {
    return detail::exponential_derive(constructor, by);
}

}  // namespace tarnix
