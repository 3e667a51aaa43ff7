// Exponential series and counts: the coefficient of z^n of an exponential generating function
// (in the variable z) times n! is the number of labelled objects of size n.
#pragma once

#include <cstddef>

#include "math/series.h"

namespace tarnix {

// The series with every coefficient multiplied by e! where e is its term's exponent of the
// variable at `position` (< a.variable_count(), abort otherwise).
Series series_times_factorials(const Series &a, std::size_t position);

}  // namespace tarnix
