// Product: the product of the components; its derivative follows the product rule, a union of
// one product per component with that component derived and the others copied in place.
#include "gf/class_gf.h"
#include "gf/derive.h"
#include "spec/tree_builders.h"

namespace tarnix {

Expr product_gf(const Constructor &constructor) {
    std::vector<Expr> factors;
    factors.reserve(constructor.children.size());
    for (const auto &child : constructor.children) factors.push_back(class_gf(child));
    return product(factors);
}

Result<SpecNode> product_derive(const Constructor &constructor, const ClassSymbol &by) {
    const auto &children = constructor.children;
    std::vector<SpecNode> terms;
    terms.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto d = derive(children[i], by);
        if (!d) return Error{d.error()};
        std::vector<SpecNode> factors;
        factors.reserve(children.size());
        for (std::size_t j = 0; j < children.size(); ++j) {
            if (j == i) factors.push_back(std::move(d).value());
            else factors.push_back(children[j]);
        }
        terms.push_back(detail::product_node(std::move(factors)));
    }
    return detail::union_node(std::move(terms));
}

}  // namespace tarnix
