// Docstrings that begin with their text signature, built at compile time from the entry point's
// parameter table.
//
// The interpreter reads "name(parameters)\n--\n\n" at the start of a docstring as the text
// signature (__text_signature__ "(parameters)") and keeps the rest as __doc__; a method's
// signature starts with "$self". The names come from the Parameters table that the argument
// matcher reads, so the signature cannot drift from the arguments the entry point accepts.
// Python-free, so the built texts are unit-tested without an interpreter.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "binding/parameters.h"

namespace tarnix::binding {

// A string literal as a template argument: docstring<kTable, Receiver::method, "text">.
template <std::size_t Size>
struct FixedText {
    char characters[Size]{};
    consteval FixedText(const char (&text)[Size]) { std::copy_n(text, Size, characters); }
    constexpr std::string_view view() const { return {characters, Size - 1}; }
};

// Whether the entry point is a module function or a method, which receives the object first.
enum class Receiver { function, method };

namespace detail {

// Appends piece at out + length unless out is null, and returns the new length: one pass with
// null measures the docstring, a second one writes it.
constexpr std::size_t append_text(char *out, std::size_t length, std::string_view piece) {
    if (out) std::copy(piece.begin(), piece.end(), out + length);
    return length + piece.size();
}

template <std::size_t N>
constexpr std::size_t write_docstring(char *out, const Parameters<N> &table, Receiver receiver,
                                      std::string_view text) {
    std::size_t length = append_text(out, 0, registered_name(table.display_name));
    length = append_text(out, length, "(");
    std::string_view separator;
    if (receiver == Receiver::method) {
        length = append_text(out, length, "$self");
        separator = ", ";
    }
    for (std::size_t i = 0; i < N; ++i) {
        length = append_text(out, length, separator);
        length = append_text(out, length, table.names[i]);
        if (i >= table.required) length = append_text(out, length, "=None");
        separator = ", ";
    }
    length = append_text(out, length, ")\n--\n\n");
    return append_text(out, length, text);
}

// The docstring with its terminating NUL.
template <const auto &Table, Receiver ReceiverKind, FixedText Text>
consteval auto docstring_characters() {
    std::array<char, write_docstring(nullptr, Table, ReceiverKind, Text.view()) + 1> characters{};
    write_docstring(characters.data(), Table, ReceiverKind, Text.view());
    return characters;
}

template <const auto &Table, Receiver ReceiverKind, FixedText Text>
inline constexpr auto kDocstringCharacters = docstring_characters<Table, ReceiverKind, Text>();

}  // namespace detail

// "name(a, b)\n--\n\nText" for a function with parameters a and b; "name($self, a, b)\n--\n\nText"
// for a method. Text may be empty: the docstring is then the signature alone (__doc__ None).
template <const auto &Table, Receiver ReceiverKind, FixedText Text = "">
inline constexpr const char *docstring = detail::kDocstringCharacters<Table, ReceiverKind, Text>.data();

}  // namespace tarnix::binding
