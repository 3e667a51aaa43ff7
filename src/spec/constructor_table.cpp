#include "spec/constructor_table.h"

#include <array>

#include "support/failure.h"

namespace tarnix {
namespace {

// In the order of ConstructorKind.
constexpr std::array<ConstructorRow, 8> kRows{{
    //  kind                        type          name          arity             constr  >=0    empty  unord  draw
    {ConstructorKind::Union, "union", "Union", Arity::AtLeastOne, false, true, false, false, DrawMethod::Choice},
    {ConstructorKind::Product, "product", "Product", Arity::AtLeastOne, false, true, false, false,
     DrawMethod::AllChildren},
    {ConstructorKind::Sequence, "sequence", "Sequence", Arity::One, true, true, true, false, DrawMethod::Length},
    {ConstructorKind::Diagonal, "diagonal", "Diagonal", Arity::One, true, true, true, true, DrawMethod::CycleIndex},
    {ConstructorKind::Cycle, "cycle", "Cycle", Arity::One, true, true, false, true, DrawMethod::CycleIndex},
    {ConstructorKind::Multiset, "multiset", "Multiset", Arity::One, true, true, true, true, DrawMethod::CycleIndex},
    {ConstructorKind::Difference, "difference", "Difference", Arity::Two, false, false, false, false,
     DrawMethod::NotDrawn},
    {ConstructorKind::PowerSet, "powerset", "PowerSet", Arity::One, true, false, true, true, DrawMethod::CycleIndex},
}};

}  // namespace

const ConstructorRow &constructor_row(ConstructorKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    if (index >= kRows.size() || kRows[index].kind != kind) abort_with("unknown constructor kind");
    return kRows[index];
}

const ConstructorRow *constructor_row_by_type(std::string_view lower_case_type) {
    for (const auto &row : kRows)
        if (lower_case_type == row.type) return &row;
    return nullptr;
}

}  // namespace tarnix
