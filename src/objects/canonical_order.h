// The canonical order of unordered components, so that equal objects are written alike.
//
// Two parts are compared by their number of atoms (fewer first), then at the first place where
// they differ when both are read in the order they are written (a node, then its parts from the
// first): there the smaller union choice comes first, and the list with fewer components. Parts
// of one grammar node can differ nowhere else (the classes around parts at one place agree);
// for completeness, parts of different kinds come in the order atom, choice, product, list, and
// different atoms by their keys (UTF-8 bytes, which is the order of code points). By the symmetry
// of its operator (math/operator.h), a multiset or a power set lists its components in this
// order, a cycle starts at its least rotation in it, and a list up to rotation and reflection at the
// least of its rotations and of its reversal's. The order is applied
// from the leaves up, so the inner components of two parts are in order when they are compared,
// and equal objects compare equal. The stand-in's Python writer (tarnix.objects) applies the
// same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "objects/object_tree.h"

namespace tarnix {

class CanonicalOrder {
public:
    explicit CanonicalOrder(const ObjectGrammar &grammar) : grammar_(grammar) {}

    // -1, 0 or 1 as part a comes before, with or after part b. The atoms of the tree are filled.
    int compare(const ObjectTree &tree, Part a, Part b);

    // A labelled object's list node in its canonical order, from the least label under each node
    // (`least`, by node): a set's components by their least labels, a cycle from the component
    // that holds its least label, a bracelet from there toward the neighbour with the smaller one.
    void arrange_by_labels(ObjectTree &tree, std::uint32_t node, const std::vector<std::uint64_t> &least);

    // Puts the components of a complete list node in the canonical order of its symmetry.
    // Returns false, leaving the order as it is, for a power set whose components are not all
    // different.
    bool arrange(ObjectTree &tree, std::uint32_t node);

private:
    int compare_nodes(const ObjectTree &tree, Part a, Part b);
    int compare_different(const ObjectTree &tree, Part x, Part y) const;
    int kind_rank(const ObjectTree &tree, Part part) const;

    const ObjectGrammar &grammar_;
    std::vector<std::pair<Part, Part>> pairs_;
    std::vector<std::uint32_t> order_, ranks_;
    std::vector<Part> components_;
};

// The start of the least rotation of a sequence (Booth's algorithm, linear time); 0 for an empty
// one. Equal rotations start at several places: one of them.
std::size_t least_rotation(std::span<const std::uint32_t> sequence);
// The least of the rotations of a sequence and of its reversal: where it starts, and whether in the
// reversal (the sequence itself when both are equal).
std::pair<std::size_t, bool> least_rotation_or_reflection(std::span<const std::uint32_t> sequence);

}  // namespace tarnix
