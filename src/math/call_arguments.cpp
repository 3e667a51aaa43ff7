#include "math/call_arguments.h"

#include "support/failure.h"

namespace tarnix {
namespace {

const char *const kExponentConversionError = "integer out of range for an unsigned 16-bit exponent";

std::uint16_t exponent_of_count(long exponent) {
    if (exponent < 0 || exponent > 65535) abort_error_value(kExponentConversionError);
    return static_cast<std::uint16_t>(exponent);
}

}  // namespace

VariableExponent variable_exponent(const Expr &argument) {
    switch (argument.kind()) {
    case ExprKind::Variable: return {argument.symbol(), 1};
    case ExprKind::Power: {
        const Expr &base = argument.base();
        if (base.kind() != ExprKind::Variable && base.kind() != ExprKind::Call) abort_with("");
        // Exponents of this expression layer are always integers, so the "is a number" check
        // of the exponent cannot fail; its range can.
        return {base.symbol(), exponent_of_count(argument.exponent())};
    }
    default: abort_with("Unexpected atom type in arguments.");
    }
}

ExponentMap exponent_map(const std::vector<Expr> &arguments) {
    ExponentMap map;
    for (const auto &argument : arguments) {
        VariableExponent ve = variable_exponent(argument);
        map.insert_or_assign(ve.symbol, ve.exponent);
    }
    return map;
}

}  // namespace tarnix
