// Reading unsigned decimal numbers written as JSON strings ("12", "+12").
#pragma once

#include <cstdint>
#include <string>

#include "support/failure.h"

namespace tarnix {

// Reads text as an unsigned decimal number no larger than max: ASCII digits only, one leading
// "+" allowed, leading zeros allowed, nothing else (no blanks, no "-"). On failure the error
// describes what was wrong, naming the text and the number of bits (bits_for_message).
Result<std::uint64_t> read_unsigned_decimal(const std::string &text, std::uint64_t max,
                                            unsigned bits_for_message);

}  // namespace tarnix
