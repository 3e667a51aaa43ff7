// One complete specification: variables, atoms, classes and the primary class.
//
// Filled once by the JSON builder through the add operations, then read-only except for the
// cache of class size bounds, which the size-bound calculation fills on first use.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spec/size.h"
#include "spec/spec_node.h"
#include "support/once_cell.h"
#include "support/strongly_connected.h"
#include "symbol/symbol.h"

namespace tarnix {

struct Class {
    ClassSymbol symbol;
    SpecNode definition;
};

using BoundsPair = std::pair<SizeBound, SizeBound>;  // (lower, upper)
using ClassBoundsMap = std::unordered_map<ClassSymbol, BoundsPair>;

class SpecContext {
public:
    SpecContext() = default;

    // Building. Repeated keys abort with the error-value abort quoting
    // "Variable with key <k> already exists" (likewise Atom, Class).
    void add_variable(Variable variable);
    void add_atom(std::string key, Size size);
    void add_class_symbol(ClassSymbol symbol);
    // Inserts the definition; the first class added becomes the primary class.
    void add_class(const ClassSymbol &symbol, SpecNode definition);

    // Queries.
    const Class *get_class(const ClassSymbol &symbol) const;
    // The class, or the missing-value abort.
    const Class &require_class(const ClassSymbol &symbol) const;
    // The primary class (or the first class symbol's class); aborts on a context without classes.
    const Class &primary_class() const;
    const std::optional<ClassSymbol> &primary() const { return primary_; }

    // The classes reachable from start, depth first, each reference of a definition taken in
    // order, every class once. Star nodes are not followed.
    std::vector<ClassSymbol> reachable_classes(const ClassSymbol &start) const;

    const std::vector<Variable> &variables() const { return variables_; }
    // The variables as one list that atoms and class references share (made by the building
    // operations, so reading it from a built context changes nothing).
    const VariableList &shared_variables() const;
    const std::vector<Atom> &atoms() const { return atoms_; }
    const std::vector<ClassSymbol> &class_symbols() const { return class_symbols_; }

    const Atom *find_atom(const std::string &key) const;
    const ClassSymbol *find_class_symbol(const std::string &key) const;
    const Variable *find_variable(const std::string &key) const;

    // A labelled document names the variable whose atoms carry labels (exponential in it,
    // ordinary in every other variable): its operators read only the identity's term of their
    // cycle index (math/operator.h). Absent: the document is unlabelled.
    void set_labelled(Variable variable) { labelled_ = std::move(variable); }
    const std::optional<Variable> &labelled() const { return labelled_; }
    // The labelled variable's position in variables(), if any.
    std::optional<std::size_t> labelled_position() const;

    // The cache of class size bounds (filled by the size-bound calculation).
    const OnceCell<ClassBoundsMap> &class_bounds_cache() const { return class_bounds_cache_; }

private:
    std::vector<Atom> atoms_;
    std::vector<Variable> variables_;
    mutable std::optional<VariableList> shared_variables_;  // made on first use after a change
    std::vector<ClassSymbol> class_symbols_;
    std::optional<ClassSymbol> primary_;
    std::unordered_map<ClassSymbol, Class> classes_;
    std::unordered_map<std::string, std::size_t> class_index_;
    std::unordered_map<std::string, std::size_t> atom_index_;
    std::unordered_map<std::string, std::size_t> variable_index_;
    std::optional<Variable> labelled_;
    OnceCell<ClassBoundsMap> class_bounds_cache_;
};

// Visits every node of a tree in pre-order, children of a constructor from last to first
// (an explicit stack: the last child pushed is popped first). Indirect nodes are reported and
// then replaced by their target.
template <class Visit>
void walk_nodes(const SpecNode &root, Visit visit) {
    std::vector<const SpecNode *> stack{&root};
    while (!stack.empty()) {
        const SpecNode *node = stack.back();
        stack.pop_back();
        visit(*node);
        if (auto constructor = node->get_if<Constructor>()) {
            for (const auto &child : constructor->children) stack.push_back(&child);
        } else if (auto indirect = node->get_if<IndirectNode>()) {
            stack.push_back(&*indirect->target);
        }
    }
}

// A list of classes of a context taken as one system, for solving it component by component
// (support/strongly_connected.h): their definitions and positions in the list, for each the
// positions of the classes it refers to (ClassRef nodes; each once, ascending; classes outside the
// list left out), and the strongly connected components of those references.
struct ClassGraph {
    std::vector<const SpecNode *> definitions;
    std::unordered_map<ClassSymbol, std::size_t> position;
    std::vector<std::vector<std::size_t>> references;
    StronglyConnectedComponents components;
};

// The graph of the listed classes (each must be defined: the missing-value abort otherwise).
ClassGraph class_graph(const SpecContext &context, const std::vector<ClassSymbol> &classes);

}  // namespace tarnix
