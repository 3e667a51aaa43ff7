/*
 * Turns UTF-8 names into the text the object writers print. next_code_point decodes one code point
 * at a time and turns each malformed byte into U+FFFD. json_string escapes each code point, and
 * readable_name uses json_string for anything that is not a plain identifier.
 */
#include "objects/written_names.h"

#include <cstdint>

namespace tarnix {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_escape(std::string &out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(unit >> shift) & 0xF];
}

// The code point that starts at `position` (advanced past it); U+FFFD for a byte that does not
// start a well-formed sequence, which is then skipped alone.
std::uint32_t next_code_point(std::string_view text, std::size_t &position) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(position);
    // The lead byte sets the length: 110xxxxx means two bytes, 1110xxxx three, 11110xxx four.
    // Continuation bytes and 0xF8 and above get 0 and become U+FFFD.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 1) {
        ++position;
        return lead;
    }
    constexpr std::uint32_t kReplacement = 0xFFFD;
    if (length == 0 || position + length > text.size()) {
        ++position;
        return kReplacement;
    }
    // 0x7F >> length keeps only the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
    // three, 0x07 for four.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(position + i) & 0xC0) != 0x80) {
            ++position;
            return kReplacement;
        }
        code = (code << 6) | (byte(position + i) & 0x3F);
    }
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes to
    // 0, which is below 0x80, so only C0 is skipped and 80 then gives a second U+FFFD.
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++position;
        return kReplacement;
    }
    position += length;
    return code;
}

bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        // A digit is accepted anywhere except as the first character.
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

}  // namespace

std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    std::size_t position = 0;
    while (position < utf8.size()) {
        const std::uint32_t code = next_code_point(utf8, position);
        switch (code) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (code >= 0x20 && code <= 0x7E) {
            out += static_cast<char>(code);
        } else if (code < 0x10000) {
            append_escape(out, code);
        } else {
            const std::uint32_t offset = code - 0x10000;
            append_escape(out, 0xD800 + (offset >> 10));
            append_escape(out, 0xDC00 + (offset & 0x3FF));
        }
    }
    return out + "\"";
}

std::string readable_name(std::string_view utf8) {
    return is_identifier(utf8) ? std::string(utf8) : json_string(utf8);
}

}  // namespace tarnix
