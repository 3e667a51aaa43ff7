// Independent high-precision values of generating functions, for checking the oracle's proven
// error bounds: every function returns an arb ball that contains the exact value and is accurate
// to the requested number of bits, computed from closed forms, exact sums and certified sign
// changes only (no Newton iteration, nothing from src/oracle).
//
// Parameters are doubles, taken exactly; precisions are in bits (2 to kMaxReferencePrecision).
// The functions, documented at their declarations:
//   reference_closed_forms.h  plane_trees, binary_trees, binary_trees_by_internal_nodes,
//                             motzkin_trees, sequences_of_atoms, compositions_into_ones_and_twos,
//                             leaf_marked_plane_trees (z, u), and their *_rho
//   reference_polya_trees.h   polya_tree_value and polya_tree_rho for the families
//                             kUnorderedBinaryTreesByLeaves, kUnorderedBinaryTrees,
//                             kUnorderedTernaryTrees, kUnorderedTernaryTreesByInternalNodes
//   reference_ball.h          Ball (owning arb_t), Point (owning arf_t), certified_sign,
//                             refine_sign_change
#pragma once

#include "reference_ball.h"
#include "reference_closed_forms.h"
#include "reference_polya_trees.h"
