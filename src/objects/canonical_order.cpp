#include "objects/canonical_order.h"

#include <algorithm>

namespace tarnix {

namespace {

int three_way(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int three_way(const std::string &a, const std::string &b) {
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

int CanonicalOrder::compare(const ObjectTree &tree, Part a, Part b) {
    if (a == b) return 0;
    const int by_atoms = three_way(tree.atoms_of(a), tree.atoms_of(b));
    return by_atoms != 0 ? by_atoms : compare_nodes(tree, a, b);
}

int CanonicalOrder::kind_rank(const ObjectTree &tree, Part part) const {
    if (is_atom_part(part)) return 0;
    switch (grammar_.node(tree.nodes[part].grammar).kind) {
    case GrammarKind::Union: return 2;
    case GrammarKind::Product: return 3;
    default: return 4;
    }
}

// The parts read side by side in written order (pre-order, an explicit stack) up to the first
// difference.
int CanonicalOrder::compare_nodes(const ObjectTree &tree, Part a, Part b) {
    pairs_.clear();
    pairs_.emplace_back(a, b);
    while (!pairs_.empty()) {
        const auto [x, y] = pairs_.back();
        pairs_.pop_back();
        if (x == y) continue;
        if (is_atom_part(x) || is_atom_part(y) || tree.nodes[x].grammar != tree.nodes[y].grammar) {
            // Never within the components of one node; for a total order all the same.
            const int order = compare_different(tree, x, y);
            if (order != 0) return order;
            if (is_atom_part(x)) continue;
        }
        const ObjectNode &first = tree.nodes[x];
        const ObjectNode &second = tree.nodes[y];
        const GrammarNode &rule = grammar_.node(first.grammar);
        const std::uint32_t count = tree.part_count(first, grammar_);
        const std::uint32_t other_count = tree.part_count(second, grammar_);
        // A choice's index, a product's or a list's number of parts.
        const int values = rule.kind == GrammarKind::Union ? three_way(first.value, second.value)
                                                           : three_way(count, other_count);
        if (values != 0) return values;
        for (std::uint32_t i = count; i-- > 0;)   // the first parts come off the stack first
            pairs_.emplace_back(tree.parts[first.first_part + i], tree.parts[second.first_part + i]);
    }
    return 0;
}

// Parts of different grammar nodes: by kind, then atoms by key (0 when kind and key agree: the
// caller goes on with the parts).
int CanonicalOrder::compare_different(const ObjectTree &tree, Part x, Part y) const {
    const int kinds = three_way(kind_rank(tree, x), kind_rank(tree, y));
    if (kinds != 0 || !is_atom_part(x)) return kinds;
    return three_way(grammar_.atom_name(grammar_.node(tree.atom_grammar(x)).name).key,
                     grammar_.atom_name(grammar_.node(tree.atom_grammar(y)).name).key);
}

bool CanonicalOrder::arrange(ObjectTree &tree, std::uint32_t node) {
    const ObjectNode &list = tree.nodes[node];
    const std::uint32_t count = list.value;
    Part *parts = tree.parts.data() + list.first_part;
    const Operator &op = *grammar_.node(list.grammar).op;
    if (count < 2) return true;
    if (count == 2) {   // the common case, quickly (a cycle of two too: its two rotations)
        const int order = compare(tree, parts[0], parts[1]);
        if (order > 0) std::swap(parts[0], parts[1]);
        return order != 0 || !op.distinct;
    }
    order_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(),
              [&](std::uint32_t i, std::uint32_t j) { return compare(tree, parts[i], parts[j]) < 0; });
    ranks_.assign(count, 0);
    bool all_different = true;
    for (std::uint32_t i = 1; i < count; ++i) {
        const bool same = compare(tree, parts[order_[i - 1]], parts[order_[i]]) == 0;
        all_different = all_different && !same;
        ranks_[order_[i]] = ranks_[order_[i - 1]] + (same ? 0 : 1);
    }
    switch (op.symmetry) {
    case Symmetry::Rotated: std::rotate(parts, parts + least_rotation(ranks_), parts + count); return true;
    case Symmetry::Dihedral: {
        const auto [start, reflected] = least_rotation_or_reflection(ranks_);
        if (reflected) std::reverse(parts, parts + count);
        std::rotate(parts, parts + start, parts + count);
        return true;
    }
    case Symmetry::Sorted: break;
    case Symmetry::Ordered:
    case Symmetry::Repeated: return true;  // in their only order
    }
    if (op.distinct && !all_different) return false;
    components_.assign(parts, parts + count);
    for (std::uint32_t i = 0; i < count; ++i) parts[i] = components_[order_[i]];
    return true;
}

void CanonicalOrder::arrange_by_labels(ObjectTree &tree, std::uint32_t node, const std::vector<std::uint64_t> &least) {
    const ObjectNode &list = tree.nodes[node];
    const std::uint32_t count = list.value;
    if (count < 2) return;
    Part *parts = tree.parts.data() + list.first_part;
    auto least_of = [&](Part part) { return is_atom_part(part) ? tree.met_atoms[part - kAtomPart].label : least[part]; };
    const Operator &op = *grammar_.node(list.grammar).op;
    if (op.symmetry == Symmetry::Sorted) {
        std::sort(parts, parts + count, [&](Part a, Part b) { return least_of(a) < least_of(b); });
        return;
    }
    if (op.symmetry != Symmetry::Rotated && op.symmetry != Symmetry::Dihedral) return;
    // The component that holds the least label first; a reflection turns toward its neighbour
    // with the smaller least label.
    std::rotate(parts, std::min_element(parts, parts + count, [&](Part a, Part b) { return least_of(a) < least_of(b); }),
                parts + count);
    if (op.symmetry == Symmetry::Dihedral && least_of(parts[count - 1]) < least_of(parts[1]))
        std::reverse(parts + 1, parts + count);
}

std::pair<std::size_t, bool> least_rotation_or_reflection(std::span<const std::uint32_t> sequence) {
    const std::size_t n = sequence.size();
    const std::size_t forward = least_rotation(sequence);
    std::vector<std::uint32_t> reversed(sequence.rbegin(), sequence.rend());
    const std::size_t backward = least_rotation(reversed);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = sequence[(forward + i) % n], b = reversed[(backward + i) % n];
        if (a != b) return a < b ? std::pair{forward, false} : std::pair{backward, true};
    }
    return {forward, false};
}

std::size_t least_rotation(std::span<const std::uint32_t> sequence) {
    const std::size_t n = sequence.size();
    if (n == 0) return 0;
    // Booth's algorithm over the sequence written twice; failure[] is the failure function of the
    // least rotation found so far, which starts at k.
    const auto at = [&](std::size_t i) { return sequence[i % n]; };
    std::vector<std::ptrdiff_t> failure(2 * n, -1);
    std::size_t k = 0;
    for (std::size_t j = 1; j < 2 * n; ++j) {
        const std::uint32_t value = at(j);
        std::ptrdiff_t i = failure[j - k - 1];
        while (i != -1 && value != at(k + static_cast<std::size_t>(i) + 1)) {
            if (value < at(k + static_cast<std::size_t>(i) + 1)) k = j - static_cast<std::size_t>(i) - 1;
            i = failure[static_cast<std::size_t>(i)];
        }
        if (value != at(k + static_cast<std::size_t>(i + 1))) {   // here i == -1
            if (value < at(k)) k = j;
            failure[j - k] = -1;
        } else {
            failure[j - k] = i + 1;
        }
    }
    return k % n;
}

}  // namespace tarnix
