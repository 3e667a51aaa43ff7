#include "sampler/compiler.h"

#include <algorithm>
#include <numeric>

#include "gf/class_gf.h"
#include "spec/size_bounds.h"
#include "spec/tree_builders.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// The partitions of k as multiplicities: counts[j] parts of size j (j = 1 ... k), largest
// number of ones first.
void partitions(std::uint16_t k, std::uint16_t largest, std::vector<std::uint16_t> &counts,
                std::vector<std::vector<std::uint16_t>> &out) {
    if (k == 0) {
        out.push_back(counts);
        return;
    }
    for (std::uint16_t part = 1; part <= std::min(k, largest); ++part) {
        ++counts[part];
        partitions(static_cast<std::uint16_t>(k - part), part, counts, out);
        --counts[part];
    }
}

ErrorFloat product_of(const std::vector<ErrorFloat> &factors) {
    if (factors.empty()) abort_missing_value();
    ErrorFloat result = factors.front();
    for (std::size_t i = 1; i < factors.size(); ++i) result = result * factors[i];
    return result;
}

ErrorFloat sum_of(const std::vector<ErrorFloat> &terms) {
    if (terms.empty()) abort_missing_value();
    ErrorFloat result = terms.front();
    for (std::size_t i = 1; i < terms.size(); ++i) result = result + terms[i];
    return result;
}

}  // namespace

std::vector<std::pair<CycleTerm, ErrorFloat>> cycle_index_terms(ConstructorKind kind, std::uint16_t k,
                                                                const std::function<ErrorFloat(std::uint16_t)> &value) {
    std::vector<std::pair<CycleTerm, ErrorFloat>> terms;
    if (kind == ConstructorKind::Diagonal) {
        terms.push_back({CycleTerm{{CycleBlock{k, 1, k}}}, value(k)});
    } else if (kind == ConstructorKind::Cycle) {
        // (1/k) Σ_{d | k} φ(d) A(x^d)^(k/d): a block of k/d components at x^d, d times in order.
        for (std::uint16_t d = 1; d <= k; ++d) {
            if (k % d) continue;
            const auto per_block = static_cast<std::uint16_t>(k / d);
            ErrorFloat weight = pow(value(d), per_block);
            weight = scale(Rational(static_cast<long>(euler_phi(d)), k), weight);
            terms.push_back({CycleTerm{{CycleBlock{d, per_block, d}}}, std::move(weight)});
        }
    } else {
        // Σ over partitions, with counts[j] cycles of length j: Π A(x^j)^counts[j] / (j^counts[j] counts[j]!).
        std::vector<std::vector<std::uint16_t>> all;
        std::vector<std::uint16_t> counts(k + 1u, 0);
        partitions(k, k, counts, all);
        for (const auto &partition : all) {
            CycleTerm term;
            std::vector<ErrorFloat> factors;
            Integer denominator(1);
            for (std::uint16_t j = 1; j <= k; ++j) {
                if (!partition[j]) continue;
                if (j == 1) term.blocks.push_back(CycleBlock{1, partition[1], 1});
                for (std::uint16_t c = 0; c < partition[j]; ++c) {
                    if (j > 1) term.blocks.push_back(CycleBlock{j, 1, j});
                    factors.push_back(value(j));
                    fmpz_mul_ui(denominator.raw(), denominator.raw(), static_cast<unsigned long>(j) * (c + 1u));
                }
            }
            Rational coefficient(Integer(1));
            fmpq_set_fmpz_frac(coefficient.raw(), Integer(1).raw(), denominator.raw());
            terms.push_back({std::move(term), scale(coefficient, product_of(factors))});
        }
    }
    return terms;
}

void Compiler::compile_all() {
    for (const auto &symbol : context_.class_symbols()) {
        // Only the classes the primary class reaches can be drawn (the oracle holds their values).
        if (oracle_.system().index_of(symbol.symbol) == oracle_.system().size()) continue;
        context_.require_class(symbol);
        compile_class(1, symbol);
    }
    compile_pending(1);
}

const SamplerNode *Compiler::subtree(std::uint64_t level, const SpecNode &node) {
    NodeTable &table = tables_[level];
    if (auto found = table.subtrees.find(&node); found != table.subtrees.end()) return found->second;
    const SamplerNode *compiled = compile_node(level, node).first;
    tables_[level].subtrees.emplace(&node, compiled);
    compile_pending(level);
    return compiled;
}

