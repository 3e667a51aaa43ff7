#include "spec/constraint_range.h"

#include "spec/constructor_table.h"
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
    if (!constructor_row(constructor.kind).empty_collection && counts.low == 0) counts.low = 1;
    return counts;
}

}  // namespace tarnix
