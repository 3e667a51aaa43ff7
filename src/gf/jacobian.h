// The jacobian of a system of class equations C_i = G_i(z, C_1, ..., C_n).
#pragma once

#include <vector>

#include "math/expr.h"
#include "spec/spec_context.h"
#include "support/failure.h"

namespace tarnix {

// Rows by the class differentiated, columns by the class derived by, both in the given order.
using ExprMatrix = std::vector<std::vector<Expr>>;

// Entry (i, j) is class_gf(derive(definition of class i, class j)). The first derivative error,
// row by row and column by column, is returned instead of a matrix. A class_gf failure of a
// derived tree aborts, as class_gf does.
Result<ExprMatrix> jacobian(const std::vector<const Class *> &classes);
Result<ExprMatrix> jacobian(const std::vector<Class> &classes);

}  // namespace tarnix
