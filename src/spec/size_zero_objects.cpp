#include "spec/size_zero_objects.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "spec/constraint_range.h"

namespace tarnix {
namespace {

// Per class: whether it has an object of size 0, and whether it has finitely many objects. Both
// are least fixed points from "no" (a recursive class is infinite, and has an object of size 0
// only through a non-recursive way to it). Each fact only turns from "no" to "yes".
struct ClassFacts {
    std::unordered_map<std::string, bool> has_empty;
    std::unordered_map<std::string, bool> finite;
    // Labelled documents: whether a class has an object without labelled atoms.
    std::unordered_map<std::string, bool> has_unlabelled;
    std::optional<std::size_t> labelled;  // the labelled variable's position

    bool has_empty_object(const SpecNode &node) const {
        return has_object_without(node, has_empty, [](std::uint32_t w) { return w == 0; }, false);
    }
    bool has_unlabelled_object(const SpecNode &node) const {
        if (!labelled) return false;
        return has_object_without(node, has_unlabelled, [](std::uint32_t w) { return w == 0; }, true);
    }

    // Whether a node has an object whose atoms all weigh nothing (in every variable, or in the
    // labelled one only).
    template <class Weightless>
    bool has_object_without(const SpecNode &node, const std::unordered_map<std::string, bool> &classes,
                            const Weightless &weightless, bool labelled_only) const {
        const SpecNode &n = node.resolved();
        if (auto atom = n.get_if<AtomNode>()) {
            if (labelled_only) return *labelled >= atom->atom.size.size() || weightless(atom->atom.size[*labelled]);
            return std::all_of(atom->atom.size.begin(), atom->atom.size.end(), weightless);
        }
        if (auto reference = n.get_if<ClassRefNode>()) return lookup(classes, reference->class_symbol.key);
        if (n.get_if<EmptyNode>() || n.get_if<StarNode>() || n.get_if<FormulaNode>()) return false;
        const Constructor &c = *n.get_if<Constructor>();
        auto has = [&](const SpecNode &x) { return has_object_without(x, classes, weightless, labelled_only); };
        switch (c.kind) {
        case ConstructorKind::Union: return std::any_of(c.children.begin(), c.children.end(), has);
        case ConstructorKind::Product: return std::all_of(c.children.begin(), c.children.end(), has);
        case ConstructorKind::Difference: return has(c.children.front());
        case ConstructorKind::Operator: break;
        }
        CountRange counts = component_counts(c);
        if (counts.low > (counts.high ? *counts.high : counts.low)) return false;
        // No component at all, or components without weight.
        return counts.contains(0) || has(c.child());
    }

    bool has_finitely_many(const SpecNode &node) const {
        const SpecNode &n = node.resolved();
        if (n.get_if<AtomNode>() || n.get_if<EmptyNode>() || n.get_if<StarNode>() || n.get_if<FormulaNode>()) return true;
        if (auto reference = n.get_if<ClassRefNode>()) return lookup(finite, reference->class_symbol.key);
        const Constructor &c = *n.get_if<Constructor>();
        if (c.is_operator() && !component_counts(c).bounded()) return false;
        return std::all_of(c.children.begin(), c.children.end(), [&](const SpecNode &x) { return has_finitely_many(x); });
    }

    static bool lookup(const std::unordered_map<std::string, bool> &facts, const std::string &key) {
        auto found = facts.find(key);
        return found != facts.end() && found->second;
    }
};

ClassFacts class_facts(const SpecContext &context) {
    ClassFacts facts;
    facts.labelled = context.labelled_position();
    // A worklist: a class is looked at again only when a class it refers to has gained a fact, so
    // that a long chain of classes costs time linear in its length.
    std::unordered_map<std::string, std::vector<const Class *>> referrers;
    std::vector<const Class *> work;  // taken from the back: the last classes, usually referred to, first
    for (const auto &symbol : context.class_symbols()) {
        const Class *cls = context.get_class(symbol);
        if (!cls) continue;
        work.push_back(cls);
        walk_nodes(cls->definition, [&](const SpecNode &node) {
            if (auto reference = node.get_if<ClassRefNode>()) referrers[reference->class_symbol.key].push_back(cls);
        });
    }
    while (!work.empty()) {
        const Class *cls = work.back();
        work.pop_back();
        bool gained = false;
        bool &empty = facts.has_empty[cls->symbol.key];
        if (!empty && facts.has_empty_object(cls->definition)) empty = gained = true;
        bool &finite = facts.finite[cls->symbol.key];
        if (!finite && facts.has_finitely_many(cls->definition)) finite = gained = true;
        bool &unlabelled = facts.has_unlabelled[cls->symbol.key];
        if (!unlabelled && facts.has_unlabelled_object(cls->definition)) unlabelled = gained = true;
        if (gained)
            for (const Class *referrer : referrers[cls->symbol.key]) work.push_back(referrer);
    }
    return facts;
}

// Whether the count 0 of an operator takes the child with every variable at 1 (a block a_0: a
// diagonal of no copies is one object for each object of its child).
bool reads_child_at_one(const Operator &op) {
    for (const auto &term : op.terms(0))
        for (const auto &block : term.blocks)
            if (block.power == 0) return true;
    return false;
}

std::optional<std::string> fault_in(const ClassFacts &facts, const SpecNode &definition) {
    std::optional<std::string> fault;
    walk_nodes(definition, [&](const SpecNode &node) {
        auto c = node.get_if<Constructor>();
        if (fault || !c || !c->is_operator()) return;
        CountRange counts = component_counts(*c);
        std::string child = to_string(c->child());
        if (child.size() > 60) child = child.substr(0, 57) + "...";
        const std::string what = std::string(constructor_name(*c)) + " of " + child;
        if (!counts.bounded() && facts.has_empty_object(c->child())) {
            fault = what + " has infinitely many objects of size 0: its child has an object of size 0 and its "
                           "number of components has no upper bound (give it a constraint_upper or constraint_exact, "
                           "or take the object of size 0 out of its child)";
        } else if (counts.contains(0) && reads_child_at_one(*c->op) && !facts.has_finitely_many(c->child())) {
            fault = what + " has infinitely many objects of size 0: 0 copies of each of the infinitely many objects "
                           "of its child (give it a constraint_lower of at least 1)";
        } else if (c->labelled && c->op->symmetry != Symmetry::Ordered && facts.has_unlabelled_object(c->child())) {
            fault = what + " has no whole number of objects: its child has an object without labelled atoms, which "
                           "its components could not tell apart by their labels (give every object of the child an "
                           "atom of the labelled variable)";
        }
    });
    return fault;
}

}  // namespace

std::optional<InfiniteSizeFault> find_infinite_size_fault(const SpecContext &context) {
    ClassFacts facts = class_facts(context);
    for (const auto &symbol : context.class_symbols()) {
        const Class *cls = context.get_class(symbol);
        if (!cls) continue;
        if (auto fault = fault_in(facts, cls->definition)) return InfiniteSizeFault{symbol.key, *fault};
    }
    return std::nullopt;
}

}  // namespace tarnix
