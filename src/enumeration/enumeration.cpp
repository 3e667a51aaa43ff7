#include "enumeration/enumeration.h"

#include <algorithm>
#include <unordered_set>

#include "enumeration/inverse_unknowns.h"
#include "gf/class_gf.h"
#include "gf/derive.h"
#include "math/expr_polynomial.h"
#include "math/series_factorials.h"
#include "support/failure.h"

namespace tarnix {

Enumerator::Enumerator(const SpecContext &context, const ClassSymbol &chosen, ComputationHooks hooks)
    : variables_(context.variables()), labelled_(context.labelled_position()), hooks_(std::move(hooks)) {
    if (variables_.empty()) abort_with("Cannot enumerate a specification without variables");
    auto symbols = context.reachable_classes(chosen);
    if (symbols.size() > UINT32_MAX) abort_with("Too many classes to enumerate");
    classes_.reserve(symbols.size());
    for (const auto &symbol : symbols) classes_.push_back(context.require_class(symbol));
    expressions_.reserve(classes_.size());
    for (const auto &cls : classes_) expressions_.push_back(class_gf(cls.definition));
    values_.assign(classes_.size(), Series::zero(variables_.size(), 0));

    for (std::size_t i = 0; i < classes_.size(); ++i) positions_.emplace(classes_[i].symbol.symbol, i);
    const ClassGraph class_system = class_graph(context, symbols);
    const auto &references = class_system.references;
    const auto &graph = class_system.components;
    components_.resize(graph.components.size());
    for (std::size_t c = 0; c < graph.components.size(); ++c) {
        components_[c].members = graph.components[c];
        components_[c].cyclic = graph.cyclic[c];
    }

    // Newton's path needs the derivatives of the classes of every cycle by the classes of their
    // cycle (a definition of a cycle that cannot be derived leaves the whole system to plain
    // substitution; classes outside every cycle need no derivative), and a jacobian that is not
    // nilpotent: its graph of nonzero entries has a cycle. Entries are only computed along the
    // references inside a component: every other entry is zero, or a derivative by a class of an
    // earlier component, whose series is an exact input by the time the component is solved.
    // Entries compare structurally; expressions are normalised, so an entry that cancels to zero
    // is zero.
    bool nilpotent = true;
    std::vector<ExprMatrix> blocks(components_.size());
    for (std::size_t c = 0; c < components_.size(); ++c) {
        if (!components_[c].cyclic) continue;
        const auto &members = components_[c].members;
        ExprMatrix block(members.size(), std::vector<Expr>(members.size()));
        std::vector<std::vector<std::size_t>> nonzero(members.size());
        // (Every member refers to a member, so every definition of the cycle is derived.)
        for (std::size_t r = 0; r < members.size(); ++r) {
            for (std::size_t target : references[members[r]]) {
                auto at = std::lower_bound(members.begin(), members.end(), target);
                if (at == members.end() || *at != target) continue;
                auto derived = derive(classes_[members[r]].definition, classes_[target]);
                if (!derived.ok()) return;
                const auto column = static_cast<std::size_t>(at - members.begin());
                block[r][column] = class_gf(derived.value());
                if (!block[r][column].is_zero()) nonzero[r].push_back(column);
            }
        }
        for (bool cyclic : strongly_connected_components(nonzero).cyclic) nilpotent = nilpotent && !cyclic;
        blocks[c] = std::move(block);
    }
    if (nilpotent) return;
    newton_ = true;
    std::vector<Expr> arguments;
    for (const auto &v : variables_) arguments.push_back(variable(v));
    std::unordered_set<Symbol> taken;
    for (const auto &cls : classes_) taken.insert(cls.symbol.symbol);
    for (std::size_t c = 0; c < components_.size(); ++c) {
        Component &component = components_[c];
        if (!component.cyclic) continue;
        std::vector<Expr> equations;
        std::vector<Symbol> symbols;
        for (std::size_t i : component.members) {
            equations.push_back(expressions_[i]);
            symbols.push_back(classes_[i].symbol.symbol);
        }
        component.unknowns = component.members;
        // Only for a single class: the inverses of a larger system add as many rows to its
        // elimination, whose fill-in costs more than the inverses do (a ring of ten classes with
        // a sequence each: several times slower).
        auto rewritten = component.members.size() == 1
                             ? with_inverse_unknowns(equations, symbols, arguments, taken)
                             : std::nullopt;
        if (!rewritten) {
            component.equations = std::move(equations);
            component.jacobian = std::move(blocks[c]);
            continue;
        }
        // The inverses become unknowns of their own, with series in values_ after the classes'.
        for (std::size_t k = 0; k < rewritten->inverse_symbols.size(); ++k) {
            const Symbol symbol = rewritten->inverse_symbols[k];
            taken.insert(symbol);
            positions_.emplace(symbol, values_.size());
            component.unknowns.push_back(values_.size());
            // Started at 1: the inverse's constant term when its base is 1 - A, A without
            // objects of size 0 (a sequence's), so that no base starts at another constant term
            // (from 0, the base 2 - 1/(1 - T) of nested sequences would start at 2).
            values_.push_back(Series::constant(variables_.size(), 0, Rational(1)));
        }
        component.equations = std::move(rewritten->member_equations);
        for (Expr &e : rewritten->inverse_equations) component.equations.push_back(std::move(e));
        component.jacobian = std::move(rewritten->jacobian);
    }
}

std::optional<Error> Enumerator::compute_to(std::uint16_t up_to) {
    if (computed_up_to_ >= up_to) return std::nullopt;
    return newton_ ? run_newton(up_to) : run_fixed_point(up_to);
}

IntegerPolynomial Enumerator::enumerate(std::uint16_t up_to) {
    Result<IntegerPolynomial> counted = counts(up_to);
    if (!counted) abort_with(counted.error());
    return std::move(counted).value();
}

Result<IntegerPolynomial> Enumerator::counts(std::uint16_t up_to) {
    if (auto error = compute_to(up_to)) return *error;
    auto polynomial = counts_of(values_.front()).to_integer_polynomial(variables_);
    if (!polynomial) return Error{error_value_abort_text(polynomial.error())};
    return polynomial;
}

IntegerPolynomial Enumerator::take_enumeration(std::uint16_t up_to) && {
    if (auto error = compute_to(up_to)) abort_with(error->text);
    values_.resize(1);
    return counts_of(std::move(values_.front())).to_integer_polynomial(variables_).value_or_abort();
}

IntegerPolynomial Enumerator::class_series(const ClassSymbol &symbol) const {
    for (std::size_t i = 0; i < classes_.size(); ++i)
        if (classes_[i].symbol == symbol) return as_polynomial(values_[i]);
    abort_with("Class symbol wasn't found in the enumerator");
}

IntegerPolynomial Enumerator::as_polynomial(const Series &series) const {
    return counts_of(series).to_integer_polynomial(variables_).value_or_abort();
}

Series Enumerator::counts_of(Series series) const {
    if (!labelled_) return series;
    return series_times_factorials(series, *labelled_);
}

IntegerPolynomial enumerate_primary_class(const SpecContext &context, std::uint16_t up_to,
                                          const ComputationHooks &hooks) {
    const auto &symbols = context.class_symbols();
    if (symbols.empty()) abort_index(0, 0);
    Enumerator enumerator(context, symbols.front(), hooks);
    return std::move(enumerator).take_enumeration(up_to);
}

}  // namespace tarnix
