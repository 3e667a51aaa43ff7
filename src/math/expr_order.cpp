// The canonical order of expressions, used to sort the terms of sums and the factors of products.
//
// Every non-number is viewed as coefficient · f1^e1 · ... · fn^en (a lone factor is a product of
// one factor with coefficient 1, a non-power is a power with exponent 1), and compared factor by
// factor, then by the number of factors, then by coefficient. Because normal forms are unique,
// this is a total order that is zero exactly on equal expressions.
#include <compare>

#include "math/expr.h"

namespace tarnix {
namespace {

int sign_of(int value) { return (value > 0) - (value < 0); }
int sign_of(std::strong_ordering order) { return (order > 0) - (order < 0); }

template <class T>
int three_way(const T &a, const T &b) {
    return (a > b) - (a < b);
}

int compare_lists(const Expr *a, std::size_t a_size, const Expr *b, std::size_t b_size);

int compare_lists(const std::vector<Expr> &a, const std::vector<Expr> &b) {
    return compare_lists(a.data(), a.size(), b.data(), b.size());
}

int base_rank(ExprKind kind) {
    switch (kind) {
    case ExprKind::Variable: return 0;
    case ExprKind::Call: return 1;
    case ExprKind::Polya: return 2;
    case ExprKind::Function: return 3;
    default: return 4;  // Sum: the only other kind a base can be
    }
}

// Symbols by printed name, so that the order (and thus the printed form) does not depend on the
// order in which the process created its symbols; the index only separates equal names.
int compare_symbols(const Expr &a, const Expr &b) {
    if (a.symbol() == b.symbol()) return 0;
    // The node keeps a pointer to its symbol's printed name: no symbol-table lookup per comparison.
    const std::string &a_name = *detail::ExprAccess::node(a).name;
    const std::string &b_name = *detail::ExprAccess::node(b).name;
    if (int c = a_name.compare(b_name)) return sign_of(c);
    return three_way(a.symbol().index(), b.symbol().index());
}

int compare_polya_forms(const PolyaForm &a, const PolyaForm &b) {
    if (int c = three_way(static_cast<int>(a.op->order), static_cast<int>(b.op->order))) return c;
    if (int c = three_way(a.low, b.low)) return c;
    // A bounded range before an unbounded one.
    if (int c = three_way(a.high.has_value(), b.high.has_value())) return -c;
    return a.high ? three_way(*a.high, *b.high) : 0;
}

// Bases are Variables, Calls, Polya nodes or Sums.
int compare_bases(const Expr &a, const Expr &b) {
    if (a.identity() == b.identity()) return 0;
    if (int c = three_way(base_rank(a.kind()), base_rank(b.kind()))) return c;
    switch (a.kind()) {
    case ExprKind::Variable: return compare_symbols(a, b);
    case ExprKind::Call:
        if (int c = compare_symbols(a, b)) return c;
        return compare_lists(a.operands(), b.operands());
    case ExprKind::Polya:
        if (int c = compare_polya_forms(a.polya_form(), b.polya_form())) return c;
        return compare_lists(a.operands(), b.operands());
    case ExprKind::Function:
        if (int c = three_way(static_cast<int>(a.function()), static_cast<int>(b.function()))) return c;
        return compare_lists(a.operands(), b.operands());
    default: return compare_lists(a.operands(), b.operands());
    }
}

// Factors are powers or bases.
int compare_factors(const Expr &a, const Expr &b) {
    if (int c = compare_bases(a.base(), b.base())) return c;
    return three_way(a.exponent(), b.exponent());
}

int compare_lists(const Expr *a, std::size_t a_size, const Expr *b, std::size_t b_size) {
    for (std::size_t i = 0; i < a_size && i < b_size; ++i)
        if (int c = compare(a[i], b[i])) return c;
    return three_way(a_size, b_size);
}

}  // namespace

int compare(const Expr &a, const Expr &b) {
    if (a.identity() == b.identity()) return 0;
    bool a_number = a.is_number(), b_number = b.is_number();
    if (a_number || b_number) {
        if (a_number && b_number) return sign_of(a.number() <=> b.number());
        return a_number ? -1 : 1;
    }
    if (a.kind() == ExprKind::Product || b.kind() == ExprKind::Product) {
        const Expr *a_factors = a.kind() == ExprKind::Product ? a.operands().data() : &a;
        std::size_t a_size = a.kind() == ExprKind::Product ? a.operands().size() : 1;
        const Expr *b_factors = b.kind() == ExprKind::Product ? b.operands().data() : &b;
        std::size_t b_size = b.kind() == ExprKind::Product ? b.operands().size() : 1;
        for (std::size_t i = 0; i < a_size && i < b_size; ++i)
            if (int c = compare_factors(a_factors[i], b_factors[i])) return c;
        if (int c = three_way(a_size, b_size)) return c;
        return sign_of(a.number() <=> b.number());
    }
    return compare_factors(a, b);
}

}  // namespace tarnix
