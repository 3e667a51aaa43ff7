// Classes with infinitely many objects of one size, refused before anything is counted or drawn.
//
// A sequence (or multiset, cycle or diagonal) whose number of components is not bounded, over a
// child that has an object of size 0, has infinitely many objects of each size it has: the empty
// component can be repeated any number of times. Such a class has no counting series (counting
// divides by zero, or gives negative "counts"), and no Boltzmann distribution.
#pragma once

#include <vector>

#include "spec/spec_context.h"

namespace tarnix {

// Throws InvalidValues naming the first such class of `classes` (in their order) and its
// constructor. A node has an object of size 0 when an atom of size 0, an empty sequence, or
// products and unions of such show it; a difference is taken to have none unless its first child
// has one and its second has none, so that nothing is refused that is not surely infinite.
void check_finitely_many_objects_per_size(const SpecContext &context, const std::vector<ClassSymbol> &classes);

}  // namespace tarnix
