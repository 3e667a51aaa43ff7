// The enumerator: exact counting series of the classes reachable from one class.
//
// The class equations C_i = G_i(z, C_1, ..., C_n) are solved on truncated power series with exact
// rational coefficients (exponential in the labelled variable of a labelled document, whose
// counts are then the coefficients times n!). A recursive system (its jacobian is not nilpotent) is solved by Newton's
// iteration Y <- Y + (I - J(Y))^-1 (G(Y) - Y) with the precision doubled at every step, G and J
// evaluated over series and the linear system solved by elimination over series. Once the
// requested order is reached the iteration goes on at that order until G(Y) = Y holds exactly,
// so every returned coefficient is exact (Newton from zero can lag one step behind when a class
// has a constant term). A single recursive class whose equation holds inverses of expressions of
// itself (sequences) is solved with those inverses as unknowns of their own, which makes its
// system polynomial (inverse_unknowns.h). A system without a usable jacobian, or with a nilpotent
// one, is iterated by plain substitution until nothing changes.
//
// Either way the system is solved one strongly connected component of the class references at a
// time, the classes a component refers to first (their series are then exact inputs): a class
// outside every cycle is one evaluation of its expression, and Newton's iteration and the rounds
// of substitution only run over the classes of one cycle. A chain of 10^4 classes costs 10^4
// evaluations, not 10^4 rounds over all of them, and no jacobian of 10^8 entries.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gf/jacobian.h"
#include "math/expr.h"
#include "math/polynomial.h"
#include "math/series.h"
#include "spec/spec_context.h"
#include "support/failure.h"
#include "support/hooks.h"

namespace tarnix {

class Enumerator {
public:
    // The classes reachable from `chosen` (chosen first), their generating functions and the
    // jacobian of their system. Aborts on a class missing from the context, and on a context
    // without variables (which has nothing to count).
    Enumerator(const SpecContext &context, const ClassSymbol &chosen, ComputationHooks hooks = {});

    // Brings the series to order up_to (unless already there) and returns the chosen class's
    // series, over the context's variables in context order. Aborts on failures: those of
    // counts(), with the error's text, and a quotient without invertible constant term.
    IntegerPolynomial enumerate(std::uint16_t up_to);
    // The same, with the failures of a specification whose counts do not exist or cannot be
    // reached returned as an error (its text is that of enumerate's abort): Newton's system
    // singular or a coefficient that is not an integer (a class with infinitely many objects of
    // some size), a system that never settles, an order too large for the substitution path.
    Result<IntegerPolynomial> counts(std::uint16_t up_to);
    // The same for a caller that wants nothing else from the enumerator: the other series are
    // freed first and the chosen class's coefficients are handed over instead of copied (a long
    // enumeration's result is not held twice). The enumerator is not used after.
    IntegerPolynomial take_enumeration(std::uint16_t up_to) &&;

    // The current series of a class (found by key and symbol); aborts with
    // "Class symbol wasn't found in the enumerator" for an unknown class.
    IntegerPolynomial class_series(const ClassSymbol &symbol) const;

    std::uint16_t computed_up_to() const { return computed_up_to_; }
    const std::vector<Class> &classes() const { return classes_; }

    // Whether the Newton path was chosen (otherwise plain substitution).
    bool uses_newton() const { return newton_; }

private:
    // A strongly connected component of the class references, solved as one system.
    struct Component {
        std::vector<std::size_t> members;  // positions in classes_, ascending
        bool cyclic = false;               // some member refers to a member
        ExprMatrix jacobian;               // Newton path, cyclic components: dG_i/dY_j over the unknowns
        // Newton path, cyclic components: the unknowns (positions in values_: the members, then
        // the inverses made unknowns, see inverse_unknowns.h) and their equations.
        std::vector<std::size_t> unknowns;
        std::vector<Expr> equations;
    };

    // Brings the series to order up_to, unless they are there already. Each step returns nothing,
    // or the failure that counts() returns (the series are then left part-way).
    std::optional<Error> compute_to(std::uint16_t up_to);
    std::optional<Error> run_newton(std::uint16_t up_to);
    std::optional<Error> run_fixed_point(std::uint16_t up_to);
    std::optional<Error> newton_on(const Component &component, std::uint16_t up_to);
    // The members' series by substitution: the order their last iterates agree to.
    Result<std::uint16_t> substitute_on(const Component &component, std::uint16_t up_to);
    IntegerPolynomial as_polynomial(const Series &series) const;
    // The counts of a series: its coefficients, times n! for the exponent n of a labelled variable.
    Series counts_of(Series series) const;

    std::vector<Class> classes_;
    std::vector<Expr> expressions_;
    std::vector<Variable> variables_;
    std::unordered_map<Symbol, std::size_t> positions_;  // of the classes, by their algebra symbols
    std::vector<Component> components_;                 // dependencies first
    std::vector<Series> values_;
    bool newton_ = false;
    // The labelled variable's position: its series are exponential in it.
    std::optional<std::size_t> labelled_;
    std::uint16_t computed_up_to_ = 0;
    ComputationHooks hooks_;
};

// The series of the primary class (the context's first class) to order up_to, from a fresh
// enumerator. Aborts on a context without classes.
IntegerPolynomial enumerate_primary_class(const SpecContext &context, std::uint16_t up_to,
                                          const ComputationHooks &hooks = {});

// How far two successive substitution iterates agree: for equal series the largest exponent of
// any variable in any term; otherwise, over the variables, the smallest of the largest exponents
// in the difference's terms, less one (unless it is 0).
std::uint16_t agreement_order(const Series &next, const Series &previous);

// The terms whose every exponent is at most max_exponent.
Series box_truncated(const Series &series, std::uint16_t max_exponent);

}  // namespace tarnix
