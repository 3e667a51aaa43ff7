#include "spec/spec_node.h"

#include <utility>

namespace tarnix {

std::string to_string(const Constraint &c) {
    switch (c.kind) {
    case ConstraintKind::None: return "NoConstraint";
    case ConstraintKind::Lower: return "Lower(" + std::to_string(c.lower) + ")";
    case ConstraintKind::Upper: return "Upper(" + std::to_string(c.upper) + ")";
    case ConstraintKind::Range:
        return "Range(" + std::to_string(c.lower) + ", " + std::to_string(c.upper) + ")";
    case ConstraintKind::Exact: return "Exact(" + std::to_string(c.lower) + ")";
    }
    return "?";
}

const char *constructor_name(ConstructorKind kind) {
    switch (kind) {
    case ConstructorKind::Union: return "Union";
    case ConstructorKind::Product: return "Product";
    case ConstructorKind::Sequence: return "Sequence";
    case ConstructorKind::Diagonal: return "Diagonal";
    case ConstructorKind::Cycle: return "Cycle";
    case ConstructorKind::Multiset: return "Multiset";
    case ConstructorKind::Difference: return "Difference";
    }
    return "?";
}

bool Constructor::has_one_child_kind() const {
    switch (kind) {
    case ConstructorKind::Sequence:
    case ConstructorKind::Diagonal:
    case ConstructorKind::Cycle:
    case ConstructorKind::Multiset: return true;
    default: return false;
    }
}

const SpecNode &SpecNode::resolved() const {
    const SpecNode *node = this;
    while (auto indirect = node->get_if<IndirectNode>()) node = &*indirect->target;
    return *node;
}

namespace {

// The constructor names are ASCII and no non-ASCII character lower-cases into one of their
// letters (the Kelvin sign, the only such character, becomes 'k'), so ASCII lower-casing
// recognises exactly the type names that full Unicode lower-casing would.
std::string ascii_lower(const std::string &text) {
    std::string lower = text;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

Result<Constructor> one_child(ConstructorKind kind, const char *name, Constraint constraint,
                              std::vector<SpecNode> children) {
    if (children.size() != 1)
        return Error{std::string(name) + " constructor must have exactly one child"};
    return Constructor{kind, std::move(children), constraint};
}

Result<Constructor> many_children(ConstructorKind kind, const char *name, const char *lower_name,
                                  Constraint constraint, std::vector<SpecNode> children) {
    if (children.empty()) return Error{std::string(name) + " constructor must have at least one child"};
    if (constraint.kind != ConstraintKind::None)
        return Error{std::string("Constraint is not supported for ") + lower_name};
    return Constructor{kind, std::move(children), Constraint::none()};
}

}  // namespace

Result<Constructor> build_constructor(const std::string &type, Constraint constraint,
                                      std::vector<SpecNode> children) {
    std::string name = ascii_lower(type);
    if (name == "union")
        return many_children(ConstructorKind::Union, "Union", "union", constraint, std::move(children));
    if (name == "product")
        return many_children(ConstructorKind::Product, "Product", "product", constraint,
                             std::move(children));
    if (name == "sequence")
        return one_child(ConstructorKind::Sequence, "Sequence", constraint, std::move(children));
    if (name == "diagonal")
        return one_child(ConstructorKind::Diagonal, "Diagonal", constraint, std::move(children));
    if (name == "cycle") return one_child(ConstructorKind::Cycle, "Cycle", constraint, std::move(children));
    if (name == "multiset")
        return one_child(ConstructorKind::Multiset, "Multiset", constraint, std::move(children));
    if (name == "difference") {
        if (children.size() != 2) return Error{"Difference constructor must have exactly two children"};
        return Constructor{ConstructorKind::Difference, std::move(children), Constraint::none()};
    }
    return Error{"Unknown constructor type " + type};
}

std::vector<const SpecNode *> children(const Constructor &constructor) {
    std::vector<const SpecNode *> list;
    list.reserve(constructor.children.size());
    for (const auto &child : constructor.children) list.push_back(&child);
    return list;
}

std::string to_string(const SpecNode &node) {
    struct Printer {
        std::string operator()(const AtomNode &n) const { return "Atom(" + n.atom.key + ")"; }
        std::string operator()(const ClassRefNode &n) const { return "ClassRef(" + n.class_symbol.key + ")"; }
        std::string operator()(const IndirectNode &n) const { return "Indirect(" + to_string(*n.target) + ")"; }
        std::string operator()(const EmptyNode &) const { return "Empty"; }
        std::string operator()(const StarNode &n) const { return "Star(" + n.class_symbol.key + ")"; }
        std::string operator()(const Constructor &c) const {
            std::string text = constructor_name(c.kind);
            text += "(";
            for (std::size_t i = 0; i < c.children.size(); ++i) {
                if (i) text += ", ";
                text += to_string(c.children[i]);
            }
            if (c.constraint.kind != ConstraintKind::None) text += "; " + to_string(c.constraint);
            return text + ")";
        }
    };
    return std::visit(Printer{}, node.value());
}

}  // namespace tarnix
