/*
 * Checks that two operands have the same variable count, and returns an operand's packed form at a
 * requested order, repacking only when that order differs from its own.
 */
#include "math/series_operands.h"

#include <string>

namespace tarnix::detail {

void check_same_variables(const Series &a, const Series &b, const char *operation) {
    if (a.variable_count() != b.variable_count())
        abort_with(std::string("Series ") + operation + ": operands in " + std::to_string(a.variable_count()) +
                   " and " + std::to_string(b.variable_count()) + " variables");
}

const FmpqPoly &packed_at_order(const Series &series, std::uint16_t order, std::optional<FmpqPoly> &storage) {
    if (order == series.order()) return series.packed();
    // The copy lives in the caller's optional, so the returned reference is valid only while that
    // optional is.
    storage.emplace(repack(series.layout(), series.packed(), SeriesLayout(series.variable_count(), order)));
    return *storage;
}

}  // namespace tarnix::detail
