#include "objects/object_grammar.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "objects/written_names.h"
#include "spec/constraint_range.h"
#include "spec/constructor_table.h"
#include "support/failure.h"

namespace tarnix {

namespace {

WrittenName written_name(const std::string &key) { return {key, readable_name(key), json_string(key)}; }

}  // namespace

// What the nodes of definitions are read with: the context, and the classes' indexes by key.
struct ObjectGrammar::Sources {
    const SpecContext &context;
    std::unordered_map<std::string, std::uint32_t> classes;
};

ObjectGrammar::ObjectGrammar(const SpecContext &context) {
    const auto &symbols = context.class_symbols();
    if (symbols.empty() || !context.primary())
        fail_invalid_values("the specification has no classes to draw objects from");
    // The primary class first, then the others in the context's order.
    std::vector<const ClassSymbol *> order{&*context.primary()};
    for (const auto &symbol : symbols)
        if (!(symbol == *context.primary())) order.push_back(&symbol);
    Sources sources{context, {}};
    for (const ClassSymbol *symbol : order) {
        sources.classes.emplace(symbol->key, static_cast<std::uint32_t>(class_names_.size()));
        class_names_.push_back(written_name(symbol->key));
        GrammarNode node;
        node.kind = GrammarKind::Class;
        node.name = static_cast<std::uint32_t>(nodes_.size());
        node.child_count = 1;
        nodes_.push_back(node);
    }
    const auto labelled = context.labelled_position();
    labelled_ = labelled.has_value();
    for (const Atom &atom : context.atoms()) {
        atom_names_.push_back(written_name(atom.key));
        labelled_atoms_.push_back(labelled && *labelled < atom.size.size() && atom.size[*labelled] == 1);
    }

    for (std::uint32_t i = 0; i < order.size(); ++i) {
        const std::uint32_t definition = add(context.require_class(*order[i]).definition, sources);
        nodes_[i].first_child = static_cast<std::uint32_t>(children_.size());
        children_.push_back(definition);
    }
    // Writers keep a grammar node beside a part in 64 bits.
    if (nodes_.size() >= (std::size_t{1} << 31)) fail_invalid_values("the specification is too large to write objects of");
    find_classes_containing_themselves();
}

std::uint32_t ObjectGrammar::add(const SpecNode &definition, const Sources &sources) {
    const SpecContext &context = sources.context;
    const SpecNode &resolved = definition.resolved();
    if (const auto *atom = resolved.get_if<AtomNode>()) {
        const Atom *found = context.find_atom(atom->atom.key);
        if (!found) abort_with("an atom of a definition is missing from its context: " + atom->atom.key);
        GrammarNode node;
        node.kind = GrammarKind::Atom;
        node.name = static_cast<std::uint32_t>(found - context.atoms().data());
        nodes_.push_back(node);
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }
    if (const auto *reference = resolved.get_if<ClassRefNode>()) {
        auto found = sources.classes.find(reference->class_symbol.key);
        if (found == sources.classes.end())
            abort_with("a class of a definition is missing from its context: " + reference->class_symbol.key);
        return found->second;
    }
    if (const auto *constructor = resolved.get_if<Constructor>()) return add_constructor(*constructor, sources);
    // Empty and star nodes come from derivatives, never from a document.
    abort_with("a definition node that no document gives: " + to_string(resolved));
}

std::uint32_t ObjectGrammar::add_constructor(const Constructor &constructor, const Sources &sources) {
    GrammarNode node;
    node.op = constructor.op;
    node.type = constructor_row(constructor).type;
    switch (constructor.kind) {
    case ConstructorKind::Difference: node.kind = GrammarKind::Refused; break;
    case ConstructorKind::Union: node.kind = GrammarKind::Union; break;
    case ConstructorKind::Product: node.kind = GrammarKind::Product; break;
    case ConstructorKind::Operator: {
        // An exact count is the number of components as it stands (a trace holds no entry to
        // refuse); otherwise a cycle has one component at least.
        const bool exact = constructor.constraint.kind == ConstraintKind::Exact;
        const CountRange counts = exact ? count_range(constructor.constraint) : component_counts(constructor);
        node.kind = exact ? GrammarKind::Repeat : GrammarKind::Counted;
        node.lower = counts.low;
        if (counts.high) node.upper = *counts.high;
        if (constructor.op->rearranged()) has_unordered_ = true;
        break;
    }
    }
    std::vector<std::uint32_t> children;
    if (node.kind != GrammarKind::Refused) {
        children.reserve(constructor.children.size());
        for (const SpecNode &child : constructor.children) children.push_back(add(child, sources));
    }
    node.first_child = static_cast<std::uint32_t>(children_.size());
    node.child_count = static_cast<std::uint32_t>(children.size());
    children_.insert(children_.end(), children.begin(), children.end());
    nodes_.push_back(node);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

// A class contains itself without a choice when it lies on a cycle of the graph whose edges go
// from a class to the classes its definition reaches through products, classes and exact
// repetitions of at least one component (the nodes a walk passes without reading an entry): the
// strongly connected components of that graph (Tarjan's algorithm, with an explicit stack).
void ObjectGrammar::find_classes_containing_themselves() {
    const std::size_t classes = class_names_.size();
    std::vector<std::vector<std::uint32_t>> edges(classes);
    for (std::uint32_t c = 0; c < classes; ++c) {
        std::vector<std::uint32_t> pending{child(nodes_[c], 0)};
        while (!pending.empty()) {
            const std::uint32_t index = pending.back();
            pending.pop_back();
            const GrammarNode &node = nodes_[index];
            if (node.kind == GrammarKind::Class) {
                edges[c].push_back(index);
            } else if (node.kind == GrammarKind::Product || (node.kind == GrammarKind::Repeat && node.lower > 0)) {
                for (std::uint32_t i = 0; i < node.child_count; ++i) pending.push_back(child(node, i));
            }
        }
    }
    contains_itself_.assign(classes, 0);
    constexpr std::uint32_t kUnvisited = UINT32_MAX;
    std::vector<std::uint32_t> number(classes, kUnvisited), low(classes, 0);
    std::vector<char> on_stack(classes, 0);
    std::vector<std::uint32_t> component_stack;
    std::vector<std::pair<std::uint32_t, std::size_t>> calls;  // (class, next edge)
    std::uint32_t counter = 0;
    for (std::uint32_t start = 0; start < classes; ++start) {
        if (number[start] != kUnvisited) continue;
        const auto visit = [&](std::uint32_t c) {
            number[c] = low[c] = counter++;
            component_stack.push_back(c);
            on_stack[c] = 1;
            calls.emplace_back(c, 0);
        };
        visit(start);
        while (!calls.empty()) {
            const std::uint32_t c = calls.back().first;
            const std::size_t next = calls.back().second;
            if (next < edges[c].size()) {
                ++calls.back().second;
                const std::uint32_t target = edges[c][next];
                if (number[target] == kUnvisited) {
                    visit(target);
                } else if (on_stack[target]) {
                    low[c] = std::min(low[c], number[target]);
                }
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[c]);
            if (low[c] != number[c]) continue;
            // The component: the classes above c on the stack, c included.
            std::size_t first = component_stack.size() - 1;
            while (component_stack[first] != c) --first;
            const bool cycle = component_stack.size() - first > 1 ||
                               std::find(edges[c].begin(), edges[c].end(), c) != edges[c].end();
            for (std::size_t i = first; i < component_stack.size(); ++i) {
                on_stack[component_stack[i]] = 0;
                contains_itself_[component_stack[i]] = cycle;
            }
            component_stack.resize(first);
        }
    }
}

}  // namespace tarnix