SamplerNode *Compiler::class_slot(std::uint64_t level, const ClassSymbol &symbol) {
    NodeTable &table = tables_[level];
    if (auto found = table.classes.find(symbol); found != table.classes.end()) return found->second;
    SamplerNode *slot = table.add();
    table.classes.emplace(symbol, slot);
    pending_[level].push_back(symbol);
    return slot;
}

void Compiler::compile_class(std::uint64_t level, const ClassSymbol &symbol) {
    SamplerNode *slot = class_slot(level, symbol);
    auto &pending = pending_[level];
    auto at = std::find(pending.begin(), pending.end(), symbol);
    if (at == pending.end()) return;  // compiled before
    pending.erase(at);
    const Class &cls = context_.require_class(symbol);
    auto [node, value] = compile_node(level, cls.definition);
    (void)value;  // a class's own value is not kept
    *slot = std::move(*node);
}

void Compiler::compile_pending(std::uint64_t level) {
    while (!pending_[level].empty()) compile_class(level, pending_[level].front());
}

ErrorFloat Compiler::class_value(std::uint64_t level, const ClassSymbol &symbol) {
    std::size_t index = oracle_.system().index_of(symbol.symbol);
    if (index == oracle_.system().size()) abort_with("no entry found for key");
    if (level == 1) return oracle_.class_value_with_error(symbol);
    return *oracle_.values_at_power(level, {index}, hooks_).classes[index];
}

ErrorFloat Compiler::expression_value(std::uint64_t level, const Expr &expression) {
    if (level != 1) return oracle_.evaluate_expression_at_power(expression, level, hooks_);
    auto value = oracle_.evaluate_expression(expression);
    if (!value.ok()) abort_error_value(value.error());
    return std::move(value).value();
}

std::pair<SamplerNode *, ErrorFloat> Compiler::compile_node(std::uint64_t level, const SpecNode &spec) {
    hooks_.poll();
    const SpecNode &resolved = spec.resolved();
    SamplerNode *node = tables_[level].add();
    node->level = level;

    if (auto atom = resolved.get_if<AtomNode>()) {
        node->kind = SamplerNodeKind::Atom;
        node->atom_key = atom->atom.key;
        node->atom_size = atom->atom.size;
        node->variables = atom->atom.variables;
        node->lower = node->upper = SizeBound::exactly(atom->atom.size);
        if (atom->atom.variables.empty()) abort_missing_value();
        const auto &parameters = oracle_.values_at_power(level, {}, hooks_).parameters;
        std::vector<ErrorFloat> factors;
        for (std::size_t i = 0; i < atom->atom.variables.size(); ++i) {
            if (i >= atom->atom.size.size()) abort_index(i, atom->atom.size.size());
            factors.push_back(pow(parameters.at(i), atom->atom.size[i]));
        }
        return {node, product_of(factors)};
    }
    if (auto reference = resolved.get_if<ClassRefNode>()) {
        node->kind = SamplerNodeKind::ClassRef;
        node->class_symbol = reference->class_symbol;
        node->target = class_slot(level, reference->class_symbol);
        std::tie(node->lower, node->upper) = class_size_bounds(context_, reference->class_symbol);
        return {node, class_value(level, reference->class_symbol)};
    }
    if (resolved.get_if<EmptyNode>()) abort_with("Empty node in the sampled specification tree");
    if (resolved.get_if<StarNode>()) abort_with("Star node in the sampled specification tree");
    const Constructor *constructor = resolved.get_if<Constructor>();
    if (!constructor) abort_missing_value();

    ErrorFloat value(2);
    switch (constructor->kind) {
    case ConstructorKind::Difference: abort_with("not implemented");
    case ConstructorKind::Union:
    case ConstructorKind::Product: {
        std::vector<ErrorFloat> values;
        for (const auto &child : constructor->children) {
            auto [child_node, child_value] = compile_node(level, child);
            // A reference is handed on as its class's node (its slot, compiled or not).
            node->children.push_back(child_node->kind == SamplerNodeKind::ClassRef ? child_node->target : child_node);
            values.push_back(std::move(child_value));
        }
        if (constructor->kind == ConstructorKind::Product) {
            node->kind = SamplerNodeKind::Product;
            // A visit adds the atoms' sizes at once and hands on the rest.
            node->atoms_size.assign(context_.variables().size(), 0);
            for (const SamplerNode *child : node->children) {
                if (child->kind != SamplerNodeKind::Atom) {
                    node->other_children.push_back(child);
                    continue;
                }
                node->has_atoms = true;
                for (std::size_t i = 0; i < node->atoms_size.size() && i < child->atom_size.size(); ++i)
                    node->atoms_size[i] += child->atom_size[i];
            }
            value = product_of(values);
            break;
        }
        node->kind = SamplerNodeKind::Union;
        if (output_) {
            std::string lines = "Union vals:\n";
            for (const auto &v : values) lines += "  - " + v.debug_string() + "\n";
            output_(lines);
        }
        value = sum_of(values);
        node->table = build_union_table(std::move(values), value);
        break;
    }
    default: {
        value = expression_value(level, constructor_gf(*constructor));
        one_child(level, *constructor, *node);
        break;
    }
    }
    std::tie(node->lower, node->upper) = size_bounds(context_, resolved);
    return {node, std::move(value)};
}

