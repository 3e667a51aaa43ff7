// Union: the sum of the alternatives; its derivative is the union of their derivatives.
#include "gf/class_gf.h"
#include "gf/derive.h"
#include "spec/tree_builders.h"

namespace tarnix {

Expr union_gf(const Constructor &constructor) {
    std::vector<Expr> terms;
    terms.reserve(constructor.children.size());
    for (const auto &child : constructor.children) terms.push_back(class_gf(child));
    return sum(terms);
}

Result<SpecNode> union_derive(const Constructor &constructor, const ClassSymbol &by) {
    std::vector<SpecNode> derived;
    derived.reserve(constructor.children.size());
    for (const auto &child : constructor.children) {
        auto d = derive(child, by);
        if (!d) return Error{d.error()};
        derived.push_back(std::move(d).value());
    }
    return detail::union_node(std::move(derived));
}

}  // namespace tarnix
