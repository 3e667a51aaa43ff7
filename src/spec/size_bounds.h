// The least and greatest number of atoms of each variable that an object of a node can contain.
//
// Class bounds come from a fixed point over all class definitions, computed once per context and
// cached in it; the bounds of any other node are one recursive pass that looks classes up there.
#pragma once

#include "spec/spec_context.h"

namespace tarnix {

struct BoundsContext {
    const std::vector<Variable> &variables;
    const ClassBoundsMap &class_bounds;
};

// The bounds of one node; a class missing from the map is taken as (zero, unbounded).
// A Star node aborts with "not yet implemented: Cannot compute size bounds for star class (?)".
BoundsPair node_bounds(const BoundsContext &context, const SpecNode &node);

// The fixed point over the classes of a context. A class without objects of finite size (such as
// C = Product(z, C)) would make the least size grow for ever; it aborts with a message naming it.
ClassBoundsMap compute_class_bounds(const SpecContext &context);

// The bounds of a node of the context (fills the context's cache first if needed).
BoundsPair size_bounds(const SpecContext &context, const SpecNode &node);

// A copy of the cached bounds of a class; a class missing from the cache is the missing-value abort.
BoundsPair class_size_bounds(const SpecContext &context, const ClassSymbol &symbol);

}  // namespace tarnix
