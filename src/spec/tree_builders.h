// Small makers of definition-tree nodes for the operations that build new trees (derivatives),
// and guarded access to a constructor's children.
#pragma once

#include <utility>
#include <vector>

#include "spec/spec_node.h"
#include "support/failure.h"

namespace tarnix::detail {

// The child of a one-child constructor; a constructor built by hand without children aborts
// with the index abort instead of reading past its list.
inline const SpecNode &single_child(const Constructor &constructor) {
    if (constructor.children.empty()) abort_index(0, 0);
    return constructor.children.front();
}

// The i-th child, with the same guard.
inline const SpecNode &child_at(const Constructor &constructor, std::size_t i) {
    if (i >= constructor.children.size()) abort_index(i, constructor.children.size());
    return constructor.children[i];
}

inline SpecNode empty_node() { return SpecNode(EmptyNode{}); }

inline SpecNode star_node(const ClassSymbol &symbol) { return SpecNode(StarNode{symbol}); }

inline SpecNode union_node(std::vector<SpecNode> children) {
    return SpecNode(Constructor{ConstructorKind::Union, std::move(children), Constraint::none()});
}

inline SpecNode product_node(std::vector<SpecNode> children) {
    return SpecNode(Constructor{ConstructorKind::Product, std::move(children), Constraint::none()});
}

inline SpecNode difference_node(SpecNode first, SpecNode second) {
    std::vector<SpecNode> children;
    children.push_back(std::move(first));
    children.push_back(std::move(second));
    return SpecNode(Constructor{ConstructorKind::Difference, std::move(children), Constraint::none()});
}

// An operator over a deep copy of child, read labelled or not.
inline SpecNode operator_node(const Operator &op, const SpecNode &child, Constraint constraint, bool labelled = false) {
    std::vector<SpecNode> children;
    children.push_back(child);
    return SpecNode(Constructor{ConstructorKind::Operator, std::move(children), constraint, &op, labelled});
}

inline SpecNode sequence_node(const SpecNode &child, Constraint constraint, bool labelled = false) {
    return operator_node(sequence_operator(), child, constraint, labelled);
}

}  // namespace tarnix::detail
