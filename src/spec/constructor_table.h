// The JSON types of constructors, as data: one row per type.
//
// A row says what a document's "type" builds: a structural constructor (union, product,
// difference) or an operator, whose description (math/operator.h) holds everything else that
// counting, values, sampling and objects need. A new operator is its description and a row here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "spec/spec_node.h"

namespace tarnix {

enum class Arity : std::uint8_t {
    AtLeastOne,  // Union, Product
    One,         // the operators
    Two,         // Difference: first minus second
};

// The documents a type belongs to.
enum class Documents : std::uint8_t { Both, Unlabelled, Labelled };

struct ConstructorRow {
    const char *type;  // the JSON "type", lower case
    const char *name;  // for messages: "Multiset constructor must have exactly one child"
    ConstructorKind kind;
    const Operator &(*op)();  // Operator: its description; nullptr otherwise
    Arity arity;
    bool takes_constraint;  // a count of components (every constraint form)
    Documents documents = Documents::Both;
    // For a type of one kind of document met in the other: what to write instead.
    const char *instead = "";
};

// Every row, in the table's order.
std::span<const ConstructorRow> constructor_rows();
// The row of a constructor (by its kind, or its operator).
const ConstructorRow &constructor_row(const Constructor &constructor);
// The row whose "type" is `lower_case_type`, or nullptr.
const ConstructorRow *constructor_row_by_type(std::string_view lower_case_type);

}  // namespace tarnix
