/*
 * Walks and rewrites expression trees. for_each_call visits nodes in preorder with an explicit
 * stack, and for_each_polya_operand recurses in postorder. rewrite runs a Rewriter that asks the
 * callback at each node and descends into the operands when the callback declines. It rebuilds a
 * node only when some operand's identity changed, and memoises shared nodes by identity.
 * replace_calls and replace_variables are rewrite with a callback matching one node kind.
 */
#include "math/expr_walk.h"

#include <unordered_map>
#include <vector>

namespace tarnix {

void for_each_call(const Expr &expr, const std::function<void(const Expr &call)> &visit) {
    // An explicit stack, operands pushed last to first so they are visited first to last.
    std::vector<const Expr *> stack{&expr};
    while (!stack.empty()) {
        const Expr &e = *stack.back();
        stack.pop_back();
        // A call is visited before its operands are pushed, so an outer call comes before the
        // calls in its arguments.
        if (e.kind() == ExprKind::Call) visit(e);
        const auto &operands = e.operands();
        for (auto it = operands.rbegin(); it != operands.rend(); ++it) stack.push_back(&*it);
    }
}

void for_each_polya_operand(const Expr &expr, const std::function<void(const Expr &operand)> &visit) {
    for (const auto &operand : expr.operands()) for_each_polya_operand(operand, visit);
    // Operands are walked first, so a Polya node nested in another's operand is visited before the
    // outer one.
    if (expr.kind() == ExprKind::Polya) visit(expr.operands().front());
}

namespace {

class Rewriter {
public:
    explicit Rewriter(const std::function<std::optional<Expr>(const Expr &)> &replace) : replace_(replace) {}

    Expr run(const Expr &e) {
        // Only shared nodes can be met twice; remember just those (calls and variables too, so
        // replace() is asked once per shared node).
        bool shared = e.is_shared();
        // Unshared nodes are not memoised: they have one parent, so they cannot be met again in
        // this walk.
        if (shared)
            if (auto found = done_.find(e.identity()); found != done_.end()) return found->second;
        Expr result = rewritten(e);
        if (shared) done_.emplace(e.identity(), result);
        return result;
    }

private:
    Expr rewritten(const Expr &e) {
        // A replacement is returned as it stands: neither it nor the node's operands are walked.
        if (auto replaced = replace_(e)) return std::move(*replaced);
        if (e.operands().empty()) return e;
        return rebuild(e);
    }

    Expr rebuild(const Expr &e) {
        std::vector<Expr> operands;
        operands.reserve(e.operands().size() + 1);
        bool changed = false;
        for (const auto &operand : e.operands()) {
            operands.push_back(run(operand));
            // Changes are detected by node identity, not equality, so an equal but rebuilt operand
            // still forces a rebuild.
            changed = changed || operands.back().identity() != operand.identity();
        }
        // Returning e itself keeps the original node, so unchanged subtrees stay shared with the
        // source.
        if (!changed) return e;
        switch (e.kind()) {
        case ExprKind::Call: return call(e.symbol(), std::move(operands));
        case ExprKind::Sum: return sum(operands);
        case ExprKind::Product:
            // The product's numeric coefficient is not among its operands (printing reads it from
            // number()), so it is put back as a number factor.
            operands.push_back(number(e.number()));
            return product(operands);
        case ExprKind::Power: return pow(operands.front(), e.exponent());
        case ExprKind::Polya: return polya(e.polya_form(), std::move(operands.front()));
        case ExprKind::Function: return elementary(e.function(), std::move(operands.front()));
        default: return e;
        }
    }

    // Held by reference: rewrite keeps the callback alive for the Rewriter's whole life, as both
    // live in one call.
    const std::function<std::optional<Expr>(const Expr &)> &replace_;
    // Results by the identity of the source node; the source expression outlives the rewrite,
    // so identities stay valid.
    std::unordered_map<const void *, Expr> done_;
};

}  // namespace

Expr rewrite(const Expr &expr, const std::function<std::optional<Expr>(const Expr &node)> &replace) {
    Rewriter rewriter(replace);
    return rewriter.run(expr);
}

Expr replace_calls(const Expr &expr, const std::function<Expr(const Expr &call)> &replace) {
    return rewrite(expr, [&](const Expr &node) -> std::optional<Expr> {
        if (node.kind() == ExprKind::Call) return replace(node);
        return std::nullopt;
    });
}

Expr replace_variables(const Expr &expr, const std::function<Expr(Symbol variable)> &replace) {
    return rewrite(expr, [&](const Expr &node) -> std::optional<Expr> {
        if (node.kind() == ExprKind::Variable) return replace(node.symbol());
        return std::nullopt;
    });
}

}  // namespace tarnix
