// The failure channels of the core.
//
// Recoverable failures are error values: a Result<T> holds either a value or an error text, and
// callers that add context prefix the text ("Error building children: ..."). Values given by the
// caller that make a request impossible throw InvalidValues (ValueError in Python). Everything
// else is an abort: an Abort exception carrying the text that the binding layer turns into
// PanicException. The core never talks to Python; the binding layer's entry guard catches both.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <variant>

namespace tarnix {

// An abort of the running entry point. The text is shown to the Python caller unchanged.
class Abort : public std::exception {
public:
    explicit Abort(std::string text) : text_(std::move(text)) {}
    const char *what() const noexcept override { return text_.c_str(); }
    const std::string &text() const noexcept { return text_; }

private:
    std::string text_;
};

// A request that the values given by the caller make impossible (parameters outside the domain
// where the generating functions converge, a size window that no object meets). Not an abort:
// the binding layer reports it as ValueError with the text.
class InvalidValues : public std::exception {
public:
    explicit InvalidValues(std::string text) : text_(std::move(text)) {}
    const char *what() const noexcept override { return text_.c_str(); }
    const std::string &text() const noexcept { return text_; }

private:
    std::string text_;
};

[[noreturn]] void fail_invalid_values(std::string text);

[[noreturn]] void abort_with(std::string text);
// "not yet implemented: <note>" (or "not yet implemented" for an empty note).
[[noreturn]] void abort_not_implemented(const std::string &note = "");
// A step required an error value to be absent: the fixed text, then the error quoted.
[[noreturn]] void abort_error_value(const std::string &error_text);
// The same abort for an error that is not a text: the fixed text, then its description unquoted.
[[noreturn]] void abort_error_described(const std::string &description);
// A step required a value to be present.
[[noreturn]] void abort_missing_value();
// A position outside a list.
[[noreturn]] void abort_index(std::size_t index, std::size_t length);

// The fixed texts, for tests and for callers that compose them.
std::string error_value_abort_text(const std::string &error_text);
std::string error_description_abort_text(const std::string &description);
extern const char *const kMissingValueAbortText;
std::string index_abort_text(std::size_t index, std::size_t length);

// Quotes a text the way a string literal is written: double quotes, with backslash escapes
// for quotes, backslashes and control characters.
std::string quote_string_literal(const std::string &text);

struct Error {
    std::string text;
};

// Either a value or an error text.
template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Unchecked accessors: the caller has tested ok().
    T &value() & { return std::get<0>(state_); }
    const T &value() const & { return std::get<0>(state_); }
    T &&value() && { return std::get<0>(std::move(state_)); }
    const std::string &error() const { return std::get<1>(state_).text; }

    // The value, or the error-value abort.
    T value_or_abort() && {
        if (!ok()) abort_error_value(error());
        return std::get<0>(std::move(state_));
    }

    // A copy of the error with a prefix, for callers that add context.
    Error prefixed(const std::string &prefix) const { return Error{prefix + error()}; }

private:
    std::variant<T, Error> state_;
};

}  // namespace tarnix
