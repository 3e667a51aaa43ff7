/*
 * Derives definition trees by a class. derive visits the resolved node, maps references and atoms
 * to Star or Empty, refuses Star and Formula nodes with error values, and hands constructors to
 * constructor_derive, which dispatches by kind; Indirect nodes recurse on their target.
 */
#include "gf/derive.h"

#include "spec/tree_builders.h"

namespace tarnix {

Result<SpecNode> constructor_derive(const Constructor &constructor, const ClassSymbol &by) {
    switch (constructor.kind) {
    case ConstructorKind::Union: return union_derive(constructor, by);
    case ConstructorKind::Product: return product_derive(constructor, by);
    case ConstructorKind::Difference: return difference_derive(constructor, by);
    case ConstructorKind::Operator: return operator_derive(constructor, by);
    }
    // Reached only for a kind value outside the four cases.
    abort_with("unknown constructor kind");
}

Result<SpecNode> derive(const SpecNode &node, const ClassSymbol &by) {
    struct Deriver {
        const ClassSymbol &by;
        Result<SpecNode> operator()(const ClassRefNode &n) const {
            // Matched by key; the Star node keeps the reference's class symbol, and any other
            // class is a constant with derivative Empty.
            if (n.class_symbol.key == by.key) return detail::star_node(n.class_symbol);
            return detail::empty_node();
        }
        Result<SpecNode> operator()(const AtomNode &) const { return detail::empty_node(); }
        Result<SpecNode> operator()(const EmptyNode &) const { return detail::empty_node(); }
        // A derived tree holds Star nodes, so deriving it again returns this error.
        Result<SpecNode> operator()(const StarNode &) const { return Error{"Cannot derive star operator"}; }
        Result<SpecNode> operator()(const FormulaNode &) const { return Error{"Cannot derive a formula"}; }
        Result<SpecNode> operator()(const Constructor &c) const { return constructor_derive(c, by); }
        Result<SpecNode> operator()(const IndirectNode &n) const { return derive(n.target->resolved(), by); }
    };
    return std::visit(Deriver{by}, node.resolved().value());
}

Result<SpecNode> derive(const SpecNode &node, const Class &by) { return derive(node, by.symbol); }

}  // namespace tarnix
