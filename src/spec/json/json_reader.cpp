// parse_json: JSON text to an ordered document.
//
// nlohmann's own DOM builder does not suit the ordered document: it looks every object key up
// linearly (quadratic for objects with many keys), and it grows an object's vector of members
// while reading it, and that vector copies its values when it reallocates (its keys are const),
// recursively, which for a deeply nested value overflows the stack. This reader drives nlohmann's
// iterative SAX parser with a builder that gathers the members of each open object with a hash
// index of their keys and hands them to the object, moved, when it closes. A repeated key keeps its
// first position and takes its last value. Nothing here recurses, so arbitrarily deep documents are
// read without growing the call stack (nlohmann destroys values iteratively too).
//
// Whoever holds a document must never copy it, or grow one of its objects: both recurse.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spec/json/json_spec_builder.h"

namespace tarnix {
namespace {

class OrderedDocumentBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    // Only numbers written with a minus sign arrive here. "-0" is the integer zero, which is
    // non-negative and therefore kept as an unsigned integer like every other one.
    bool number_integer(number_integer_t value) {
        if (value == 0) return add(Json(number_unsigned_t{0}));
        return add(Json(value));
    }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t &) { return add(Json(value)); }
    bool string(string_t &value) { return add(Json(std::move(value))); }
    bool binary(binary_t &value) { return add(Json(std::move(value))); }

    bool start_object(std::size_t) {
        open_.push_back(Frame{place(Json(Json::value_t::object)), {}, {}});
        return true;
    }
    bool key(string_t &key) {
        Frame &frame = open_.back();
        auto [position, inserted] = frame.key_positions.try_emplace(key, frame.members.size());
        if (inserted) frame.members.emplace_back(std::move(key), nullptr);
        pending_member_ = &frame.members[position->second].second;
        return true;
    }
    bool end_object() {
        Frame &frame = open_.back();
        auto &object = frame.value->get_ref<Json::object_t &>();
        // Reserved in full, so the ordered map never reallocates: it would copy its values
        // (its keys are const), recursively.
        object.reserve(frame.members.size());
        for (auto &[key, value] : frame.members) object.emplace_back(std::move(key), std::move(value));
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(Frame{place(Json(Json::value_t::array)), {}, {}});
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string &last_token,
                     const nlohmann::detail::exception &error) {
        error_position_ = position;
        error_last_token_ = last_token;
        error_message_ = error.what();
        return false;
    }

    Json take_document() { return std::move(document_); }
    std::size_t error_position() const { return error_position_; }
    const std::string &error_last_token() const { return error_last_token_; }
    const std::string &error_message() const { return error_message_; }

private:
    // An open array or object. The members of an object are gathered with mutable keys, which
    // move cheaply when the list grows, and handed to the object when it closes.
    struct Frame {
        Json *value;
        std::vector<std::pair<std::string, Json>> members;
        std::unordered_map<std::string, std::size_t> key_positions;
    };
    // Growing the stack of open containers must move frames, never copy the values in them.
    static_assert(std::is_nothrow_move_constructible_v<Frame>);
    static_assert(std::is_nothrow_move_constructible_v<std::pair<std::string, Json>>);

    bool add(Json value) {
        place(std::move(value));
        return true;
    }

