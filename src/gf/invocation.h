// Invocations: which classes an expression calls, and at which power of the variables.
//
// A class GF call is a class symbol applied to the context's variables, each possibly raised to
// a power: B(x, y) is class B itself, B(x^2, y^2) class B at the squares of the variables. An
// Invocation names one such use by the class and the common exponent of the arguments.
// Failures abort with the texts given at each function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "math/call_arguments.h"
#include "math/expr.h"
#include "spec/spec_context.h"
#include "spec/spec_node.h"
#include "symbol/symbol.h"

namespace tarnix {

struct Invocation {
    ClassSymbol class_symbol;
    std::uint16_t exponent = 1;  // at least 1

    friend bool operator==(const Invocation &, const Invocation &) = default;
};

// "B" for exponent 1, "B^2" otherwise; for messages and test output.
std::string to_string(const Invocation &invocation);

}  // namespace tarnix

template <>
struct std::hash<tarnix::Invocation> {
    std::size_t operator()(const tarnix::Invocation &i) const noexcept {
        return std::hash<tarnix::ClassSymbol>{}(i.class_symbol) * 65537u + i.exponent;
    }
};

namespace tarnix {

using InvocationSet = std::unordered_set<Invocation>;

// The invocation of the call function(arguments): the class whose key is the function's printed
// name, and the common exponent of the arguments. A single argument that is neither a variable nor
// a power aborts with "Unexpected match_args type: " and its text; unequal exponents with
// "not yet implemented: Did not expect mismatched exponents in class GF call."; exponent 0 with
// "Exponent must be non-zero for class symbol". A call without arguments (a context without
// variables) is the plain class, exponent 1. This is what an evaluator needs for a call
// C(z^k, u^k) met during evaluation: the class C and k.
Invocation invocation_of_call(Symbol function, const std::vector<Expr> &arguments);
Invocation invocation_of_call(const Expr &call);

// The invocations of every call in the expression.
InvocationSet collect_invocations(const Expr &expr);

// The invocations a definition needs: a reference gives (C, 1); a Sequence, Diagonal, Cycle or
// Multiset those of its class_gf (whose failures abort here with their messages); a Union,
// Product or Difference the union over its children; atoms, Empty and Star none.
InvocationSet class_invocations(const SpecNode &node);

// The union of class_invocations over the definitions of all classes of the context.
InvocationSet context_invocations(const SpecContext &context);

}  // namespace tarnix
