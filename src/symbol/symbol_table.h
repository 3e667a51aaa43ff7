// The process-wide symbol table: the one piece of global mutable state of the module.
//
// A symbol is an interned name. The same full name always yields the same symbol, in every
// context of the process, so symbols compare and hash by their index alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnix {

class Symbol {
public:
    constexpr Symbol() = default;
    constexpr explicit Symbol(std::uint32_t index) : index_(index) {}
    constexpr std::uint32_t index() const { return index_; }
    friend constexpr bool operator==(Symbol a, Symbol b) { return a.index_ == b.index_; }
    friend constexpr auto operator<=>(Symbol a, Symbol b) { return a.index_ <=> b.index_; }

    // The full name, namespace included ("tarnix_rust::Tree").
    const std::string &full_name() const;
    // The name as printed in expressions: the full name without the module's own namespace.
    const std::string &printed_name() const;

private:
    std::uint32_t index_ = 0;
};

// The namespace of the symbols that the module makes from specification keys.
inline constexpr std::string_view kModuleNamespace = "tarnix_rust";

// Looks the full name up, or adds it. A name that the table refuses (empty, or with an empty
// part around a "::" separator) aborts with a message naming it.
Symbol intern_symbol(std::string_view full_name);

// The rule that turns a specification key into a symbol: a key with a "::" separator is a full
// name; a key naming a built-in symbol ("exp", "log", ...) is that built-in; any other key lives
// in the module's namespace.
Symbol symbol_for_key(std::string_view key);

}  // namespace tarnix

template <>
struct std::hash<tarnix::Symbol> {
    std::size_t operator()(tarnix::Symbol s) const noexcept {
        return std::hash<std::uint32_t>{}(s.index());
    }
};
