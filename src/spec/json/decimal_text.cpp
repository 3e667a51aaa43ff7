/*
 * Reads a decimal string into a number no larger than max, returning the first fault found as an
 * Error naming the text and the bit count.
 */
#include "spec/json/decimal_text.h"

namespace tarnix {

Result<std::uint64_t> read_unsigned_decimal(const std::string &text, std::uint64_t max,
                                            unsigned bits_for_message) {
    auto failure = [&](const char *problem) {
        return Error{"cannot read " + quote_string_literal(text) + " as an unsigned " +
                     std::to_string(bits_for_message) + "-bit number: " + problem};
    };
    std::size_t start = (!text.empty() && text.front() == '+') ? 1 : 0;
    if (text.empty()) return failure("the text is empty");
    if (start == text.size()) return failure("a sign without digits");

    std::uint64_t value = 0;
    bool too_large = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return failure("it holds a character that is not a decimal digit");
        // Keep scanning after an overflow: a bad character anywhere is the more telling fault.
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks value * 10 + digit > max without computing it. With max 255: value 25 and digit 5
        // give (255 - 5) / 10 = 25, not below 25, so 255 is kept; digit 6 gives 249 / 10 = 24 <
        // 25, so too large.
        if (too_large || value > (max - digit) / 10) {
            too_large = true;
            continue;
        }
        value = value * 10 + digit;
    }
    if (too_large) return failure("the number is too large");
    return value;
}

}  // namespace tarnix
