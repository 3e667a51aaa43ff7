// Decimal digits of a number known to lie in a proven interval.
#pragma once

#include <optional>
#include <string>

#include "math/float.h"

namespace tarnix {

// Exactly `digits` significant decimal digits (at least 1) of every number in [low, high]
// (0 < low <= high, finite): the digits of the numbers of the interval rounded to nearest when
// they all round alike, otherwise those of its midpoint when every number of the interval lies
// within one unit of their last digit. Nothing when the interval is too wide for that.
//
// Written like Python's format(x, "#.<digits>g") without a trailing point: positionally
// ("0.25000", "123.4") when the first digit's decimal exponent lies in -4 ... digits - 1,
// otherwise as "1.2340e-07" or "1.234e+20".
std::optional<std::string> decimal_digits(const Float &low, const Float &high, unsigned digits);

}  // namespace tarnix
