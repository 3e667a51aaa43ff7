// Variables and class symbols: a specification key paired with the symbol made from it.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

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

// An immutable list of variables that copies share. Every atom and class reference of a context
// carries the context's variable list; sharing it keeps a specification with many variables
// linear in size instead of quadratic. Compares by contents.
class VariableList {
public:
    VariableList() : list_(empty_list()) {}
    VariableList(std::vector<Variable> variables)
        : list_(std::make_shared<const std::vector<Variable>>(std::move(variables))) {}
    VariableList(std::initializer_list<Variable> variables) : VariableList(std::vector<Variable>(variables)) {}

    const std::vector<Variable> &get() const { return *list_; }
    operator const std::vector<Variable> &() const { return *list_; }
    std::size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const Variable &operator[](std::size_t i) const { return (*list_)[i]; }
    auto begin() const { return list_->begin(); }
    auto end() const { return list_->end(); }

    friend bool operator==(const VariableList &a, const VariableList &b) {
        return a.list_ == b.list_ || *a.list_ == *b.list_;
    }

private:
    // Never destroyed (work abandoned on a worker thread may use it while the process exits).
    static const std::shared_ptr<const std::vector<Variable>> &empty_list() {
        static const auto *empty = new std::shared_ptr<const std::vector<Variable>>(
            std::make_shared<const std::vector<Variable>>());
        return *empty;
    }
    std::shared_ptr<const std::vector<Variable>> list_;
};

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
