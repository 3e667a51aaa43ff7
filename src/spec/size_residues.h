// Which sizes the objects of a class can have, modulo a small number: a proof that a size window
// holds no object, where counting every size up to the window would cost too much.
//
// For a modulus d (1 to 64) and one variable, the residues of a node are a set of classes modulo
// d, as a bit mask (bit r: some object may have r atoms of the variable, modulo d). The sets are a
// least fixed point over the class definitions: an atom of size s gives {s mod d}, a union the
// union, a product the sums (a + b), k components of a child the k-fold sums, over the counts
// the constraint allows, a diagonal of k copies the multiples k·r. Every size an object has lies
// in its set; the sets are exact but for differences (taken as their first child), power sets
// (taken as multisets) and constructors this file does not know (taken as every residue). So a window in which no size
// has a residue of the set holds no object of the class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spec/spec_context.h"

namespace tarnix {

// The residues modulo `modulus` (1 to 64) of the sizes in the variable of index `variable` of the
// objects of every class reachable from `symbol`, for `symbol`'s class: bit r set when an object
// may have a size congruent to r. 0 when the class has no object. A modulus out of range aborts.
std::uint64_t size_residues(const SpecContext &context, const ClassSymbol &symbol, std::size_t variable,
                            unsigned modulus);

}  // namespace tarnix