void Compiler::one_child(std::uint64_t level, const Constructor &constructor, SamplerNode &node) {
    auto [child, child_value] = compile_node(level, detail::single_child(constructor));
    node.children.push_back(child->kind == SamplerNodeKind::ClassRef ? child->target : child);
    const Constraint &constraint = constructor.constraint;
    if (constraint.kind == ConstraintKind::Exact) {
        if (constructor.kind == ConstructorKind::Sequence || constraint.lower < 2) {
            // Independent components: right for sequences, and for one (or no) component.
            node.kind = SamplerNodeKind::Repeat;
            node.count = constraint.lower;
        } else {
            cycle_index(level, constructor, node);
        }
        return;
    }
    switch (constructor.kind) {
    case ConstructorKind::Sequence:
        node.kind = SamplerNodeKind::Sequence;
        node.geometric = std::make_unique<GeometricTable>(build_sequence_table(constraint, child_value, output_));
        if (!node.geometric->by_inversion) {
            node.head_bounds = node.geometric->head.fixed_point.data();
            node.head_size = node.geometric->head.size();
        }
        return;
    case ConstructorKind::Cycle:
        switch (constraint.kind) {
        case ConstraintKind::None: abort_not_implemented("Sampler for unconstrained cycle not implemented yet.");
        case ConstraintKind::Lower: abort_not_implemented("Sampler for lower bound cycle not implemented yet.");
        case ConstraintKind::Upper: abort_not_implemented("Sampler for upper bound cycle not implemented yet.");
        default: abort_not_implemented("Sampler for bound cycle not implemented yet.");
        }
    default: abort_not_implemented();
    }
}

void Compiler::cycle_index(std::uint64_t level, const Constructor &constructor, SamplerNode &node) {
    const std::uint16_t k = constructor.constraint.lower;
    const SpecNode &child = detail::single_child(constructor);
    const Expr child_gf = class_gf(child);
    std::map<std::uint16_t, ErrorFloat> at_power;
    auto value = [&](std::uint16_t j) {
        auto found = at_power.find(j);
        if (found == at_power.end()) found = at_power.emplace(j, expression_value(level * j, child_gf)).first;
        return found->second;
    };
    auto draw = std::make_unique<CycleIndexDraw>();
    std::vector<ErrorFloat> weights;
    for (auto &[term, weight] : cycle_index_terms(constructor.kind, k, value)) {
        for (auto &block : term.blocks) {
            if (block.repeats < 2) continue;
            SamplerNode *start = tables_[level].add();
            start->kind = SamplerNodeKind::BlockStart;
            SamplerNode *end = tables_[level].add();
            end->kind = SamplerNodeKind::BlockEnd;
            end->count = block.repeats;
            block.start = start;
            block.end = end;
        }
        draw->terms.push_back(std::move(term));
        weights.push_back(std::move(weight));
    }
    draw->table = build_weight_table(std::move(weights));
    draw->child = &child;
    draw->component.assign(k + 1u, nullptr);
    draw->component[1] = node.children.front();
    node.kind = SamplerNodeKind::CycleIndex;
    node.cycle_index = std::move(draw);
}

}  // namespace tarnix
