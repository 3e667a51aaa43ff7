#include "spec/size_residues.h"

#include <unordered_map>
#include <vector>

#include "spec/constraint_range.h"
#include "support/failure.h"

namespace tarnix {
namespace {

class Residues {
public:
    explicit Residues(unsigned modulus)
        : d_(modulus), full_(modulus == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << modulus) - 1) {}

    unsigned modulus() const { return d_; }
    std::uint64_t full() const { return full_; }
    std::uint64_t single(std::uint64_t size) const { return std::uint64_t{1} << (size % d_); }

    // {a + r : a in set} for one residue r.
    std::uint64_t shifted(std::uint64_t set, unsigned r) const {
        if (r == 0) return set;
        return ((set << r) | (set >> (d_ - r))) & full_;
    }

    // {a + b : a in x, b in y}.
    std::uint64_t sums(std::uint64_t x, std::uint64_t y) const {
        std::uint64_t result = 0;
        for (unsigned r = 0; r < d_ && x; ++r, x >>= 1)
            if (x & 1) result |= shifted(y, r);
        return result;
    }

    // {k·a : a in set}.
    std::uint64_t multiples(std::uint64_t set, std::uint64_t k) const {
        std::uint64_t result = 0;
        for (unsigned r = 0; r < d_; ++r)
            if (set >> r & 1) result |= single(k % d_ * r);
        return result;
    }

    // The sums of k elements of `set` (repetitions allowed), over the counts k of `counts`: the
    // union of the k-fold sums S_k, S_0 = {0}, S_(k+1) = S_k + set. With set = a + T, 0 in T, the
    // k-fold sums are k·a + kT, where kT grows until it is the subgroup that T generates (within
    // d steps) and k·a repeats with a period dividing d: the sequence S_k is periodic from some
    // k <= d on, with a period of at most d, so 2d + 2 terms show every value it takes.
    std::uint64_t repeated(std::uint64_t set, const CountRange &counts) const {
        if (set == 0) return counts.low == 0 ? 1 : 0;  // only the empty collection
        std::vector<std::uint64_t> terms{1};
        std::unordered_map<std::uint64_t, std::size_t> first_seen{{1, 0}};
        std::size_t start = 0, period = 0;
        while (true) {
            std::uint64_t next = sums(terms.back(), set);
            auto [at, added] = first_seen.emplace(next, terms.size());
            if (!added) {
                start = at->second;
                period = terms.size() - start;
                break;
            }
            terms.push_back(next);
        }
        auto term = [&](std::uint64_t k) { return k < terms.size() ? terms[k] : terms[start + (k - start) % period]; };
        // Every value the terms take for k >= low shows within `period` terms from max(low, start).
        const std::uint64_t low = counts.low;
        const std::uint64_t last = std::max<std::uint64_t>(low, start) + period - 1;
        const std::uint64_t high = counts.high ? std::min<std::uint64_t>(*counts.high, last) : last;
        std::uint64_t result = 0;
        for (std::uint64_t k = low; k <= high; ++k) result |= term(k);
        return result;
    }

private:
    unsigned d_;
    std::uint64_t full_;
};

class ResidueWalk {
public:
    ResidueWalk(const Residues &residues, std::size_t variable, const std::unordered_map<ClassSymbol, std::size_t> &position,
                const std::vector<std::uint64_t> &classes)
        : residues_(residues), variable_(variable), position_(position), classes_(classes) {}

    std::uint64_t of(const SpecNode &node) const {
        const SpecNode &target = node.resolved();
        if (auto atom = target.get_if<AtomNode>())
            return residues_.single(variable_ < atom->atom.size.size() ? atom->atom.size[variable_] : 0);
        if (auto ref = target.get_if<ClassRefNode>()) {
            auto found = position_.find(ref->class_symbol);
            return found == position_.end() ? residues_.full() : classes_[found->second];
        }
        auto constructor = target.get_if<Constructor>();
        if (!constructor) return residues_.full();  // not in a definition
        switch (constructor->kind) {
        case ConstructorKind::Union: {
            std::uint64_t result = 0;
            for (const auto &child : constructor->children) result |= of(child);
            return result;
        }
        case ConstructorKind::Product: {
            std::uint64_t result = 1;
            for (const auto &child : constructor->children) result = residues_.sums(result, of(child));
            return result;
        }
        case ConstructorKind::Difference:  // some of the first child's objects
            return constructor->children.empty() ? 0 : of(constructor->children.front());
        case ConstructorKind::Operator: break;
        }
        if (constructor->op->symmetry != Symmetry::Repeated)  // sums of k components (distinct ones, for a power set: fewer sums)
            return residues_.repeated(of(constructor->child()), component_counts(*constructor));
        // k copies of one object.
        const std::uint64_t child = of(constructor->child());
        if (child == 0) return 0;
        const CountRange counts = component_counts(*constructor);
        // k·r modulo d only depends on k modulo d.
        const std::uint64_t last = counts.low + residues_.modulus() - 1u;
        const std::uint64_t high = counts.high ? std::min<std::uint64_t>(*counts.high, last) : last;
        std::uint64_t result = 0;
        for (std::uint64_t k = counts.low; k <= high; ++k) result |= residues_.multiples(child, k);
        return result;
    }

private:
    const Residues &residues_;
    std::size_t variable_;
    const std::unordered_map<ClassSymbol, std::size_t> &position_;
    const std::vector<std::uint64_t> &classes_;
};

}  // namespace

std::uint64_t size_residues(const SpecContext &context, const ClassSymbol &symbol, std::size_t variable,
                            unsigned modulus) {
    if (modulus < 1 || modulus > 64) abort_with("size residues need a modulus from 1 to 64");
    const Residues residues(modulus);
    const ClassGraph graph = class_graph(context, context.reachable_classes(symbol));
    // The least fixed point from "no object", one strongly connected component at a time (the
    // classes it refers to first). Sets only grow, by a residue at least per round that changes.
    std::vector<std::uint64_t> sets(graph.definitions.size(), 0);
    const ResidueWalk walk(residues, variable, graph.position, sets);
    settle_by_components(graph.components, [&](std::size_t i) {
        const std::uint64_t next = sets[i] | walk.of(*graph.definitions[i]);
        const bool changed = next != sets[i];
        sets[i] = next;
        return changed;
    });
    return sets.front();
}

}  // namespace tarnix
