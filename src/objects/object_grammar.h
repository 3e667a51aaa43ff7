// The specification as a trace is read back into an object: a flat table of nodes.
//
// Six kinds of nodes take part in a walk (the README's trace language):
//   Atom      an atom; no trace entry
//   Class     an object of a class: its definition is walked in its place; no entry
//   Union     one entry, the index of the chosen child
//   Product   its children, walked last child first; no entry of its own
//   Counted   a sequence, multiset, cycle, power set or diagonal whose number of components its
//             constraint does not fix: one entry, the number itself, then the components
//   Repeat    the same constructors with an exact count: no entry, the components
// and one that ends it: Refused, a constructor the sampler draws nothing from (a difference).
// A cycle has at least one component whatever its constraint allows.
//
// Node 0 .. classes-1 are the classes, in the context's order (node 0 the primary class); a
// reference to a class in a definition is its class node. Built once per context; read-only.
//
// The trace of an object of a labelled document ends with the labels of its labelled atoms, in
// the order the walk meets them: a permutation of 1..n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spec/spec_context.h"
#include "spec/spec_node.h"

namespace tarnix {

enum class GrammarKind : std::uint8_t { Atom, Class, Union, Product, Counted, Repeat, Refused };

struct GrammarNode {
    GrammarKind kind = GrammarKind::Atom;
    // Counted, Repeat: the operator; Refused: none. The constructor's JSON type, for messages.
    const Operator *op = nullptr;
    const char *type = "";
    // The children: indexes of nodes, children[first_child .. first_child + child_count).
    // A class node has one child, its definition; a counted or repeat node one, its component.
    std::uint32_t first_child = 0;
    std::uint32_t child_count = 0;
    // Atom: the atom's index in the names; Class: the class's index.
    std::uint32_t name = 0;
    // Counted: the least number of components; Repeat: the number.
    std::uint64_t lower = 0;
    // Counted: the largest number of components (none: no bound).
    std::optional<std::uint64_t> upper;

    bool is_list() const { return kind == GrammarKind::Counted || kind == GrammarKind::Repeat; }
    bool allows(std::uint64_t count) const { return count >= lower && (!upper || count <= *upper); }
};

// A name as the writers write it: `text` bare when it is an identifier (else as JSON), and
// `json` always as a JSON string.
struct WrittenName {
    std::string key;
    std::string text;
    std::string json;
};

class ObjectGrammar {
public:
    // The grammar of a context with at least one class (InvalidValues otherwise).
    explicit ObjectGrammar(const SpecContext &context);

    const GrammarNode &node(std::uint32_t index) const { return nodes_[index]; }
    std::uint32_t child(const GrammarNode &node, std::uint32_t position) const {
        return children_[node.first_child + position];
    }
    // The children of every node in one table: node.first_child indexes it.
    const std::uint32_t *child_table() const { return children_.data(); }
    std::uint32_t root() const { return 0; }
    std::uint32_t node_count() const { return static_cast<std::uint32_t>(nodes_.size()); }
    std::uint32_t class_count() const { return static_cast<std::uint32_t>(class_names_.size()); }

    const WrittenName &class_name(std::uint32_t class_index) const { return class_names_[class_index]; }
    const WrittenName &atom_name(std::uint32_t atom_index) const { return atom_names_[atom_index]; }
    // Whether a class contains itself without a union or a counted constructor in between: a walk
    // into it never ends, the class has no finite objects.
    bool contains_itself(std::uint32_t class_index) const { return contains_itself_[class_index] != 0; }
    // Whether some node's components are put in order (a multiset, cycle, power set, ...).
    bool has_unordered() const { return has_unordered_; }
    // A labelled document: whether objects carry labels, and whether an atom (by its index in the
    // names) carries one (it weighs 1 in the labelled variable).
    bool labelled() const { return labelled_; }
    bool atom_labelled(std::uint32_t atom_index) const { return labelled_atoms_[atom_index] != 0; }

private:
    struct Sources;
    std::uint32_t add(const SpecNode &definition, const Sources &sources);
    std::uint32_t add_constructor(const Constructor &constructor, const Sources &sources);
    void find_classes_containing_themselves();

    std::vector<GrammarNode> nodes_;
    std::vector<std::uint32_t> children_;
    std::vector<WrittenName> class_names_;
    std::vector<WrittenName> atom_names_;
    std::vector<char> contains_itself_;
    bool has_unordered_ = false;
    bool labelled_ = false;
    std::vector<char> labelled_atoms_;
};

}  // namespace tarnix
