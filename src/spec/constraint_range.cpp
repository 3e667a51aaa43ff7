/*
 * Maps a constructor's constraint to the range of component counts it allows, then raises the low
 * end to the operator's least count when the constructor has an operator.
 */
#include "spec/constraint_range.h"

#include "support/failure.h"

namespace tarnix {

CountRange count_range(const Constraint &constraint) {
    switch (constraint.kind) {
    case ConstraintKind::None: return {0, std::nullopt};
    case ConstraintKind::Lower: return {constraint.lower, std::nullopt};
    case ConstraintKind::Upper: return {0, constraint.upper};
    case ConstraintKind::Range: return {constraint.lower, constraint.upper};
    case ConstraintKind::Exact: return {constraint.lower, constraint.lower};
    }
    abort_with("unknown constraint kind");
}

CountRange component_counts(const Constructor &constructor) {
    CountRange counts = count_range(constructor.constraint);
    // Only the low end moves; high stays as the constraint gave it, so Upper(0) with a least count
    // of 1 gives low 1 and high 0, an empty range.
    if (constructor.op && counts.low < constructor.op->least_count)
        counts.low = static_cast<std::uint16_t>(constructor.op->least_count);
    return counts;
}

}  // namespace tarnix
