#include "sampler/compiler.h"

#include <algorithm>

#include "gf/class_gf.h"
#include "sampler/component_draw.h"
#include "spec/constraint_range.h"
#include "spec/size_bounds.h"
#include "spec/tree_builders.h"
#include "support/failure.h"

namespace tarnix {
namespace {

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

void Compiler::compile_all() {
    complete_ = false;
    for (const auto &symbol : context_.class_symbols()) {
        // Only the classes the primary class reaches can be drawn (the oracle holds their values).
        if (oracle_.system().index_of(symbol.symbol) == oracle_.system().size()) continue;
        context_.require_class(symbol);
        compile_class(1, symbol);
    }
    compile_pending(1);
    complete_ = true;
}

const SamplerNode *Compiler::subtree(std::uint64_t level, const SpecNode &node) {
    NodeTable &table = tables_[level];
    if (auto found = table.subtrees.find(&node); found != table.subtrees.end()) return found->second;
    complete_ = false;
    const SamplerNode *compiled = compile_node(level, node).first;
    tables_[level].subtrees.emplace(&node, compiled);
    compile_pending(level);
    complete_ = true;
    return compiled;
}

SamplerNode *Compiler::class_slot(std::uint64_t level, const ClassSymbol &symbol) {
    NodeTable &table = tables_[level];
    if (auto found = table.classes.find(symbol); found != table.classes.end()) return found->second;
    SamplerNode *slot = table.add();
    table.classes.emplace(symbol, slot);
    Pending &pending = pending_[level];
    pending.order.push_back(symbol);
    pending.classes.insert(symbol);
    return slot;
}

void Compiler::compile_class(std::uint64_t level, const ClassSymbol &symbol) {
    SamplerNode *slot = class_slot(level, symbol);
    if (pending_[level].classes.erase(symbol) == 0) return;  // compiled before
    const Class &cls = context_.require_class(symbol);
    auto [node, value] = compile_node(level, cls.definition);
    (void)value;  // a class's own value is not kept
    *slot = std::move(*node);
}

void Compiler::compile_pending(std::uint64_t level) {
    Pending &pending = pending_[level];
    while (!pending.order.empty()) {
        ClassSymbol symbol = std::move(pending.order.front());
        pending.order.pop_front();
        compile_class(level, symbol);
    }
}

ErrorFloat Compiler::class_value(std::uint64_t level, const ClassSymbol &symbol) {
    std::size_t index = oracle_.system().index_of(symbol.symbol);
    if (index == oracle_.system().size()) abort_with("no entry found for key");
    if (level == 1) return oracle_.class_value_with_error(symbol);
    return *oracle_.values_at_power(level, {index}, hooks_).classes[index];
}

ErrorFloat Compiler::expression_value(std::uint64_t level, const Expr &expression) {
    return value_at_level(oracle_, level, expression, hooks_);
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
    if (resolved.get_if<FormulaNode>()) abort_with("Formula node in the sampled specification tree");
    const Constructor *constructor = resolved.get_if<Constructor>();
    if (!constructor) abort_missing_value();

    ErrorFloat value(2);
    switch (constructor->kind) {
    case ConstructorKind::Difference: abort_with("not implemented");
    case ConstructorKind::Operator:
        value = expression_value(level, constructor_gf(*constructor));
        one_child(level, *constructor, value, *node);
        break;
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
    }
    std::tie(node->lower, node->upper) = size_bounds(context_, resolved);
    return {node, std::move(value)};
}

void Compiler::one_child(std::uint64_t level, const Constructor &constructor, const ErrorFloat &value,
                         SamplerNode &node) {
    const SpecNode &child_spec = detail::single_child(constructor);
    auto [child, child_value] = compile_node(level, child_spec);
    const SamplerNode *component = child->kind == SamplerNodeKind::ClassRef ? child->target : child;
    node.children.push_back(component);
    const Operator &op = *constructor.op;
    const Constraint &constraint = constructor.constraint;
    const CountRange counts = component_counts(constructor);
    const bool exact = constraint.kind == ConstraintKind::Exact;
    // Read labelled, an operator draws k independent components (only the identity's term is
    // left), and its count from the law of its exactly-k values, unless its own count law reads no
    // powers of the parameters (a sequence's geometric length).
    const bool labelled = constructor.labelled;
    const ExactDraw exact_draw = labelled ? ExactDraw::Independent : op.exact_draw;
    CountDraw count_draw = !counts.high && counts.low <= op.special_count_draw_from ? op.count_draw : CountDraw::FromLaw;
    if (labelled && count_draw != CountDraw::Geometric) count_draw = CountDraw::FromLaw;
    if (exact && (exact_draw == ExactDraw::Independent || constraint.lower < 2)) {
        // Independent components: right for sequences, and for one (or no) component.
        node.kind = SamplerNodeKind::Repeat;
        node.count = constraint.lower;
        return;
    }
    if (count_draw == CountDraw::Geometric) {
        // From L components on: L plus the geometric length of a sequence without constraint.
        node.kind = SamplerNodeKind::Sequence;
        node.offset = counts.low;
        node.geometric =
            std::make_unique<GeometricTable>(build_sequence_table(Constraint::none(), child_value, output_));
        if (!node.geometric->by_inversion) {
            node.head_bounds = node.geometric->head.fixed_point.data();
            node.head_size = node.geometric->head.size();
        }
        return;
    }

    auto draw = std::make_unique<ComponentDraw>();
    draw->op = &op;
    draw->labelled = labelled;
    draw->child = &child_spec;
    draw->child_gf = class_gf(child_spec);
    draw->level = level;
    draw->oracle = &oracle_;
    draw->component = {nullptr, component};
    draw->powered.push_back(std::move(child_value));
    node.draw = std::move(draw);
    if (exact) {
        node.kind = SamplerNodeKind::CycleIndex;
        node.count = constraint.lower;
        if (drawn_by_terms(*node.draw, node.count)) term_table(*node.draw, node.count, hooks_);
        return;
    }
    switch (count_draw) {
    case CountDraw::PoissonBlocks: return multiset_laws(node, value, counts.low == 1);
    case CountDraw::OddPoissonBlocks: return power_set_laws(node, value);
    case CountDraw::PowerLogarithmic: return cycle_laws(node, value);
    case CountDraw::Geometric:
    case CountDraw::FromLaw: break;
    }
    node.kind = SamplerNodeKind::Counted;
    ComponentDraw *d = node.draw.get();
    d->low = counts.low;
    if (counts.high && *counts.high < counts.low) return;  // no objects (value 0): never drawn
    std::optional<std::uint64_t> size;
    if (counts.high) size = *counts.high - counts.low + 1u;
    d->laws.emplace_back([d](std::uint64_t i, const ComputationHooks &hooks) { return exactly_value(*d, d->low + i, hooks); },
                         value, size, hooks_);
}

// NUMERICS, multisets: independently for every power j, a Poisson(a_j / j) number of blocks (one
// component at the j-th powers, repeated j times). Four laws: the opening choice between "some
// block at a power j >= 2" (probability 1 - e^-mu, mu = sum_(j>=2) a_j / j) and "n single
// components and nothing else" (e^-mu Poisson(a_1)(n), index n + 1); when higher blocks exist, the
// number of single components (Poisson(a_1)), the number of higher blocks (Poisson(mu) without 0)
// and the power of each (a_j / j over mu). Most draws take the opening choice alone. A nonempty
// multiset leaves out the outcome of no component at all.
void Compiler::multiset_laws(SamplerNode &node, const ErrorFloat &value, bool nonempty) {
    node.kind = SamplerNodeKind::Multiset;
    ComponentDraw &draw = *node.draw;
    const long precision = value.precision();
    const ErrorFloat one = ErrorFloat::of_integer(1, precision);
    const ErrorFloat &a1 = draw.powered.front();
    const ErrorFloat all = nonempty ? value + one : value;  // exp(sum_j a_j / j), counts from 0
    const ErrorFloat stop = inverse(all);                  // no component at all
    const ErrorFloat singles = exp(a1);
    const ErrorFloat higher = log(all) - a1;  // mu
    CountTable::Weights poisson = poisson_weights(a1, stop);
    ErrorFloat some_higher = one - singles * stop;
    draw.laws.emplace_back(
        [poisson, some_higher, nonempty, precision](std::uint64_t i, const ComputationHooks &hooks) mutable {
            if (i == 0) return some_higher;
            ErrorFloat weight = poisson(i - 1, hooks);
            return nonempty && i == 1 ? ErrorFloat(precision) : weight;
        },
        nonempty ? value * stop : one, std::nullopt, hooks_);
    draw.laws.emplace_back(poisson_weights(a1, inverse(singles)), one, std::nullopt, hooks_);
    draw.laws.emplace_back(positive_poisson_weights(higher), exp(higher) - one, std::nullopt, hooks_);
    ComponentDraw *d = &draw;
    draw.laws.emplace_back(
        [d](std::uint64_t i, const ComputationHooks &hooks) {
            return scale(Rational(1, i + 2), powered_value(*d, i + 2, hooks));
        },
        higher, std::nullopt, hooks_);
}

// NUMERICS, power sets: a multiset whose components of odd multiplicity are kept, once. Blocks at
// even powers do not change a multiplicity's parity and are not drawn: the number of blocks at
// odd powers is Poisson(lambda), lambda = sum_(j odd) a_j / j = (log MSET(A) + log PSET(A)) / 2,
// and the power of each is j with probability a_j / (j lambda). Each block's component counts once.
void Compiler::power_set_laws(SamplerNode &node, const ErrorFloat &value) {
    node.kind = SamplerNodeKind::PowerSet;
    ComponentDraw &draw = *node.draw;
    const ErrorFloat one = ErrorFloat::of_integer(1, value.precision());
    const ErrorFloat multisets =
        expression_value(draw.level, polya(PolyaForm{&multiset_operator(), 0, std::nullopt}, draw.child_gf));
    const ErrorFloat odd = scale(Rational(1, 2), log(multisets) + log(value));
    draw.laws.emplace_back(poisson_weights(odd, exp(-odd)), one, std::nullopt, hooks_);
    ComponentDraw *d = &draw;
    draw.laws.emplace_back(
        [d](std::uint64_t i, const ComputationHooks &hooks) {
            return scale(Rational(1, 2 * i + 1), powered_value(*d, 2 * i + 1, hooks));
        },
        odd, std::nullopt, hooks_);
}

// NUMERICS, cycles: the power j with probability phi(j)/j log(1 / (1 - a_j)) / CYC(A); the number
// of components at that power is drawn next, from logarithmic_table.
void Compiler::cycle_laws(SamplerNode &node, const ErrorFloat &value) {
    node.kind = SamplerNodeKind::Cycle;
    ComponentDraw *d = node.draw.get();
    const UnboundedPart *logarithms = d->op->part(PartShape::LogSum);
    if (!logarithms) abort_missing_value();
    d->laws.emplace_back(
        [d, logarithms](std::uint64_t i, const ComputationHooks &hooks) {
            const std::uint64_t j = i + 1;
            return scale(logarithms->weight_of(j), ball_log_inverse_complement(powered_value(*d, j, hooks)));
        },
        value, std::nullopt, hooks_);
}

}  // namespace tarnix
