/*
 * Pairs each key with the symbol that symbol_for_key derives from it, computed before the key is
 * moved.
 */
#include "symbol/symbol.h"

#include <utility>

namespace tarnix {

Variable make_variable(std::string key) {
    Symbol symbol = symbol_for_key(key);
    return Variable{std::move(key), symbol};
}

ClassSymbol make_class_symbol(std::string key) {
    Symbol symbol = symbol_for_key(key);
    return ClassSymbol{std::move(key), symbol};
}

}  // namespace tarnix
