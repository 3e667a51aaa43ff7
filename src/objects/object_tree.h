// An object rebuilt from its trace: a tree of nodes over the grammar (object_grammar.h).
//
// Every union choice, product and list (sequence, multiset, cycle, power set, diagonal) is a
// node; an atom is only a part of its parent, named by its grammar node. A class object is no
// node either: it is the part its definition gave, and the grammar node where the part stands
// (a child of its parent's grammar node, or the primary class for the root) says which classes
// wrap it. The parts of a node are parts[node.first_part ...], in the order they are written: a
// choice's one part, a product's parts in constructor order, a list's components (those of a
// multiset, power set or cycle in the canonical order, canonical_order.h). A labelled object's
// atoms carry their labels.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/object_grammar.h"

namespace tarnix {

// A node's index, or kAtomPart + the grammar node of an atom.
using Part = std::uint32_t;
inline constexpr Part kAtomPart = 0x80000000u;
inline constexpr bool is_atom_part(Part part) { return (part & kAtomPart) != 0; }
// Nodes and parts of one object stay below this number (their indexes fit beside kAtomPart).
inline constexpr std::uint32_t kMaxObjectNodes = kAtomPart - 1;

struct ObjectNode {
    std::uint32_t grammar;     // its grammar node
    std::uint32_t value;       // a choice: the index chosen; a list: its number of components
    std::uint32_t first_part;  // where its parts start in ObjectTree::parts
};

// An atom of a labelled object, as the reader met it: its grammar node and its label (0: an atom
// that carries none).
struct MetAtom {
    std::uint32_t grammar;
    std::uint64_t label;
};

struct ObjectTree {
    std::vector<ObjectNode> nodes;
    std::vector<Part> parts;
    // A labelled object's atoms: an atom part is kAtomPart + its index here (unlabelled objects:
    // kAtomPart + its grammar node).
    bool labelled = false;
    std::vector<MetAtom> met_atoms;
    // The number of atoms under each node (each atom is a part, so it stays below
    // kMaxObjectNodes); filled only for grammars with unordered constructors, whose canonical
    // order compares it first.
    std::vector<std::uint32_t> atoms;
    Part root = 0;

    void clear() {
        nodes.clear();
        parts.clear();
        atoms.clear();
        met_atoms.clear();
        root = 0;
    }

    // The grammar node of an atom part.
    std::uint32_t atom_grammar(Part part) const {
        return labelled ? met_atoms[part - kAtomPart].grammar : part - kAtomPart;
    }

    // The number of parts of a node.
    std::uint32_t part_count(const ObjectNode &node, const ObjectGrammar &grammar) const {
        const GrammarNode &rule = grammar.node(node.grammar);
        if (rule.kind == GrammarKind::Product) return rule.child_count;
        return rule.is_list() ? node.value : 1;
    }
    std::uint32_t atoms_of(Part part) const { return is_atom_part(part) ? 1 : atoms[part]; }
};

}  // namespace tarnix
