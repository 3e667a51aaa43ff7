// The system of class equations behind the numerical values: C_i = G_i(x, C, C(x^2), ...) for the
// classes reachable from one class.
//
// G_i is the generating function of class i's definition. It calls classes at the variables
// themselves (exponent 1: the unknowns of the system) and at powers of them (exponent k >= 2:
// the same classes at the point x^k, inputs of the system at x). The system records both kinds of
// call per class, so that a solver can tell which classes a subset of the system needs, which
// parts are recursive, and which values at powers it must be given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "gf/jacobian.h"
#include "math/expr.h"
#include "spec/spec_context.h"
#include "support/once_cell.h"

namespace tarnix {

// A call of class `class_index` at the `exponent`-th powers of the variables.
struct PoweredCall {
    std::size_t class_index;
    std::uint16_t exponent;  // at least 2 (1 only for constants given to a solver)

    friend bool operator==(const PoweredCall &, const PoweredCall &) = default;
    friend auto operator<=>(const PoweredCall &, const PoweredCall &) = default;
};

// The least size of the objects of an expression: per variable, and in total (the least sum over
// the variables, which can exceed the sum of the per-variable least sizes).
struct LeastSizes {
    std::vector<std::uint64_t> per_variable;
    std::uint64_t total = 0;
};

// An operand of Polya nodes (expr.h) of the system's expressions: its values at the powers of a
// point are inputs of the class equations there (polya_values.h).
struct PolyaOperand {
    Expr operand;
    std::uint32_t powers_needed = 1;  // the most powers a_2, a_3, ... one of its nodes needs one by one
    // A power set node: its terms in a_2, a_3, ... alternate in sign (and bounded ones are not convex
    // in a_1 either), so neither the inputs at 0 nor their lower ends give a smaller system.
    bool has_signed_node = false;
    // Every node over the operand a power set without upper count and with a lower count of at
    // most 1: a monotone function of a_1 and of the alternating sum a_2/2 - a_3/3 + ... taken with
    // a minus sign.
    bool only_plain_power_sets = true;
    bool has_unbounded_node = false;  // a node without upper count (its value needs the tails)
    LeastSizes least;                 // of the operand's objects
};

class ClassSystem {
public:
    // The classes reachable from `primary` (primary first), with their generating functions.
    // Definitions must have non-negative coefficients for the values to be certified: a
    // Difference aborts with "not implemented". A class missing from the context aborts with the
    // missing-value abort.
    ClassSystem(const SpecContext &context, const ClassSymbol &primary);

    std::size_t size() const { return classes_.size(); }
    const std::vector<Class> &classes() const { return classes_; }
    const std::vector<Variable> &variables() const { return variables_; }
    const Expr &expression(std::size_t i) const { return expressions_[i]; }
    // The position of a class by its symbol, or size() when the system does not hold it.
    std::size_t index_of(Symbol class_symbol) const;

    // The classes that class i calls at exponent 1, each once, ascending.
    const std::vector<std::size_t> &calls(std::size_t i) const { return calls_[i]; }
    // The least total size (over all variables) of the objects of class i; 0 when unknown.
    std::uint64_t least_size(std::size_t i) const { return least_sizes_[i]; }

    // At a point where the variables marked in `zero_variables` (system order) are 0 and the
    // others positive: whether each class vanishes there, having no object without an atom of a
    // zero variable (its value is exactly 0, as are its derivatives x_v ∂/∂x_v).
    std::vector<bool> vanishing(const std::vector<bool> &zero_variables) const;
    // At such a point: whether each class enters the value of the primary class, being reached
    // from it through parts of definitions that do not vanish there (the primary class too, unless
    // it vanishes). A class that does not is at most multiplied by 0 where it is called.
    std::vector<bool> contributing(const std::vector<bool> &zero_variables) const;
    // The calls of class i at exponents >= 2, each once, ascending.
    const std::vector<PoweredCall> &powered_calls(std::size_t i) const { return powered_calls_[i]; }

    // Per variable, the least number of atoms of that variable in the objects of class i (0 when
    // unknown).
    const std::vector<std::uint64_t> &least_sizes_by_variable(std::size_t i) const { return least_by_variable_[i]; }

    // The operands of the Polya nodes of the expressions, inner operands (inside other operands)
    // before outer ones, each once (equal operands are one).
    const std::vector<PolyaOperand> &polya_operands() const { return polya_operands_; }
    // The operands met in the expressions of the classes of `subset`: indices into
    // polya_operands(), ascending (so inner before outer).
    std::vector<std::size_t> polya_operands_of(const std::vector<std::size_t> &subset) const;
    // The index of an operand, or polya_operands().size().
    std::size_t polya_operand_index(const Expr &operand) const;

    // The seeds and every class they reach through calls at exponent 1: ascending, each once.
    std::vector<std::size_t> closure(const std::vector<std::size_t> &seeds) const;
    // The subset with every class it calls, at exponent 1 or at powers, and so on: what a solver
    // that takes the calls at powers from the values themselves must hold.
    std::vector<std::size_t> closure_under_powered_calls(std::vector<std::size_t> subset) const;
    // Whether a class of `subset` reaches itself through calls at exponent 1 inside the subset
    // (the system restricted to it is recursive, its jacobian not nilpotent).
    bool recursive(const std::vector<std::size_t> &subset) const;
    // The subset ordered so that every class comes after the classes of the subset it calls at
    // exponent 1 (for a subset that is not recursive).
    std::vector<std::size_t> dependency_order(const std::vector<std::size_t> &subset) const;
    // The powered calls made by the classes of `subset`, each once, ascending.
    std::vector<PoweredCall> powered_calls_of(const std::vector<std::size_t> &subset) const;

    // Entry (i, j) is dG_i/dC_j (calls of C_j at powers count as constants). Built on first use;
    // a derivative that cannot be taken aborts with the error-value abort and its text.
    const ExprMatrix &jacobian() const;

private:
    // The least total size of each class's objects without atoms of the zero variables (the
    // largest number where there is none); no variable is zero when the vector is empty.
    std::vector<std::uint64_t> least_total_sizes(const std::vector<bool> &zero_variables) const;
    std::uint64_t least_total_size(const SpecNode &node, const std::vector<std::uint64_t> &sizes,
                                   const std::vector<bool> &zero_variables) const;
    bool atom_vanishes(const Atom &atom, const std::vector<bool> &zero_variables) const;
    // An atom's total size, or the largest number when it holds an atom of a zero variable.
    std::uint64_t total_weight_unless_vanishing(const Atom &atom, const std::vector<bool> &zero_variables) const;
    bool post_order(const std::vector<std::size_t> &subset, std::vector<std::size_t> &order) const;
    std::vector<std::vector<std::uint64_t>> least_sizes_per_variable() const;
    void collect_polya_operands();

    std::vector<Class> classes_;
    std::vector<Variable> variables_;
    std::vector<Expr> expressions_;
    std::unordered_map<Symbol, std::size_t> index_;
    std::vector<std::vector<std::size_t>> calls_;
    std::vector<std::vector<PoweredCall>> powered_calls_;
    std::vector<std::uint64_t> least_sizes_;
    StronglyConnectedComponents components_;  // of the class references, dependencies first
    std::vector<std::vector<std::uint64_t>> least_by_variable_;
    std::vector<PolyaOperand> polya_operands_;
    std::unordered_map<Expr, std::size_t> polya_operand_index_;
    std::vector<std::vector<std::size_t>> polya_operands_by_class_;
    OnceCell<ExprMatrix> jacobian_;
};

}  // namespace tarnix
