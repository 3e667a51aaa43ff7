// Bringing the operands of a binary series operation to one layout.
#pragma once

#include <cstdint>
#include <optional>

#include "math/series.h"

namespace tarnix::detail {

// Aborts unless both operands have the same number of variables; `operation` names the caller.
void check_same_variables(const Series &a, const Series &b, const char *operation);

// The packed polynomial of `series` in the layout of `order` (<= or >= the series' own order):
// the series' own when the orders agree, otherwise a repacked copy kept in `storage`.
const FmpqPoly &packed_at_order(const Series &series, std::uint16_t order, std::optional<FmpqPoly> &storage);

}  // namespace tarnix::detail
