// Constructors by their JSON type, for tests that build definition trees by hand (unchecked:
// tests build odd trees too, such as a union without children).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "spec/constructor_table.h"
#include "spec/spec_node.h"

namespace tarnix::testing {

inline Constructor constructor_of(std::string_view type, std::vector<SpecNode> children, Constraint c = {}) {
    const ConstructorRow *row = constructor_row_by_type(type);
    if (!row) throw std::invalid_argument("no constructor type " + std::string(type));
    return Constructor{row->kind, std::move(children), c, row->op ? &row->op() : nullptr};
}

}  // namespace tarnix::testing
