#include "spec/constructor_table.h"

#include <array>

#include "support/failure.h"

namespace tarnix {

// The descriptions of operators that no other code names (math/operator_*.cpp).
const Operator &bracelet_operator();

namespace {

using K = ConstructorKind;

constexpr std::array kRows{
    //            type          name          kind           description          arity             constraint
    ConstructorRow{"union", "Union", K::Union, nullptr, Arity::AtLeastOne, false},
    ConstructorRow{"product", "Product", K::Product, nullptr, Arity::AtLeastOne, false},
    ConstructorRow{"sequence", "Sequence", K::Operator, sequence_operator, Arity::One, true},
    ConstructorRow{"diagonal", "Diagonal", K::Operator, diagonal_operator, Arity::One, true},
    ConstructorRow{"cycle", "Cycle", K::Operator, cycle_operator, Arity::One, true},
    ConstructorRow{"multiset", "Multiset", K::Operator, multiset_operator, Arity::One, true},
    ConstructorRow{"difference", "Difference", K::Difference, nullptr, Arity::Two, false},
    ConstructorRow{"powerset", "PowerSet", K::Operator, power_set_operator, Arity::One, true},
    ConstructorRow{"bracelet", "Bracelet", K::Operator, bracelet_operator, Arity::One, true},
};

}  // namespace

std::span<const ConstructorRow> constructor_rows() { return kRows; }

const ConstructorRow &constructor_row(const Constructor &constructor) {
    for (const auto &row : kRows) {
        if (row.kind != constructor.kind) continue;
        if (!row.op || &row.op() == constructor.op) return row;
    }
    abort_with("a constructor without a row in the table");
}

const ConstructorRow *constructor_row_by_type(std::string_view lower_case_type) {
    for (const auto &row : kRows)
        if (lower_case_type == row.type) return &row;
    return nullptr;
}

}  // namespace tarnix
