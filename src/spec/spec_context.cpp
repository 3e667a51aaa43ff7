/*
 * Builds and queries one specification. The add operations append variables, atoms, class symbols
 * and definitions, each under a unique string key that an index map ties to its position in a
 * vector, and abort on a repeated key. The variable list that atoms share is a cache, made on
 * first read and dropped whenever a variable is added. reachable_classes and class_graph walk
 * definitions for their ClassRef nodes, to list and connect the classes that a system needs.
 */
#include "spec/spec_context.h"

#include <algorithm>
#include <unordered_set>

#include "support/failure.h"

namespace tarnix {

void SpecContext::add_variable(Variable variable) {
    if (variable_index_.count(variable.key))
        abort_error_value("Variable with key " + variable.key + " already exists");
    variable_index_.emplace(variable.key, variables_.size());
    variables_.push_back(std::move(variable));
    // Drops the cached list so the next shared_variables() call rebuilds it with this variable in
    // it.
    shared_variables_.reset();
}

std::optional<std::size_t> SpecContext::labelled_position() const {
    // No labelled variable, or one whose key names no added variable, gives nothing.
    if (!labelled_) return std::nullopt;
    auto found = variable_index_.find(labelled_->key);
    if (found == variable_index_.end()) return std::nullopt;
    return found->second;
}

void SpecContext::add_atom(std::string key, Size size) {
    if (atom_index_.count(key)) abort_error_value("Atom with key " + key + " already exists");
    atom_index_.emplace(key, atoms_.size());
    // The atom takes the shared list as it stands now, made from the variables added so far.
    atoms_.push_back(Atom{std::move(key), std::move(size), shared_variables()});
}

void SpecContext::add_class_symbol(ClassSymbol symbol) {
    if (class_index_.count(symbol.key)) abort_error_value("Class with key " + symbol.key + " already exists");
    shared_variables();  // made here, while the context is still being built by one thread
    class_index_.emplace(symbol.key, class_symbols_.size());
    class_symbols_.push_back(std::move(symbol));
}

void SpecContext::add_class(const ClassSymbol &symbol, SpecNode definition) {
    if (classes_.count(symbol))
        abort_error_value("Class with symbol " + symbol.display() + " already exists");
    classes_.emplace(symbol, Class{symbol, std::move(definition)});
    // Only the first class added sets primary_; later calls leave it as it is.
    if (!primary_) {
        if (!classes_.count(symbol)) abort_with("assertion failed: the primary class must be defined");
        primary_ = symbol;
    }
}

const VariableList &SpecContext::shared_variables() const {
    // Filled on the first read after construction or after add_variable dropped it; the field is
    // mutable so this const query can fill it.
    if (!shared_variables_) shared_variables_.emplace(variables_);
    return *shared_variables_;
}

const Class *SpecContext::get_class(const ClassSymbol &symbol) const {
    auto found = classes_.find(symbol);
    return found == classes_.end() ? nullptr : &found->second;
}

const Class &SpecContext::require_class(const ClassSymbol &symbol) const {
    const Class *found = get_class(symbol);
    if (!found) abort_missing_value();
    return *found;
}

const Class &SpecContext::primary_class() const {
    if (primary_) return require_class(*primary_);
    // Without a primary class, the first class symbol is used; with no class symbols at all, this
    // aborts with an index error for position 0 of 0.
    if (class_symbols_.empty()) abort_index(0, 0);
    return require_class(class_symbols_.front());
}

std::vector<ClassSymbol> SpecContext::reachable_classes(const ClassSymbol &start) const {
    std::vector<ClassSymbol> work{start};
    std::vector<ClassSymbol> result;
    std::unordered_set<ClassSymbol> seen;
    while (!work.empty()) {
        ClassSymbol symbol = std::move(work.back());
        work.pop_back();
        // A class is pushed once for each reference to it, so the check when popping keeps it once
        // in the result, and a recursive reference to a class already seen stops here.
        if (seen.count(symbol)) continue;
        // A reference to a symbol with no definition aborts here.
        const Class &cls = require_class(symbol);
        seen.insert(symbol);
        result.push_back(symbol);
        walk_nodes(cls.definition, [&](const SpecNode &node) {
            if (auto ref = node.get_if<ClassRefNode>()) work.push_back(ref->class_symbol);
        });
    }
    return result;
}

const Atom *SpecContext::find_atom(const std::string &key) const {
    auto found = atom_index_.find(key);
    return found == atom_index_.end() ? nullptr : &atoms_[found->second];
}

const ClassSymbol *SpecContext::find_class_symbol(const std::string &key) const {
    auto found = class_index_.find(key);
    return found == class_index_.end() ? nullptr : &class_symbols_[found->second];
}

const Variable *SpecContext::find_variable(const std::string &key) const {
    auto found = variable_index_.find(key);
    return found == variable_index_.end() ? nullptr : &variables_[found->second];
}

ClassGraph class_graph(const SpecContext &context, const std::vector<ClassSymbol> &classes) {
    ClassGraph graph;
    for (const auto &symbol : classes) {
        graph.position.emplace(symbol, graph.definitions.size());
        graph.definitions.push_back(&context.require_class(symbol).definition);
    }
    graph.references.resize(classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        auto &edges = graph.references[i];
        walk_nodes(*graph.definitions[i], [&](const SpecNode &node) {
            if (auto ref = node.get_if<ClassRefNode>())
                if (auto found = graph.position.find(ref->class_symbol); found != graph.position.end())
                    edges.push_back(found->second);
        });
        // References to classes outside the list were skipped above; sorting and removing
        // duplicates leaves each referred class once, ascending: a definition naming position 3
        // twice and position 1 once gets edges {1, 3}.
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    }
    graph.components = strongly_connected_components(graph.references);
    return graph;
}

}  // namespace tarnix
