// Printing of expressions in the usual mathematical form.
//
// A sum prints its terms joined by " + " or " - " (a negative coefficient gives the minus);
// a term prints its coefficient's numerator and its factors with positive exponents over the
// coefficient's denominator and its factors with negative exponents: "T(z)^2/2",
// "2*T(z^3)/3", "z/(1 - T(z))". Sums standing as factors are parenthesised.
#include <flint/fmpq.h>
#include <flint/fmpz.h>

#include <ostream>

#include "math/expr.h"

namespace tarnix {
namespace {

void print(const Expr &e, std::string &out);

std::string integer_text(const fmpz *value) {
    Integer copy;
    fmpz_abs(copy.raw(), value);
    return copy.to_decimal();
}

void print_factor(const Expr &base, long exponent, std::string &out) {
    bool parenthesise = base.kind() == ExprKind::Sum;
    if (parenthesise) out += '(';
    print(base, out);
    if (parenthesise) out += ')';
    if (exponent != 1) out += '^' + std::to_string(exponent);
}

std::string joined(const std::vector<std::string> &parts) {
    std::string text;
    for (const auto &part : parts) {
        if (!text.empty()) text += '*';
        text += part;
    }
    return text;
}

// A term other than a sum: a number, a product, a power or a base. With absolute set, the sign
// of the coefficient is left out (the enclosing sum prints it).
void print_term(const Expr &e, bool absolute, std::string &out) {
    const fmpq *coefficient = e.number().raw();
    if (!absolute && e.number().is_negative()) out += '-';
    std::vector<std::string> numerator, denominator;
    if (!fmpz_is_pm1(fmpq_numref(coefficient))) numerator.push_back(integer_text(fmpq_numref(coefficient)));
    if (!fmpz_is_one(fmpq_denref(coefficient))) denominator.push_back(integer_text(fmpq_denref(coefficient)));

    const Expr *factors = nullptr;
    std::size_t count = 0;
    if (e.kind() == ExprKind::Product) {
        factors = e.operands().data();
        count = e.operands().size();
    } else if (!e.is_number()) {
        factors = &e;
        count = 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        long exponent = factors[i].exponent();
        std::string text;
        print_factor(factors[i].base(), exponent < 0 ? -exponent : exponent, text);
        (exponent < 0 ? denominator : numerator).push_back(std::move(text));
    }

    out += numerator.empty() ? std::string("1") : joined(numerator);
    if (denominator.empty()) return;
    out += '/';
    if (denominator.size() == 1) out += denominator.front();
    else out += '(' + joined(denominator) + ')';
}

void print(const Expr &e, std::string &out) {
    switch (e.kind()) {
    case ExprKind::Variable: out += *detail::ExprAccess::node(e).name; return;
    case ExprKind::Call: {
        out += *detail::ExprAccess::node(e).name;
        out += '(';
        bool first = true;
        for (const auto &argument : e.operands()) {
            if (!first) out += ", ";
            first = false;
            print(argument, out);
        }
        out += ')';
        return;
    }
    case ExprKind::Function:
        if (e.function() == ElementaryFunction::LogInverseComplement) {
            out += "log(1/(1 - ";
            print(e.operands().front(), out);
            out += "))";
            return;
        }
        out += function_name(e.function());
        out += '(';
        print(e.operands().front(), out);
        out += ')';
        return;
    case ExprKind::Polya: {
        const PolyaForm &form = e.polya_form();
        out += form.op->name;
        const std::uint32_t whole_low = form.op->least_count;
        if (form.high && *form.high == form.low) {
            out += '[' + std::to_string(form.low) + ']';
        } else if (form.low != whole_low || form.high) {
            out += '[' + std::to_string(form.low) + "..";
            if (form.high) out += std::to_string(*form.high);
            out += ']';
        }
        out += '(';
        print(e.operands().front(), out);
        out += ')';
        return;
    }
    case ExprKind::Sum: {
        bool first = true;
        for (const auto &term : e.operands()) {
            bool negative = term.number().is_negative();
            if (first) out += negative ? "-" : "";
            else out += negative ? " - " : " + ";
            first = false;
            print_term(term, true, out);
        }
        return;
    }
    default: print_term(e, false, out);
    }
}

}  // namespace

std::string to_string(const Expr &expr) {
    std::string text;
    print(expr, text);
    return text;
}

std::ostream &operator<<(std::ostream &out, const Expr &expr) { return out << to_string(expr); }

}  // namespace tarnix
