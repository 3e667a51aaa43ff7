// Structural walks over expressions: visiting every call, and rewriting calls or variables.
#pragma once

#include <functional>
#include <optional>

#include "math/expr.h"

namespace tarnix {

// Calls visit(call) for every Call in the expression, in printing order (a sum's terms left to
// right, a call before the calls inside its arguments). A subexpression that occurs several
// times is visited at every occurrence.
void for_each_call(const Expr &expr, const std::function<void(const Expr &call)> &visit);

// Calls visit(operand) for the operand of every Polya node in the expression, inner nodes (inside
// other operands) before the nodes around them.
void for_each_polya_operand(const Expr &expr, const std::function<void(const Expr &operand)> &visit);

// Rebuilds the expression bottom-up, asking replace(e) at every node first: a value is the
// replacement of the whole node, which is not visited again; std::nullopt descends into the
// node's operands. Unchanged subexpressions keep their nodes, and a node shared by several
// parents (the same node, not merely an equal one) is rewritten once, replace() being asked
// once for it. The result is normalised.
Expr rewrite(const Expr &expr, const std::function<std::optional<Expr>(const Expr &node)> &replace);

// Every call replaced by replace(call), in one pass (the arguments of a replaced call are not
// visited, nor is the replacement).
Expr replace_calls(const Expr &expr, const std::function<Expr(const Expr &call)> &replace);

// Every variable, wherever it stands (also inside call arguments), replaced by replace(symbol).
Expr replace_variables(const Expr &expr, const std::function<Expr(Symbol variable)> &replace);

}  // namespace tarnix
