/*
 * Builds the generating-function expression of a definition tree. class_gf visits the resolved
 * node, hands leaves to their builders and constructors to constructor_gf, which dispatches by
 * kind; Indirect nodes recurse on their target's resolved tree.
 */
#include "gf/class_gf.h"

#include "gf/operator_gf.h"
#include "support/failure.h"

namespace tarnix {

Expr atom_gf(const Atom &atom) {
    std::vector<Expr> factors;
    for (std::size_t i = 0; i < atom.variables.size(); ++i) {
        // Every variable needs a size entry; sizes beyond the variable list are ignored.
        if (i >= atom.size.size()) abort_index(i, atom.size.size());
        // Zero sizes add no factor: sizes (1, 0) over (z, u) give z alone.
        if (atom.size[i] != 0) factors.push_back(pow(variable(atom.variables[i]), atom.size[i]));
    }
    return product(factors);
}

Expr class_ref_gf(const ClassRefNode &reference) {
    std::vector<Expr> arguments;
    arguments.reserve(reference.variables.size());
    for (const auto &v : reference.variables) arguments.push_back(variable(v));
    return call(reference.class_symbol.symbol, std::move(arguments));
}

Expr constructor_gf(const Constructor &constructor) {
    switch (constructor.kind) {
    case ConstructorKind::Union: return union_gf(constructor);
    case ConstructorKind::Product: return product_gf(constructor);
    case ConstructorKind::Difference: return difference_gf(constructor);
    case ConstructorKind::Operator: return operator_gf(constructor);
    }
    // Reached only for a kind value outside the four cases.
    abort_with("unknown constructor kind");
}

Expr operator_gf(const Constructor &constructor) { return detail::operator_gf(constructor); }

Expr class_gf(const SpecNode &node) {
    struct Builder {
        Expr operator()(const AtomNode &n) const { return atom_gf(n.atom); }
        Expr operator()(const ClassRefNode &n) const { return class_ref_gf(n); }
        Expr operator()(const Constructor &c) const { return constructor_gf(c); }
        Expr operator()(const IndirectNode &n) const { return class_gf(n.target->resolved()); }
        // Empty and Star are the constants 0 and 1, the leaves that derive produces.
        Expr operator()(const EmptyNode &) const { return number(0); }
        Expr operator()(const StarNode &) const { return number(1); }
        Expr operator()(const FormulaNode &n) const { return n.expression; }
    };
    return std::visit(Builder{}, node.resolved().value());
}

}  // namespace tarnix
