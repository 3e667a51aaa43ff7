// node_from_json: one JSON node value to a definition tree.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spec/json/json_spec_builder.h"

namespace tarnix {

const char *const kTooDeepText = "Malformed JSON, specification nested deeper than 1000 levels.";

namespace {

// A constraint count is a JSON integer from 0 to 65535; null (as serialisers write an unset
// member) and an absent key both mean no count. Anything else (a negative or larger number, a
// number written with a fraction or an exponent, a string, a boolean) is refused: reading it any
// other way would build another class than the one the document describes.
Result<std::optional<std::uint16_t>> constraint_count(const Json &object, const char *name) {
    auto found = object.find(name);
    if (found == object.end() || found->is_null()) return std::optional<std::uint16_t>();
    if (found->is_number_unsigned() && found->get<Json::number_unsigned_t>() <= 0xFFFFu)
        return std::optional<std::uint16_t>(static_cast<std::uint16_t>(found->get<Json::number_unsigned_t>()));
    // The parser stores a negative literal as a signed integer, so of those only zero passes here:
    // -0 gives 0, while -1 falls through to the error.
    if (found->is_number_integer() && found->get<Json::number_integer_t>() == 0)
        return std::optional<std::uint16_t>(std::uint16_t{0});  // written -0
    // The replace handler keeps dump from throwing when a string holds invalid UTF-8, so the
    // message still shows the value.
    return Error{std::string(name) + " must be an integer from 0 to 65535, not " +
                 found->dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Result<Constraint> constraint_of(const Json &object) {
    auto lower_read = constraint_count(object, "constraint_lower");
    if (!lower_read.ok()) return Error{lower_read.error()};
    auto upper_read = constraint_count(object, "constraint_upper");
    if (!upper_read.ok()) return Error{upper_read.error()};
    auto exact_read = constraint_count(object, "constraint_exact");
    if (!exact_read.ok()) return Error{exact_read.error()};
    const std::optional<std::uint16_t> lower = lower_read.value(), upper = upper_read.value(),
                                       exact = exact_read.value();
    // An exact count excludes both bounds, even when they agree with it.
    if (exact) {
        if (lower || upper) return Error{"Unsupported JSON constraints."};
        return Constraint::exact(*exact);
    }
    if (lower && upper) {
        // Equal bounds are a range of one count: lower 3 and upper 3 give range(3, 3), while lower
        // 5 and upper 2 are refused.
        if (*upper < *lower) return Error{"Lower bound must be less than upper bound."};
        return Constraint::range(*lower, *upper);
    }
    if (lower) return Constraint::at_least(*lower);
    if (upper) return Constraint::at_most(*upper);
    return Constraint::none();
}

// Recursive descent over one node value, with depth counted from 1. Once too_deep_ is set it is
// never cleared, and one builder serves one node_from_json call. So every level above the cut
// passes the same unprefixed error upward.
class NodeBuilder {
public:
    explicit NodeBuilder(const SpecContext &context) : context_(context) {}

    Result<SpecNode> build(const Json &value, std::size_t depth) {
        // A class's value is level 1, so 1000 nested levels are accepted and level 1001 is
        // refused.
        if (depth > kMaxSpecificationDepth) {
            too_deep_ = true;
            return Error{kTooDeepText};
        }
        switch (value.type()) {
        case Json::value_t::string: return from_name(value.get_ref<const std::string &>());
        case Json::value_t::array: return from_array(value, depth);
        case Json::value_t::object: return from_constructor(value, depth);
        default: return Error{"Unsupported JSON type for specification."};
        }
    }

private:
    Result<SpecNode> from_name(const std::string &name) const {
        // Atoms are looked up before classes, so a name that is both resolves to the atom.
        if (const Atom *atom = context_.find_atom(name)) return SpecNode(AtomNode{*atom});
        if (context_.find_class_symbol(name))
            return SpecNode(ClassRefNode{make_class_symbol(name), context_.shared_variables()});
        return Error{"Unknown symbol " + name};
    }

    // The too-deep error reaches the top unchanged: prefixing it once per level would make a
    // message as long as the nesting.
    Error children_error(const Result<SpecNode> &child) const {
        if (too_deep_) return Error{child.error()};
        return child.prefixed("Error building children: ");
    }

    Result<std::vector<SpecNode>> build_all(const Json &array, std::size_t depth) {
        std::vector<SpecNode> nodes;
        nodes.reserve(array.size());
        for (const Json &element : array) {
            // Array elements are one level below the array. A constructor's children are one level
            // below the object, so its "children" array itself adds no level.
            auto node = build(element, depth + 1);
            if (!node.ok()) return children_error(node);
            nodes.push_back(std::move(node).value());
        }
        return nodes;
    }

    Result<SpecNode> from_array(const Json &array, std::size_t depth) {
        auto nodes = build_all(array, depth);
        if (!nodes.ok()) return Error{nodes.error()};
        // A one-element array is that element itself, not a union of one. An empty array becomes a
        // union with no children.
        if (nodes.value().size() == 1) return std::move(nodes.value().front());
        return SpecNode(Constructor{ConstructorKind::Union, std::move(nodes).value(), Constraint::none()});
    }

    Result<SpecNode> from_constructor(const Json &object, std::size_t depth) {
        auto type = object.find("type");
        if (type == object.end() || !type->is_string())
            return Error{"Malformed JSON, constructor must have a type."};
        auto children = object.find("children");
        if (children == object.end() || !children->is_array())
            return Error{"Malformed JSON, constructor must have children."};

        // Children are built before the constraint is read, so an error in a child is reported
        // ahead of a bad constraint count.
        auto nodes = build_all(*children, depth);
        if (!nodes.ok()) return Error{nodes.error()};
        auto constraint = constraint_of(object);
        if (!constraint.ok()) return Error{constraint.error()};

        auto constructor = build_constructor(type->get_ref<const std::string &>(), constraint.value(),
                                             std::move(nodes).value(), context_.labelled().has_value());
        if (!constructor.ok()) return constructor.prefixed("Error building constructor: ");
        return SpecNode(std::move(constructor).value());
    }

    const SpecContext &context_;
    bool too_deep_ = false;
};

}  // namespace

Result<SpecNode> node_from_json(const SpecContext &context, const Json &value) {
    // Each call gets a fresh builder, so the too-deep flag of an earlier call cannot leak into
    // this one.
    return NodeBuilder(context).build(value, 1);
}

}  // namespace tarnix
