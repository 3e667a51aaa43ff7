// Variables and class symbols: a specification key paired with the symbol made from it.
#pragma once

#include <functional>
#include <string>

#include "symbol/symbol_table.h"

namespace tarnix {

// A formal variable of the generating functions. Equal when key and symbol are equal.
struct Variable {
    std::string key;
    Symbol symbol;

    friend bool operator==(const Variable &, const Variable &) = default;
    // Displayed as its key.
    const std::string &display() const { return key; }
};

// The identity of a class. Equal when key and symbol are equal.
struct ClassSymbol {
    std::string key;
    Symbol symbol;

    friend bool operator==(const ClassSymbol &, const ClassSymbol &) = default;
    const std::string &display() const { return key; }
};

Variable make_variable(std::string key);
ClassSymbol make_class_symbol(std::string key);

}  // namespace tarnix

template <>
struct std::hash<tarnix::Variable> {
    std::size_t operator()(const tarnix::Variable &v) const noexcept {
        return std::hash<std::string>{}(v.key) * 31 + std::hash<tarnix::Symbol>{}(v.symbol);
    }
};

template <>
struct std::hash<tarnix::ClassSymbol> {
    std::size_t operator()(const tarnix::ClassSymbol &c) const noexcept {
        return std::hash<std::string>{}(c.key) * 31 + std::hash<tarnix::Symbol>{}(c.symbol);
    }
};
