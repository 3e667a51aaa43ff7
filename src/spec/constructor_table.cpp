/*
 * Holds the table of constructor rows and finds rows in it, either by a constructor's kind and
 * operator or by a JSON type name. Both lookups scan the rows in table order and return the first
 * match. Multiset and set share multiset_operator, so for those two the row's documents field,
 * checked against the constructor's labelled flag, is what tells them apart.
 */
#include "spec/constructor_table.h"

#include <array>

#include "support/failure.h"

namespace tarnix {

// The descriptions of operators that no other code names (math/operator_*.cpp).
const Operator &bracelet_operator();

namespace {

using K = ConstructorKind;

// Both lookups scan these rows in this order; each JSON type appears once, but several operator
// rows share a kind, so rows sharing an operator must differ by their documents for
// constructor_row to tell them apart.
constexpr std::array kRows{
    //            type          name          kind           description          arity             constraint
    ConstructorRow{"union", "Union", K::Union, nullptr, Arity::AtLeastOne, false},
    ConstructorRow{"product", "Product", K::Product, nullptr, Arity::AtLeastOne, false},
    ConstructorRow{"sequence", "Sequence", K::Operator, sequence_operator, Arity::One, true},
    ConstructorRow{"diagonal", "Diagonal", K::Operator, diagonal_operator, Arity::One, true, Documents::Unlabelled,
                   "its copies of one object would carry the same labels; labelled documents have no diagonal"},
    ConstructorRow{"cycle", "Cycle", K::Operator, cycle_operator, Arity::One, true},
    ConstructorRow{"multiset", "Multiset", K::Operator, multiset_operator, Arity::One, true, Documents::Unlabelled,
                   "write \"set\" for sets of labelled components"},
    ConstructorRow{"difference", "Difference", K::Difference, nullptr, Arity::Two, false},
    ConstructorRow{"powerset", "PowerSet", K::Operator, power_set_operator, Arity::One, true, Documents::Unlabelled,
                   "write \"set\" for sets of labelled components (they all differ by their labels)"},
    ConstructorRow{"bracelet", "Bracelet", K::Operator, bracelet_operator, Arity::One, true},
    // A set of labelled components is a multiset read at its identity's term, a_1^k / k!.
    ConstructorRow{"set", "Set", K::Operator, multiset_operator, Arity::One, true, Documents::Labelled,
                   "write \"multiset\" or \"powerset\" for unlabelled ones, or name the labelled variable with the "
                   "document's \"labelled\" key"},
};

}  // namespace

std::span<const ConstructorRow> constructor_rows() { return kRows; }

const ConstructorRow &constructor_row(const Constructor &constructor) {
    for (const auto &row : kRows) {
        if (row.kind != constructor.kind) continue;
        // A Both row fits any constructor; otherwise a Labelled row fits only labelled
        // constructors and an Unlabelled row only unlabelled ones.
        const bool for_its_documents = row.documents == Documents::Both ||
                                       (row.documents == Documents::Labelled) == constructor.labelled;
        // A row without an operator (union, product, difference) matches on kind alone, with no
        // documents check; an operator row must return the very Operator the constructor points
        // to, compared by address, and fit its documents.
        if (!row.op || (&row.op() == constructor.op && for_its_documents)) return row;
    }
    abort_with("a constructor without a row in the table");
}

const ConstructorRow *constructor_row_by_type(std::string_view lower_case_type) {
    // Plain exact comparison against the table's lower-case types, so a mixed-case type finds no
    // row and yields nullptr.
    for (const auto &row : kRows)
        if (lower_case_type == row.type) return &row;
    return nullptr;
}

}  // namespace tarnix
