/*
 * Builds the jacobian row by row by deriving each class's definition by every class, in the given
 * order, and taking class_gf of each derived tree; the vector overload only collects pointers.
 */
#include "gf/jacobian.h"

#include "gf/class_gf.h"
#include "gf/derive.h"

namespace tarnix {

Result<ExprMatrix> jacobian(const std::vector<const Class *> &classes) {
    ExprMatrix matrix;
    matrix.reserve(classes.size());
    for (const Class *row : classes) {
        std::vector<Expr> entries;
        entries.reserve(classes.size());
        for (const Class *column : classes) {
            auto derived = derive(row->definition, *column);
            // Stops at the first derivative error, and the rows built so far are dropped.
            if (!derived) return Error{derived.error()};
            entries.push_back(class_gf(derived.value()));
        }
        matrix.push_back(std::move(entries));
    }
    return matrix;
}

Result<ExprMatrix> jacobian(const std::vector<Class> &classes) {
    std::vector<const Class *> pointers;
    pointers.reserve(classes.size());
    for (const auto &c : classes) pointers.push_back(&c);
    return jacobian(pointers);
}

}  // namespace tarnix
