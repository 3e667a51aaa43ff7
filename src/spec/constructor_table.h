// What each constructor is, as data: one row per kind.
//
// The generating functions (src/gf, one file per constructor), the oracle's proofs and the
// sampler's compiler read these rows instead of switching on the kinds for the facts below.
#pragma once

#include <cstdint>
#include <string_view>

#include "spec/spec_node.h"

namespace tarnix {

enum class Arity : std::uint8_t {
    AtLeastOne,  // Union, Product
    One,         // the one-child constructors
    Two,         // Difference: first minus second
};

// How the sampler draws an object of the constructor.
enum class DrawMethod : std::uint8_t {
    Choice,       // one child, chosen by its share of the value (Union)
    AllChildren,  // every child, in order (Product)
    Length,       // a number of components from its law, then that many independent components
                  // (Sequence)
    CycleIndex,   // a number of components, then a cycle type and blocks of identical components
                  // drawn at powers of the parameters (Multiset, PowerSet, Cycle, Diagonal)
    NotDrawn,     // no sampler (Difference: its terms are not all non-negative)
};

struct ConstructorRow {
    ConstructorKind kind;
    const char *type;  // the JSON "type", lower case
    const char *name;  // for messages: "Multiset constructor must have exactly one child"
    Arity arity;
    bool takes_constraint;      // a count of components (every constraint form)
    bool non_negative_terms;    // every term of its generating function is >= 0 as a function of
                                // the children (the oracle's monotone proof relies on it)
    bool empty_collection;      // 0 components make one object (the empty sequence or multiset);
                                // false for cycles, which have at least one component
    bool unordered;             // components counted up to a symmetry (the cycle index applies)
    DrawMethod draw;
};

// The row of a kind.
const ConstructorRow &constructor_row(ConstructorKind kind);
// The row whose "type" is `lower_case_type`, or nullptr.
const ConstructorRow *constructor_row_by_type(std::string_view lower_case_type);

}  // namespace tarnix
