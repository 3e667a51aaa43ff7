/*
 * Refuses a specification in which a sequence, multiset, cycle or diagonal with no upper bound on
 * its component count has a component that can have size 0. It first computes, for each class,
 * whether it surely has an object of size 0, as a least fixed point settled one strongly connected
 * component of the class graph at a time; EmptyObjects reads that vector through a reference while
 * it is being filled. It then walks every class definition and throws at the first offending
 * constructor.
 */
#include "spec/empty_objects.h"

#include <algorithm>
#include <unordered_map>

#include "spec/constraint_range.h"
#include "support/failure.h"

namespace tarnix {
namespace {

class EmptyObjects {
public:
    EmptyObjects(const std::unordered_map<ClassSymbol, std::size_t> &position, const std::vector<bool> &classes)
        : position_(position), classes_(classes) {}

    // Whether the node surely has an object of size 0.
    bool of(const SpecNode &node) const {
        const SpecNode &target = node.resolved();
        if (auto atom = target.get_if<AtomNode>())
            return std::all_of(atom->atom.size.begin(), atom->atom.size.end(), [](std::uint32_t w) { return w == 0; });
        if (auto ref = target.get_if<ClassRefNode>()) {
            auto found = position_.find(ref->class_symbol);
            // A class not in the graph counts as having no object of size 0; a class in it reads
            // the flag found so far, which starts false and only ever turns true.
            return found != position_.end() && classes_[found->second];
        }
        auto constructor = target.get_if<Constructor>();
        if (!constructor) return false;
        switch (constructor->kind) {
        case ConstructorKind::Union:
            return std::any_of(constructor->children.begin(), constructor->children.end(),
                               [&](const SpecNode &child) { return of(child); });
        case ConstructorKind::Product:
            return std::all_of(constructor->children.begin(), constructor->children.end(),
                               [&](const SpecNode &child) { return of(child); });
        case ConstructorKind::Difference:
            return constructor->children.size() == 2 && of(constructor->children[0]) && !of(constructor->children[1]);
        case ConstructorKind::Sequence:
            // With low 0 the empty sequence itself has size 0; otherwise each of its at least low
            // components must have size 0, which holds when the child has such an object.
            return count_range(constructor->constraint).low == 0 || of(constructor->child());
        case ConstructorKind::Multiset:  // the empty multiset, or one of empty components
            return count_range(constructor->constraint).low == 0 || of(constructor->child());
        case ConstructorKind::Cycle:  // (a cycle has a component)
        // A count range starting at 0 answers false here; a range starting at 1 or more answers
        // true only when the child has an object of size 0.
        case ConstructorKind::Diagonal: return count_range(constructor->constraint).low > 0 && of(constructor->child());
        // Other kinds answer false, so a node is claimed to have an object of size 0 only where
        // one of the cases above shows it.
        default: return false;
        }
    }

private:
    const std::unordered_map<ClassSymbol, std::size_t> &position_;
    const std::vector<bool> &classes_;
};

const char *component_kind(ConstructorKind kind) {
    switch (kind) {
    case ConstructorKind::Sequence: return "sequence";
    case ConstructorKind::Multiset: return "multiset";
    case ConstructorKind::Cycle: return "cycle";
    case ConstructorKind::Diagonal: return "diagonal";
    default: return nullptr;
    }
}

}  // namespace

void check_finitely_many_objects_per_size(const SpecContext &context, const std::vector<ClassSymbol> &classes) {
    const ClassGraph graph = class_graph(context, classes);
    const auto &definitions = graph.definitions;
    // The least fixed point from "no object of size 0", one strongly connected component at a time.
    std::vector<bool> empty(classes.size(), false);
    const EmptyObjects walk(graph.position, empty);
    // The callback turns a class's flag true at most once and reports whether it changed anything;
    // since no flag turns back to false, repeated passes over a component can only grow the set
    // until nothing changes.
    settle_by_components(graph.components, [&](std::size_t i) {
        if (empty[i] || !walk.of(*definitions[i])) return false;
        empty[i] = true;
        return true;
    });
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // Runs after every component is settled, so walk.of now sees the final flag of each class.
        walk_nodes(*definitions[i], [&](const SpecNode &node) {
            auto constructor = node.get_if<Constructor>();
            if (!constructor || constructor->children.size() != 1) return;
            const char *kind = component_kind(constructor->kind);
            // A bounded range (Exact, Upper or Range) allows finitely many objects even over
            // components of size 0. For example, Lower(2) over a child of size 0 is refused, while
            // Range(0, 5) over the same child is not.
            if (!kind || count_range(constructor->constraint).bounded() || !walk.of(constructor->child())) return;
            fail_invalid_values("Class " + classes[i].display() + ": a " + kind +
                                " whose components can have size 0 has infinitely many objects of the same size "
                                "(bound its number of components, or keep objects of size 0 out of its components)");
        });
    }
}

}  // namespace tarnix
