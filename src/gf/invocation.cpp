/*
 * Turns class GF calls into Invocations and gathers them. invocation_of_call reads a call's class
 * and the common exponent of its arguments, and collect_invocations applies it to every call in an
 * expression. class_invocations walks a definition tree, and context_invocations merges those
 * results over every class the context defines. The results are sets, so a class met twice at the
 * same exponent appears once.
 */
#include "gf/invocation.h"

#include "gf/class_gf.h"
#include "math/expr_walk.h"
#include "support/failure.h"

namespace tarnix {

std::string to_string(const Invocation &invocation) {
    std::string text = invocation.class_symbol.display();
    // Exponent 1 prints the bare display name; exponent 3 appends "^3".
    if (invocation.exponent != 1) text += "^" + std::to_string(invocation.exponent);
    return text;
}

Invocation invocation_of_call(Symbol function, const std::vector<Expr> &arguments) {
    // Starts at 1, so a call without arguments stays the plain class.
    std::uint16_t exponent = 1;
    if (arguments.size() == 1) {
        const Expr &argument = arguments.front();
        // A Power argument such as z^2 gives its exponent; a plain Variable keeps the default 1.
        if (argument.kind() == ExprKind::Power) exponent = variable_exponent(argument).exponent;
        else if (argument.kind() != ExprKind::Variable)
            abort_with("Unexpected match_args type: " + to_string(argument));
    } else if (!arguments.empty()) {
        // With several arguments, each must share the first one's exponent: (x^2, y^2) gives 2,
        // while (x^2, y^3) aborts.
        exponent = variable_exponent(arguments.front()).exponent;
        for (std::size_t i = 1; i < arguments.size(); ++i)
            if (variable_exponent(arguments[i]).exponent != exponent)
                abort_not_implemented("Did not expect mismatched exponents in class GF call.");
    }
    if (exponent == 0) abort_with("Exponent must be non-zero for class symbol");
    return Invocation{ClassSymbol{function.printed_name(), function}, exponent};
}

Invocation invocation_of_call(const Expr &call) { return invocation_of_call(call.symbol(), call.operands()); }

InvocationSet collect_invocations(const Expr &expr) {
    InvocationSet invocations;
    for_each_call(expr, [&](const Expr &call) { invocations.insert(invocation_of_call(call)); });
    return invocations;
}

InvocationSet class_invocations(const SpecNode &node) {
    const SpecNode &resolved = node.resolved();
    // A reference names its class directly, at exponent 1.
    if (auto reference = resolved.get_if<ClassRefNode>()) return {Invocation{reference->class_symbol, 1}};
    auto constructor = resolved.get_if<Constructor>();
    if (!constructor) return {};
    // Operator constructors are read from the calls in their generating function, so powered calls
    // inside it come out with their exponents.
    if (constructor->is_operator()) return collect_invocations(constructor_gf(*constructor));
    InvocationSet invocations;
    // Other constructors take the union over their children; merge moves over only the invocations
    // not yet present.
    for (const auto &child : constructor->children) invocations.merge(class_invocations(child));
    return invocations;
}

InvocationSet context_invocations(const SpecContext &context) {
    InvocationSet invocations;
    for (const auto &symbol : context.class_symbols())
        if (const Class *cls = context.get_class(symbol)) invocations.merge(class_invocations(cls->definition));
    return invocations;
}

}  // namespace tarnix
