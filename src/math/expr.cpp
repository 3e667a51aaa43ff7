// Construction and normalisation of expressions, equality and hashing.
#include "math/expr.h"

#include <flint/fmpq.h>
#include <flint/fmpz.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "support/failure.h"

namespace tarnix {

using detail::ExprAccess;
using detail::ExprNode;

namespace {

// Numeric powers whose result would need more bits than this abort instead of exhausting memory.
constexpr unsigned long kMaxFoldedBits = 1UL << 30;
// Numerator and denominator are each reduced to their floor residue modulo this prime, so
// rationals of any size hash in one word, and equal rationals, which FLINT keeps in lowest terms,
// hash equally.
constexpr unsigned long kHashModulus = 2305843009213693951UL;  // 2^61 - 1, a prime

// The combination depends on the order of its inputs, so a hash over operands is canonical only
// because sums and products sort their operands before building a node.
std::size_t mix(std::size_t seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

std::size_t rational_hash(const Rational &r) {
    return mix(fmpz_fdiv_ui(fmpq_numref(r.raw()), kHashModulus),
               fmpz_fdiv_ui(fmpq_denref(r.raw()), kHashModulus));
}

// Exponents are added when a product merges equal bases; overflow aborts instead of wrapping.
long checked_add(long a, long b) {
    long result;
    if (__builtin_add_overflow(a, b, &result)) abort_with("Exponent overflow");
    return result;
}

long checked_multiply(long a, long b) {
    long result;
    if (__builtin_mul_overflow(a, b, &result)) abort_with("Exponent overflow");
    return result;
}

// Zero and the integers ±1 are answered directly, at any exponent size. Otherwise the result's bit
// length is bounded by bits·|exponent| and must stay within kMaxFoldedBits: a base of 2 bits
// aborts once |exponent| exceeds 2^29. Here bits is at least 1, since the numerator is nonzero and
// the denominator is at least 1.
Rational rational_power(const Rational &base, long exponent) {
    const fmpz *num = fmpq_numref(base.raw());
    const fmpz *den = fmpq_denref(base.raw());
    if (fmpz_is_zero(num)) {
        if (exponent < 0) abort_with("Division by zero");
        return Rational(0);
    }
    if (fmpz_is_pm1(num) && fmpz_is_one(den)) {
        // For the base -1, the sign survives only for an odd exponent: (-1)^3 = -1, (-1)^4 = 1.
        bool negative = fmpz_sgn(num) < 0 && (exponent % 2 != 0);
        return Rational(negative ? -1 : 1);
    }
    unsigned long bits = std::max(fmpz_bits(num), fmpz_bits(den));
    // Negating in unsigned arithmetic gives the magnitude even for the most negative long, where
    // -exponent would overflow.
    unsigned long magnitude = exponent < 0 ? 0UL - static_cast<unsigned long>(exponent)
                                           : static_cast<unsigned long>(exponent);
    if (magnitude > kMaxFoldedBits / bits) abort_with("Number too large");
    Rational r;
    fmpq_pow_si(r.raw(), base.raw(), exponent);
    return r;
}

Expr wrap(ExprNode node) { return ExprAccess::wrap(std::make_shared<const ExprNode>(std::move(node))); }

Expr make_number(Rational value) {
    ExprNode node;
    node.kind = ExprKind::Number;
    node.hash = mix(static_cast<std::size_t>(ExprKind::Number), rational_hash(value));
    node.value = std::move(value);
    return wrap(std::move(node));
}

// The shared constants are never destroyed: work abandoned on a worker thread may still use them
// while the process exits and runs the destructors of statics.
const Expr &zero_constant() {
    static const Expr *zero = new Expr(make_number(Rational(0)));
    return *zero;
}

const Expr &one_constant() {
    static const Expr *one = new Expr(make_number(Rational(1)));
    return *one;
}

std::size_t operands_hash(std::size_t seed, const std::vector<Expr> &operands) {
    for (const auto &operand : operands) seed = mix(seed, operand.hash());
    return seed;
}

// Node makers for already normalised contents.
Expr make_sum_node(std::vector<Expr> terms) {
    ExprNode node;
    node.kind = ExprKind::Sum;
    node.hash = operands_hash(static_cast<std::size_t>(ExprKind::Sum), terms);
    node.value = Rational(1);
    node.operands = std::move(terms);
    return wrap(std::move(node));
}

Expr make_product_node(Rational coefficient, std::vector<Expr> factors) {
    ExprNode node;
    node.kind = ExprKind::Product;
    node.hash = operands_hash(mix(static_cast<std::size_t>(ExprKind::Product), rational_hash(coefficient)),
                              factors);
    node.value = std::move(coefficient);
    node.operands = std::move(factors);
    return wrap(std::move(node));
}

Expr make_power_node(Expr base, long exponent) {
    ExprNode node;
    node.kind = ExprKind::Power;
    node.hash = mix(mix(static_cast<std::size_t>(ExprKind::Power), static_cast<std::size_t>(exponent)),
                    base.hash());
    node.exponent = exponent;
    node.value = Rational(1);
    node.operands.push_back(std::move(base));
    return wrap(std::move(node));
}

bool expr_less(const Expr &a, const Expr &b) { return compare(a, b) < 0; }

// A term of a sum as coefficient · rest, where rest carries no numeric coefficient.
Expr rest_of_term(const Expr &term) {
    if (term.kind() != ExprKind::Product || term.number().is_one()) return term;
    const auto &factors = term.operands();
    if (factors.size() == 1) return factors.front();
    return make_product_node(Rational(1), factors);
}

Expr scaled_term(const Rational &coefficient, const Expr &rest) {
    if (coefficient.is_one()) return rest;
    if (rest.kind() == ExprKind::Product) return make_product_node(coefficient, rest.operands());
    return make_product_node(coefficient, {rest});
}

}  // namespace

// A default Expr copies the handle of the shared zero node instead of allocating a new one.
Expr::Expr() : Expr(zero_constant()) {}

// Only a Number node can be zero or one: a Product's value is its coefficient, and every other
// kind stores 1.
bool Expr::is_zero() const { return kind() == ExprKind::Number && node_->value.is_zero(); }
bool Expr::is_one() const { return kind() == ExprKind::Number && node_->value.is_one(); }

// The node-identity test answers handles on one node at once; unequal hashes or kinds reject
// cheaply. Otherwise the kind's fields are compared, and the operand vectors compare element by
// element through this same operator, recursively.
bool operator==(const Expr &a, const Expr &b) {
    if (a.identity() == b.identity()) return true;
    if (a.hash() != b.hash() || a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case ExprKind::Number: return a.number() == b.number();
    case ExprKind::Variable: return a.symbol() == b.symbol();
    case ExprKind::Call: return a.symbol() == b.symbol() && a.operands() == b.operands();
    case ExprKind::Sum: return a.operands() == b.operands();
    case ExprKind::Product: return a.number() == b.number() && a.operands() == b.operands();
    case ExprKind::Power: return a.exponent() == b.exponent() && a.base() == b.base();
    case ExprKind::Polya: return a.polya_form() == b.polya_form() && a.operands() == b.operands();
    case ExprKind::Function: return a.function() == b.function() && a.operands() == b.operands();
    }
    return false;
}

Expr polya(PolyaForm form, Expr operand) {
    // The range is raised first so that the empty-range test below sees the operator's least
    // count: for a least count of 1, a requested 0..0 becomes 1..0, which is empty and gives 0.
    form.low = std::max(form.low, form.op->least_count);  // fewer components make no object
    if (form.high && *form.high < form.low) return zero_constant();
    const bool collection = form.op->empty_collection;
    // Comparing the optional with 0 is false when high is absent, so only an explicit upper count
    // of 0 takes this path.
    if (collection && form.high == 0u) return one_constant();  // only the empty collection
    if (operand.is_zero()) {
        return collection && form.low == 0 ? one_constant() : zero_constant();
    }
    ExprNode node;
    node.kind = ExprKind::Polya;
    std::size_t seed = mix(static_cast<std::size_t>(ExprKind::Polya), static_cast<std::size_t>(form.op->order));
    seed = mix(seed, form.low);
    // An absent upper count hashes as 0 and a present one as high + 1, so an upper count of 0 and
    // no upper count hash differently.
    seed = mix(seed, form.high ? std::size_t{*form.high} + 1 : 0);
    node.hash = mix(seed, operand.hash());
    node.value = Rational(1);
    node.polya = form;
    node.operands.push_back(std::move(operand));
    return wrap(std::move(node));
}

Expr elementary(ElementaryFunction function, Expr operand) {
    // Each function is folded to its value at 0: e^0 = 1, e^0 - 1 = 0 and log(1/(1 - 0)) = 0.
    if (operand.is_zero()) return function == ElementaryFunction::Exp ? one_constant() : zero_constant();
    ExprNode node;
    node.kind = ExprKind::Function;
    node.hash = mix(mix(static_cast<std::size_t>(ExprKind::Function), static_cast<std::size_t>(function)), operand.hash());
    node.value = Rational(1);
    node.function = function;
    node.operands.push_back(std::move(operand));
    return wrap(std::move(node));
}

const char *function_name(ElementaryFunction function) {
    switch (function) {
    case ElementaryFunction::Exp: return "exp";
    case ElementaryFunction::ExpMinusOne: return "expm1";
    case ElementaryFunction::LogInverseComplement: return "log1/(1-x)";
    }
    return "?";
}

Expr number(const Rational &value) {
    // The constants 0 and 1 are single shared nodes, so comparisons with them usually succeed at
    // the identity test.
    if (value.is_zero()) return zero_constant();
    if (value.is_one()) return one_constant();
    return make_number(value);
}

Expr number(long value) { return number(Rational(value)); }

Expr variable(Symbol symbol) {
    ExprNode node;
    node.kind = ExprKind::Variable;
    node.hash = mix(static_cast<std::size_t>(ExprKind::Variable), std::hash<Symbol>{}(symbol));
    node.symbol = symbol;
    node.name = &symbol.printed_name();
    node.value = Rational(1);
    return wrap(std::move(node));
}

Expr variable(const Variable &v) { return variable(v.symbol); }

Expr call(Symbol function, std::vector<Expr> arguments) {
    ExprNode node;
    node.kind = ExprKind::Call;
    node.hash = operands_hash(mix(static_cast<std::size_t>(ExprKind::Call), std::hash<Symbol>{}(function)),
                              arguments);
    node.symbol = function;
    node.name = &function.printed_name();
    node.value = Rational(1);
    node.operands = std::move(arguments);
    return wrap(std::move(node));
}

Expr sum(const std::vector<Expr> &terms) {
    // Terms are gathered by their rest (the term without its coefficient); a rest met once keeps
    // its original node, so unchanged subexpressions stay shared.
    struct Gathered {
        Expr rest;
        Rational coefficient;
        Expr original;
        bool merged = false;
    };
    Rational constant(0);
    std::vector<Gathered> gathered;
    std::unordered_map<Expr, std::size_t> position;
    // Numbers fold into the constant. Every other term is keyed by its rest, and the first
    // occurrence fixes its slot, so later equal rests only add coefficients. Trace: x + 2x stores
    // x with 1, then adds 2 to give 3 and rebuilds the term as 3·x; x - x reaches 0, drops out and
    // the sum becomes the number 0.
    auto add_term = [&](const Expr &term) {
        if (term.is_number()) {
            constant += term.number();
            return;
        }
        Expr rest = rest_of_term(term);
        auto [found, inserted] = position.emplace(rest, gathered.size());
        if (inserted) {
            // term.number() is the coefficient of a Product and 1 for any other kind, so a bare x
            // enters with coefficient 1.
            gathered.push_back(Gathered{std::move(rest), term.number(), term});
        } else {
            Gathered &g = gathered[found->second];
            g.coefficient += term.number();
            g.merged = true;
        }
    };
    for (const auto &term : terms) {
        // One level of flattening is enough: a normalised Sum never holds a Sum term.
        if (term.kind() == ExprKind::Sum) {
            for (const auto &inner : term.operands()) add_term(inner);
        } else {
            add_term(term);
        }
    }

    std::vector<Expr> result;
    result.reserve(gathered.size() + 1);
    for (auto &g : gathered) {
        if (g.coefficient.is_zero()) continue;
        result.push_back(g.merged ? scaled_term(g.coefficient, g.rest) : std::move(g.original));
    }
    // Numbers never reach this list, so sorting cannot move the constant; it is put first
    // afterwards, as the Sum invariant requires.
    std::sort(result.begin(), result.end(), expr_less);
    if (result.empty()) return number(constant);
    // A single term with no constant is returned bare, since a Sum node needs at least two terms.
    if (constant.is_zero() && result.size() == 1) return std::move(result.front());
    if (!constant.is_zero()) result.insert(result.begin(), number(constant));
    return make_sum_node(std::move(result));
}

Expr product(const std::vector<Expr> &factors) {
    // Factors are gathered by their base, adding exponents; a base met once keeps its node.
    struct Gathered {
        Expr base;
        long exponent;
        Expr original;
        bool merged = false;
    };
    Rational coefficient(1);
    std::vector<Gathered> gathered;
    std::unordered_map<Expr, std::size_t> position;
    auto add_power = [&](const Expr &factor) {
        // base() of a non-Power is the factor itself with exponent 1, so x and x^2 share the key
        // x. Trace: x·x^-1 gives exponent 1 + (-1) = 0, the entry is skipped and the empty product
        // becomes the number 1.
        auto [found, inserted] = position.emplace(factor.base(), gathered.size());
        if (inserted) {
            gathered.push_back(Gathered{factor.base(), factor.exponent(), factor});
        } else {
            Gathered &g = gathered[found->second];
            g.exponent = checked_add(g.exponent, factor.exponent());
            g.merged = true;
        }
    };
    for (const auto &factor : factors) {
        switch (factor.kind()) {
        // A nested Product gives its coefficient here and its factors one by one below, which
        // flattens it.
        case ExprKind::Number: coefficient *= factor.number(); break;
        case ExprKind::Product:
            coefficient *= factor.number();
            for (const auto &inner : factor.operands()) add_power(inner);
            break;
        default: add_power(factor);
        }
    }
    // A zero coefficient makes the whole product 0, whatever the factors.
    if (coefficient.is_zero()) return zero_constant();

    std::vector<Expr> result;
    result.reserve(gathered.size());
    for (auto &g : gathered) {
        if (g.exponent == 0) continue;
        // An unmerged factor keeps its original node, Power included; a merged one is rebuilt, and
        // exponent 1 gives the bare base because a Power may not have exponent 1.
        if (!g.merged) result.push_back(std::move(g.original));
        else if (g.exponent == 1) result.push_back(std::move(g.base));
        else result.push_back(make_power_node(std::move(g.base), g.exponent));
    }
    std::sort(result.begin(), result.end(), expr_less);
    // With no factors left, the result is the coefficient as a number; a coefficient of 1 with one
    // factor returns that factor, since a Product node would break its invariant.
    if (result.empty()) return number(coefficient);
    if (coefficient.is_one() && result.size() == 1) return std::move(result.front());
    return make_product_node(std::move(coefficient), std::move(result));
}

Expr pow(const Expr &base, long exponent) {
    // This returns before the base is examined, so pow(0, 0) gives 1.
    if (exponent == 0) return one_constant();
    if (exponent == 1) return base;
    switch (base.kind()) {
    case ExprKind::Number: return number(rational_power(base.number(), exponent));
    // (x^a)^b recurses with exponent a·b, so (x^2)^-1 becomes x^-2, and a product of 1 returns the
    // bare base.
    case ExprKind::Power: return pow(base.base(), checked_multiply(base.exponent(), exponent));
    case ExprKind::Product: {
        std::vector<Expr> factors;
        factors.reserve(base.operands().size() + 1);
        // The coefficient and each factor are raised separately and product() renormalises them:
        // (2xy)^2 gives 4, x^2 and y^2, that is 4x^2y^2.
        factors.push_back(number(rational_power(base.number(), exponent)));
        for (const auto &factor : base.operands()) factors.push_back(pow(factor, exponent));
        return product(factors);
    }
    // The remaining kinds (Variable, Call, Sum, Polya, Function) become a Power node directly.
    default: return make_power_node(base, exponent);
    }
}

Expr operator+(const Expr &a, const Expr &b) { return sum({a, b}); }
Expr operator-(const Expr &a) { return product({number(-1), a}); }
Expr operator-(const Expr &a, const Expr &b) { return sum({a, -b}); }
Expr operator*(const Expr &a, const Expr &b) { return product({a, b}); }
// A zero divisor reaches rational_power with exponent -1, which aborts with "Division by zero".
Expr operator/(const Expr &a, const Expr &b) { return product({a, pow(b, -1)}); }

}  // namespace tarnix
