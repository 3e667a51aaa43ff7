// Symbolic expressions: a small, immutable, structurally shared expression type.
//
// An Expr is a cheap handle (one shared pointer) on an immutable node. Nodes are
//   Number    a rational constant
//   Variable  a symbol standing for a formal variable
//   Call      a symbol applied to argument expressions (a class generating function C(z, u))
//   Sum       two or more terms
//   Product   a rational coefficient and factors
//   Power     a base raised to an integer exponent (never 0 or 1)
//   Polya     an operator applied to one operand over a range of component counts (see
//             PolyaForm): the multisets, power sets, cycles, ... of the operand's objects
//   Function  an elementary function of one operand (ElementaryFunction): the exponential and
//             logarithm of the generating functions of labelled sets and cycles
// Differences and quotients are not node kinds: a - b is a + (-1)·b and a / b is a·b^-1.
//
// Every constructor normalises its result at once, and nothing is ever expanded:
//   - numbers fold: 2 + 3 = 5, (1/2)^2 = 1/4;
//   - 0 + x = x, 0·x = 0, 1·x = x, x^0 = 1, x^1 = x;
//   - nested sums and products flatten;
//   - equal terms of a sum merge by adding their coefficients (x + x = 2x, x - x = 0);
//   - equal bases of a product merge by adding exponents (x·x = x^2, x·x^-1 = 1);
//   - (x^a)^b = x^(ab), and an integer power distributes over a product: (2xy)^2 = 4x^2y^2;
//   - sums and products keep their terms and factors in one canonical order (see compare).
// So two expressions built in different ways from the same terms compare equal, and the
// equality and hash below are structural.
//
// Invariants of the node kinds (relied on by printing, comparison and evaluation):
//   Sum:     at most one Number term, standing first; no term is a Sum; no two terms differ only
//            in their numeric coefficient.
//   Product: coefficient != 0; factors are Variables, Calls, Sums or Powers, never Numbers or
//            Products; no two factors share a base; either the coefficient is not 1 and there is
//            at least one factor, or there are at least two factors.
//   Power:   the base is a Variable, Call, Polya, Function or Sum; the exponent is neither 0 nor 1.
//   Polya:   one operand, not the number 0; a nonempty count range from the least count on.
//   Function: one operand, not the number 0.
//
// Failures abort: division by zero ("Division by zero"), an exponent that leaves the 64-bit
// range ("Exponent overflow"), and a numeric power too large to hold ("Number too large").
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "math/integer.h"
#include "math/operator.h"
#include "symbol/symbol.h"

namespace tarnix {

enum class ExprKind : std::uint8_t { Number, Variable, Call, Sum, Product, Power, Polya, Function };

// The elementary functions of Function nodes:
//   Exp                   e^x
//   ExpMinusOne           e^x - 1, a form of its own so that it keeps its relative accuracy at tiny x
//   LogInverseComplement  log(1/(1 - x)), defined for x < 1
enum class ElementaryFunction : std::uint8_t { Exp, ExpMinusOne, LogInverseComplement };

// A Polya node applies an operator (operator.h) to one operand A over a range of component counts
// low..high (high absent: without end): the sum of the operator's values of exactly k components
// for k in the range, for instance MSET = exp(sum_j a_j / j) over all counts from 0 and
// CYC = sum_j phi(j)/j log(1/(1 - a_j)) over all counts from 1, with a_j = A[j].
struct PolyaForm {
    const Operator *op = nullptr;
    std::uint32_t low = 0;
    std::optional<std::uint32_t> high;  // absent: no upper count

    bool bounded() const { return high.has_value(); }
    friend bool operator==(const PolyaForm &, const PolyaForm &) = default;
};

namespace detail {
struct ExprNode;
struct ExprAccess;
}  // namespace detail

class Expr {
public:
    // The number 0.
    Expr();

    ExprKind kind() const;
    bool is_number() const { return kind() == ExprKind::Number; }
    bool is_zero() const;
    bool is_one() const;

    // Number: its value. Product: its coefficient. Any other kind: 1.
    const Rational &number() const;
    // Variable and Call: the symbol (the called function for a Call).
    Symbol symbol() const;
    // Call: the arguments; Sum: the terms; Product: the factors (without the coefficient);
    // Power: one entry, the base; Number and Variable: empty.
    const std::vector<Expr> &operands() const;
    // Power: the base and the exponent. Any other kind: the expression itself and 1.
    const Expr &base() const;
    long exponent() const;
    // Polya: the operator and its range of counts (the operand is operands().front()).
    const PolyaForm &polya_form() const;
    // Function: the function (the operand is operands().front()).
    ElementaryFunction function() const;

    // The structural hash (equal expressions hash equally).
    std::size_t hash() const;
    // The node's address: equal for handles on the same node.
    const void *identity() const { return node_.get(); }
    // Whether another handle shares this node (an expression held twice, or a subexpression of
    // two parents). Evaluation keeps the values of shared nodes for the rest of its pass.
    bool is_shared() const { return node_.use_count() > 1; }

