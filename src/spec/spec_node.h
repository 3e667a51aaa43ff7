// Definition trees: atoms and class references at the leaves, constructors inside.
//
// A node owns its children; copying a node copies the whole tree. Nodes refer to other classes
// only through class symbols, resolved through the context, so definitions may be recursive.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "math/expr.h"
#include "math/operator.h"
#include "spec/size.h"
#include "support/box.h"
#include "support/failure.h"
#include "symbol/symbol.h"

namespace tarnix {

enum class ConstraintKind : std::uint8_t { None = 0, Lower = 1, Upper = 2, Range = 3, Exact = 4 };

// How many components a one-child constructor takes. Counts are unsigned 16-bit.
struct Constraint {
    ConstraintKind kind = ConstraintKind::None;
    std::uint16_t lower = 0;  // Lower(k), Range(lower, _), Exact(k)
    std::uint16_t upper = 0;  // Upper(k), Range(_, upper), Exact(k)

    static Constraint none() { return {}; }
    static Constraint at_least(std::uint16_t k) { return {ConstraintKind::Lower, k, 0}; }
    static Constraint at_most(std::uint16_t k) { return {ConstraintKind::Upper, 0, k}; }
    static Constraint range(std::uint16_t l, std::uint16_t u) { return {ConstraintKind::Range, l, u}; }
    static Constraint exact(std::uint16_t k) { return {ConstraintKind::Exact, k, k}; }

    friend bool operator==(const Constraint &, const Constraint &) = default;
};

std::string to_string(const Constraint &constraint);

// The kinds of constructors: the structural ones, and the one-child operators (sequences,
// multisets, cycles, ...: math/operator.h), which differ only by their description. What each
// JSON type is: spec/constructor_table.h.
enum class ConstructorKind : std::uint8_t {
    Union = 0,
    Product = 1,
    Difference = 2,
    Operator = 3,
};

class SpecNode;

// Union and Product hold one or more children (a Union may hold none when it comes from an
// empty JSON array), Difference exactly two (first minus second), an operator exactly one. Only
// an operator carries a constraint other than None.
struct Constructor {
    ConstructorKind kind;
    std::vector<SpecNode> children;
    Constraint constraint;
    const Operator *op = nullptr;  // Operator: its description
    // Operator in a labelled document: it reads only the identity's term of its cycle index (the
    // components carry distinct labels, so no other arrangement fixes an object): sets a_1^k/k!,
    // cycles a_1^k/k, sequences a_1^k (math/operator.h, identity_share).
    bool labelled = false;

    // The single child of an operator.
    const SpecNode &child() const { return children.front(); }
    bool is_operator() const { return kind == ConstructorKind::Operator; }
};

// The name of a constructor in messages: "Multiset".
const char *constructor_name(const Constructor &constructor);

struct AtomNode {
    Atom atom;
};

struct ClassRefNode {
    ClassSymbol class_symbol;
    VariableList variables;  // the context's variables
};

struct IndirectNode {
    Box<SpecNode> target;
};

struct EmptyNode {};

// The class with respect to which a derivative was taken.
struct StarNode {
    ClassSymbol class_symbol;
};

// A part of a derivative given by its expression (the derivative of an operator written out).
struct FormulaNode {
    Expr expression;
};

class SpecNode {
public:
    using Value = std::variant<AtomNode, ClassRefNode, Constructor, IndirectNode, EmptyNode, StarNode, FormulaNode>;

    SpecNode(Value value) : value_(std::move(value)) {}
    SpecNode(AtomNode node) : value_(std::move(node)) {}
    SpecNode(ClassRefNode node) : value_(std::move(node)) {}
    SpecNode(Constructor node) : value_(std::move(node)) {}
    SpecNode(IndirectNode node) : value_(std::move(node)) {}
    SpecNode(EmptyNode node) : value_(node) {}
    SpecNode(StarNode node) : value_(std::move(node)) {}
    SpecNode(FormulaNode node) : value_(std::move(node)) {}

    const Value &value() const { return value_; }
    Value &value() { return value_; }

    // This node, or the node that its chain of Indirect links leads to.
    const SpecNode &resolved() const;

    template <class T>
    const T *get_if() const { return std::get_if<T>(&value_); }

private:
    Value value_;
};

// Creates a constructor from a type name (any letter case), a constraint and the children, for a
// labelled document or an unlabelled one (a type of the other kind of document is refused,
// saying what to write instead). Returns the validation message on failure; the children are
// consumed either way.
Result<Constructor> build_constructor(const std::string &type, Constraint constraint,
                                      std::vector<SpecNode> children, bool labelled = false);

// Readable text of a tree, for messages and test failures.
std::string to_string(const SpecNode &node);

}  // namespace tarnix
