// The parameter table of an entry point: its display name and the names of its parameters,
// declared once. The argument matcher (argument_parser.h) reads it for its messages and the
// docstrings (docstring.h) for their text signatures. Python-free, so the docstrings built from
// it are unit-tested without an interpreter.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tarnix::binding {

// display_name is the function's name ("create_py_sampler") or, for a method, the class and the
// method's name ("RustContext.py_enumerate"). The first `required` parameters must be given; the
// others may be left out (their default is None).
template <std::size_t N>
struct Parameters {
    const char *display_name;
    std::array<const char *, N> names;
    std::size_t required = N;
};

// The name the interpreter registers: the display name without its class. A suffix of the
// display name, so its data() is a NUL-terminated C string.
constexpr std::string_view registered_name(std::string_view display_name) {
    // rfind gives npos without a class, and npos + 1 wraps to 0: the whole name.
    return display_name.substr(display_name.rfind('.') + 1);
}

}  // namespace tarnix::binding