    friend bool operator==(const Expr &a, const Expr &b);

private:
    friend struct detail::ExprAccess;
    explicit Expr(std::shared_ptr<const detail::ExprNode> node) : node_(std::move(node)) {}

    std::shared_ptr<const detail::ExprNode> node_;
};

namespace detail {

// The immutable node behind an Expr. Fields not used by a kind keep their defaults.
struct ExprNode {
    ExprKind kind = ExprKind::Number;
    std::size_t hash = 0;
    Symbol symbol;                        // Variable, Call
    const std::string *name = nullptr;    // the symbol's printed name (stable in the table)
    long exponent = 1;                    // Power
    Rational value;                       // Number: the value; Product: the coefficient; else 1
    std::vector<Expr> operands;           // Call: arguments; Sum: terms; Product: factors; Power: base;
                                          // Polya: the operand
    PolyaForm polya;                      // Polya
    ElementaryFunction function = ElementaryFunction::Exp;  // Function
};

// Access to the node, for the expression layer's own files.
struct ExprAccess {
    static const ExprNode &node(const Expr &e) { return *e.node_; }
    static Expr wrap(std::shared_ptr<const ExprNode> node) { return Expr(std::move(node)); }
};

}  // namespace detail

inline ExprKind Expr::kind() const { return node_->kind; }
inline const Rational &Expr::number() const { return node_->value; }
inline Symbol Expr::symbol() const { return node_->symbol; }
inline const std::vector<Expr> &Expr::operands() const { return node_->operands; }
inline const Expr &Expr::base() const {
    return node_->kind == ExprKind::Power ? node_->operands.front() : *this;
}
inline long Expr::exponent() const { return node_->exponent; }
inline const PolyaForm &Expr::polya_form() const { return node_->polya; }
inline ElementaryFunction Expr::function() const { return node_->function; }
inline std::size_t Expr::hash() const { return node_->hash; }

// Leaves.
Expr number(const Rational &value);
Expr number(long value);
Expr variable(Symbol symbol);
Expr variable(const Variable &variable);
// A function application; the arguments are kept as given.
Expr call(Symbol function, std::vector<Expr> arguments);

// The operator of `form` applied to `operand`. Normalised: the range starts at the operator's
// least count or more (a cycle's at 1); an empty range gives 0; an operator whose count 0 is the
// empty collection gives 1 for at most 0 components; the operand 0 (no objects) gives 1 for such
// an operator whose range holds the count 0, and 0 otherwise.
Expr polya(PolyaForm form, Expr operand);

// An elementary function of `operand`; of the number 0 it is that function's value there (1 for
// Exp, 0 for the others).
Expr elementary(ElementaryFunction function, Expr operand);
// "exp", "expm1", "log1/(1-x)" as printed.
const char *function_name(ElementaryFunction function);

// Arithmetic, normalised as described above.
Expr operator+(const Expr &a, const Expr &b);
Expr operator-(const Expr &a, const Expr &b);
Expr operator-(const Expr &a);
Expr operator*(const Expr &a, const Expr &b);
Expr operator/(const Expr &a, const Expr &b);
Expr pow(const Expr &base, long exponent);
// N-ary forms: one normalisation for the whole list (n log n, where repeated + would be
// quadratic in the number of terms). The empty sum is 0, the empty product 1.
Expr sum(const std::vector<Expr> &terms);
Expr product(const std::vector<Expr> &factors);

// The canonical order: negative, zero or positive as a sorts before, with or after b; zero
// exactly when a == b. Numbers come first, by value. Other expressions are compared as products
// of powers: factor by factor (each factor by its base, then its exponent), then the number of
// factors, then the coefficient. Bases compare Variables before Calls before Polya nodes before
// Function nodes before Sums; variables and functions by printed name; Polya nodes by operator,
// range and operand; Function nodes by function and operand;
// arguments and terms lexicographically. So z < z^2 < T(z) and T(z)^2 < T(z^2).
int compare(const Expr &a, const Expr &b);

// The usual mathematical form: "T(z)^2/2 + T(z^2)/2", "z/(1 - T(z))", "-x*y^2". Symbols print
// by their printed name; constants first in sums; negative exponents as denominators. Polya nodes
// print as their operator name, the range unless it is the whole one, and the operand:
// "MSET(T(z))", "CYC(z + T(z))", "PSET[2..5](T(z))", "MSET[3..](T(z))", "DIAG[2](T(z))";
// functions as "exp(T(z))", "expm1(T(z))", "log(1/(1 - T(z)))".
std::string to_string(const Expr &expr);
std::ostream &operator<<(std::ostream &out, const Expr &expr);

}  // namespace tarnix

template <>
struct std::hash<tarnix::Expr> {
    std::size_t operator()(const tarnix::Expr &e) const noexcept { return e.hash(); }
};
