/*
 * Prints constraints and definition trees as text, follows Indirect links to the node they stand
 * for, and builds constructors from a JSON type name. build_constructor looks the lower-cased type
 * up in the constructor table. It then checks the kind of document, the number of children and the
 * constraint, in that order, and returns the first message that applies. The table row also
 * supplies the constructor's kind, its name and its operator description.
 */
#include "spec/spec_node.h"

#include "spec/constructor_table.h"

#include <utility>

namespace tarnix {

std::string to_string(const Constraint &c) {
    switch (c.kind) {
    case ConstraintKind::None: return "NoConstraint";
    case ConstraintKind::Lower: return "Lower(" + std::to_string(c.lower) + ")";
    case ConstraintKind::Upper: return "Upper(" + std::to_string(c.upper) + ")";
    case ConstraintKind::Range:
        return "Range(" + std::to_string(c.lower) + ", " + std::to_string(c.upper) + ")";
    // Only lower is printed, since Constraint::exact sets lower and upper to the same count.
    case ConstraintKind::Exact: return "Exact(" + std::to_string(c.lower) + ")";
    }
    // Reached only for a kind value outside the enumeration.
    return "?";
}

const char *constructor_name(const Constructor &constructor) { return constructor_row(constructor).name; }

const SpecNode &SpecNode::resolved() const {
    // Follows Indirect links until it meets a node of another kind; a node that is not Indirect is
    // returned as it is.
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

}  // namespace

// Child counts first, then the constraint: a union without children and with a constraint fails
// on its children.
Result<Constructor> build_constructor(const std::string &type, Constraint constraint,
                                      std::vector<SpecNode> children, bool labelled) {
    // Lower-casing first lets type names that differ only in ASCII letter case find the same row.
    const ConstructorRow *row = constructor_row_by_type(ascii_lower(type));
    if (!row) return Error{"Unknown constructor type " + type};
    const std::string name = row->name;
    // A row for one kind of document is refused in the other, and the message adds the row's text
    // on what to write instead.
    if (row->documents == Documents::Unlabelled && labelled)
        return Error{name + " is not a constructor of labelled documents: " + row->instead};
    if (row->documents == Documents::Labelled && !labelled)
        return Error{name + " is a constructor of labelled documents: " + row->instead};
    switch (row->arity) {
    case Arity::AtLeastOne:
        if (children.empty()) return Error{name + " constructor must have at least one child"};
        break;
    case Arity::One:
        if (children.size() != 1) return Error{name + " constructor must have exactly one child"};
        break;
    case Arity::Two:
        if (children.size() != 2) return Error{name + " constructor must have exactly two children"};
        break;
    }
    // A difference ignores a constraint; a union or product refuses one.
    if (!row->takes_constraint) {
        // Only rows of arity AtLeastOne refuse a constraint; any other row without constraints has
        // the given one replaced by None, so the built Constructor carries None.
        if (row->arity == Arity::AtLeastOne && constraint.kind != ConstraintKind::None)
            return Error{std::string("Constraint is not supported for ") + row->type};
        constraint = Constraint::none();
    }
    // The labelled flag is set only for rows with an operator description, so a union, product or
    // difference in a labelled document keeps it false.
    return Constructor{row->kind, std::move(children), constraint, row->op ? &row->op() : nullptr,
                       labelled && row->op != nullptr};
}

std::string to_string(const SpecNode &node) {
    // Constructors and Indirect nodes print their children through to_string, so the text spells
    // out the whole tree; a constraint follows "; " inside the constructor's parentheses, as in
    // <name>(Atom(a); Lower(2)).
    struct Printer {
        std::string operator()(const AtomNode &n) const { return "Atom(" + n.atom.key + ")"; }
        std::string operator()(const ClassRefNode &n) const { return "ClassRef(" + n.class_symbol.key + ")"; }
        std::string operator()(const IndirectNode &n) const { return "Indirect(" + to_string(*n.target) + ")"; }
        std::string operator()(const EmptyNode &) const { return "Empty"; }
        std::string operator()(const StarNode &n) const { return "Star(" + n.class_symbol.key + ")"; }
        std::string operator()(const FormulaNode &n) const { return "Formula(" + to_string(n.expression) + ")"; }
        std::string operator()(const Constructor &c) const {
            std::string text = constructor_name(c);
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