    // Puts a value where the document expects the next one and returns its address. Addresses of
    // open containers stay valid: a container only grows while none of its children is open.
    Json *place(Json value) {
        if (open_.empty()) {
            document_ = std::move(value);
            return &document_;
        }
        Json *parent = open_.back().value;
        if (parent->is_array()) {
            auto &elements = parent->get_ref<Json::array_t &>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *pending_member_ = std::move(value);
        return pending_member_;
    }

    Json document_;
    std::vector<Frame> open_;
    Json *pending_member_ = nullptr;
    std::size_t error_position_ = 0;
    std::string error_last_token_;
    std::string error_message_;
};

// nlohmann's texts start "[json.exception.<kind>.<id>] " and, for syntax errors, "parse error at
// line L, column C: " (its own position, counted differently); keep what follows.
std::string problem_from_message(const std::string &message) {
    std::string problem = message;
    if (!problem.empty() && problem.front() == '[') {
        auto end = problem.find("] ");
        if (end != std::string::npos) problem.erase(0, end + 2);
    }
    const std::string parse_error_prefix = "parse error";
    if (problem.compare(0, parse_error_prefix.size(), parse_error_prefix) == 0) {
        auto colon = problem.find(": ");
        if (colon != std::string::npos) problem.erase(0, colon + 2);
    }
    return problem;
}

bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The token that the reader stopped in can be as long as the input (an unterminated string):
// keep its last characters, which are the ones next to the fault.
std::string shorten_token(const std::string &token) {
    constexpr std::size_t kKept = 40;
    if (token.size() <= kKept) return token;
    std::size_t start = token.size() - kKept;
    while (start < token.size() && is_continuation_byte(static_cast<unsigned char>(token[start]))) ++start;
    return "..." + token.substr(start);
}

// Error texts travel to Python as str, so they must be valid UTF-8 even when the reader stopped
// in the middle of a multi-byte character: every byte that does not belong to a well-formed
// sequence becomes U+FFFD.
std::string valid_utf8(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool well_formed = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; well_formed && k < length; ++k)
            well_formed = is_continuation_byte(static_cast<unsigned char>(text[i + k]));
        if (well_formed && length > 1) {
            // Reject overlong forms, surrogates and values past U+10FFFF.
            auto c1 = static_cast<unsigned char>(text[i + 1]);
            if (length == 2) well_formed = c >= 0xC2;
            if (length == 3) well_formed = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
            if (length == 4) well_formed = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (well_formed) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Line and column (both from 1) of the character at byte index `index` of text; an index at the
// end of the text means the place just after its last character. Columns count characters, not
// bytes.
std::pair<std::size_t, std::size_t> line_and_column(const std::string &text, std::size_t index) {
    if (index > text.size()) index = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t column = 1;
    for (std::size_t i = line_start; i < index; ++i)
        if (!is_continuation_byte(static_cast<unsigned char>(text[i]))) ++column;
    return {line, column};
}

std::string located(const std::string &problem, const std::string &text, std::size_t index) {
    auto [line, column] = line_and_column(text, index);
    return valid_utf8(problem) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

Result<Json> parse_json(const std::string &text) {
    // nlohmann skips a leading byte order mark, which is not part of JSON text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return Error{located("unexpected byte order mark", text, 0)};

    OrderedDocumentBuilder builder;
    bool parsed = Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/false);
    // A NUL byte is invalid anywhere in JSON text, but outside strings nlohmann takes it for the
    // end of the input: it would accept "{} <NUL> anything". Such a NUL is the first fault, unless
    // the reader stopped at an earlier one.
    std::size_t stopped_at = parsed ? text.size() : builder.error_position() - (builder.error_position() > 0);
    if (auto nul = text.find('\0'); nul != std::string::npos && nul <= stopped_at) {
        bool at_nul = parsed || builder.error_message().find("end of input") != std::string::npos;
        if (at_nul) return Error{located("syntax error - unexpected NUL character", text, nul)};
    }
    if (parsed) return builder.take_document();

    std::string problem = problem_from_message(builder.error_message());
    const std::string &token = builder.error_last_token();
    if (std::string shortened = shorten_token(token); shortened.size() < token.size()) {
        std::string quoted = "'" + token + "'";
        if (auto at = problem.find(quoted); at != std::string::npos)
            problem.replace(at, quoted.size(), "'" + shortened + "'");
    }
    // The reader reports the count of bytes read, the offending one included.
    return Error{located(problem, text, stopped_at)};
}

}  // namespace tarnix
