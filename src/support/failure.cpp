/*
 * Builds the fixed abort texts and throws the two exception types that the header declares. Each
 * abort_* helper composes its text and ends in abort_with, which throws Abort, while
 * fail_invalid_values throws InvalidValues. The texts are built by separate functions, so callers
 * can compose the same wording without throwing.
 */
#include "support/failure.h"

#include <cstdio>

namespace tarnix {

const char *const kMissingValueAbortText = "a required value was absent";

void fail_invalid_values(std::string text) { throw InvalidValues(std::move(text)); }

std::string quote_string_literal(const std::string &text) {
    std::string quoted = "\"";
    // Reading bytes as unsigned char makes bytes of 0x80 and above compare above 0x20, so
    // multi-byte UTF-8 passes through unchanged instead of being escaped.
    for (unsigned char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                quoted += buffer;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    quoted += '"';
    return quoted;
}

namespace {
const char *const kErrorValueAbortPrefix = "a required result was an error: ";
}

std::string error_value_abort_text(const std::string &error_text) {
    // The error text is quoted here, while error_description_abort_text appends its description as
    // given.
    return kErrorValueAbortPrefix + quote_string_literal(error_text);
}

std::string error_description_abort_text(const std::string &description) {
    return kErrorValueAbortPrefix + description;
}

std::string index_abort_text(std::size_t index, std::size_t length) {
    // For index 3 in a list of 2 this reads "index out of bounds: the length is 2 but the index is
    // 3".
    return "index out of bounds: the length is " + std::to_string(length) + " but the index is " +
           std::to_string(index);
}

void abort_with(std::string text) { throw Abort(std::move(text)); }

void abort_not_implemented(const std::string &note) {
    abort_with(note.empty() ? std::string("not yet implemented") : "not yet implemented: " + note);
}

void abort_error_value(const std::string &error_text) {
    abort_with(error_value_abort_text(error_text));
}

void abort_error_described(const std::string &description) {
    abort_with(error_description_abort_text(description));
}

void abort_missing_value() { abort_with(kMissingValueAbortText); }

void abort_index(std::size_t index, std::size_t length) {
    abort_with(index_abort_text(index, length));
}

}  // namespace tarnix
