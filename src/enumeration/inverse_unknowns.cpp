#include "enumeration/inverse_unknowns.h"

#include <string>
#include <unordered_map>

#include "gf/invocation.h"
#include "math/expr_walk.h"

namespace tarnix {

namespace {

// Whether e calls one of the unknowns (at any power of the variables).
bool calls_any(const Expr &e, const std::unordered_set<Symbol> &unknowns) {
    bool found = false;
    for_each_call(e, [&](const Expr &call) { found = found || unknowns.count(call.symbol()) > 0; });
    return found;
}

// Whether e holds a Polya node whose operand calls one of the unknowns.
bool polya_over_unknowns(const Expr &e, const std::unordered_set<Symbol> &unknowns) {
    bool found = false;
    for_each_polya_operand(e, [&](const Expr &operand) { found = found || calls_any(operand, unknowns); });
    return found;
}

// A symbol for the inverse unknown number k that no class of the system has.
Symbol fresh_symbol(std::size_t k, const std::unordered_set<Symbol> &taken) {
    std::string key = "\x01inverse " + std::to_string(k);
    while (true) {
        Symbol symbol = make_class_symbol(key).symbol;
        if (taken.count(symbol) == 0) return symbol;
        key += "'";
    }
}

// 1 - b, without the 1 when b is a sum that starts with it (expressions are never expanded, and
// 1 - (1 - T) would be evaluated as it stands).
Expr one_minus(const Expr &b) {
    if (b.kind() == ExprKind::Sum && b.operands().front() == number(1)) {
        std::vector<Expr> rest(b.operands().begin() + 1, b.operands().end());
        return -sum(rest);
    }
    return number(1) - b;
}

}  // namespace

std::optional<Expr> derivative_by_call(const Expr &e, Symbol by, const std::unordered_set<Symbol> &unknowns) {
    switch (e.kind()) {
    case ExprKind::Number:
    case ExprKind::Variable: return number(0);
    case ExprKind::Call:
        return e.symbol() == by && invocation_of_call(e).exponent == 1 ? number(1) : number(0);
    case ExprKind::Polya:
        if (calls_any(e, unknowns)) return std::nullopt;
        return number(0);
    case ExprKind::Function: {
        // exp' = exp, (e^x - 1)' = e^x, log(1/(1 - x))' = 1/(1 - x).
        const Expr &inner = e.operands().front();
        auto d = derivative_by_call(inner, by, unknowns);
        if (!d) return std::nullopt;
        if (d->is_zero()) return number(0);
        if (e.function() == ElementaryFunction::LogInverseComplement) return pow(one_minus(inner), -1) * *d;
        return elementary(ElementaryFunction::Exp, inner) * *d;
    }
    case ExprKind::Sum: {
        std::vector<Expr> terms;
        for (const Expr &term : e.operands()) {
            auto d = derivative_by_call(term, by, unknowns);
            if (!d) return std::nullopt;
            terms.push_back(std::move(*d));
        }
        return sum(terms);
    }
    case ExprKind::Power: {
        auto d = derivative_by_call(e.base(), by, unknowns);
        if (!d) return std::nullopt;
        if (d->is_zero()) return number(0);
        return number(e.exponent()) * pow(e.base(), e.exponent() - 1) * *d;
    }
    case ExprKind::Product: {
        // c * f_1 * ... * f_m: the sum over i of c * df_i * the other factors.
        const std::vector<Expr> &factors = e.operands();
        std::vector<Expr> terms;
        for (std::size_t i = 0; i < factors.size(); ++i) {
            auto d = derivative_by_call(factors[i], by, unknowns);
            if (!d) return std::nullopt;
            if (d->is_zero()) continue;
            std::vector<Expr> rest{number(e.number()), std::move(*d)};
            for (std::size_t j = 0; j < factors.size(); ++j)
                if (j != i) rest.push_back(factors[j]);
            terms.push_back(product(rest));
        }
        return sum(terms);
    }
    }
    return std::nullopt;
}

std::optional<InverseUnknowns> with_inverse_unknowns(const std::vector<Expr> &equations,
                                                     const std::vector<Symbol> &unknowns,
                                                     const std::vector<Expr> &arguments,
                                                     const std::unordered_set<Symbol> &taken) {
    std::unordered_set<Symbol> members(unknowns.begin(), unknowns.end());
    for (const Expr &equation : equations)
        if (polya_over_unknowns(equation, members)) return std::nullopt;

    InverseUnknowns system;
    std::unordered_map<Expr, Expr> calls_by_base;  // base (rewritten) -> the call of its inverse
    std::unordered_set<Symbol> avoided = taken;
    std::vector<Expr> bases;
    // Inner inverses first: rewrite() replaces a node before descending, so a base is rewritten
    // (its own inverses replaced) before it is looked up.
    std::function<Expr(const Expr &)> replace_inverses = [&](const Expr &e) -> Expr {
        return rewrite(e, [&](const Expr &node) -> std::optional<Expr> {
            if (node.kind() != ExprKind::Power || node.exponent() > 0 || !calls_any(node.base(), members))
                return std::nullopt;
            Expr base = replace_inverses(node.base());
            auto found = calls_by_base.find(base);
            if (found == calls_by_base.end()) {
                const Symbol symbol = fresh_symbol(system.inverse_symbols.size(), avoided);
                avoided.insert(symbol);
                system.inverse_symbols.push_back(symbol);
                bases.push_back(base);
                found = calls_by_base.emplace(base, call(symbol, arguments)).first;
            }
            return pow(found->second, -node.exponent());
        });
    };
    for (const Expr &equation : equations) system.member_equations.push_back(replace_inverses(equation));
    if (system.inverse_symbols.empty()) return std::nullopt;
    for (std::size_t k = 0; k < bases.size(); ++k) {
        const Expr u = call(system.inverse_symbols[k], arguments);
        system.inverse_equations.push_back(number(1) + one_minus(bases[k]) * u);
    }

    // The jacobian over members and inverses.
    std::vector<Symbol> all = unknowns;
    all.insert(all.end(), system.inverse_symbols.begin(), system.inverse_symbols.end());
    std::unordered_set<Symbol> every(all.begin(), all.end());
    std::vector<const Expr *> rows;
    for (const Expr &e : system.member_equations) rows.push_back(&e);
    for (const Expr &e : system.inverse_equations) rows.push_back(&e);
    system.jacobian.assign(rows.size(), std::vector<Expr>(all.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < all.size(); ++c) {
            auto d = derivative_by_call(*rows[r], all[c], every);
            if (!d) return std::nullopt;
            system.jacobian[r][c] = std::move(*d);
        }
    return system;
}

}  // namespace tarnix
