// build_context: a parsed specification document to a SpecContext.
//
// The order of the steps is part of the behaviour: which fault of a bad document is reported
// first, and whether it is an error text or an abort, depends on it.
#include "spec/json/json_spec_builder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spec/json/decimal_text.h"
#include "spec/size_zero_objects.h"

namespace tarnix {
namespace {

const Json *member(const Json &object, const char *name) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// The weight of one size entry (absent entries are 0, handled by the caller). A weight above the
// 32 bits of a size is an error: its low bits would make another atom than the one written.
Result<std::uint32_t> weight_of(const Json &entry, const std::string &atom, const Variable &variable) {
    switch (entry.type()) {
    case Json::value_t::number_unsigned: {
        const auto weight = entry.get<Json::number_unsigned_t>();
        if (weight > 0xFFFFFFFFu)
            return Error{"Atom " + atom + ": the weight of " + variable.key +
                         " must be an integer from 0 to 4294967295, not " + std::to_string(weight)};
        return static_cast<std::uint32_t>(weight);
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_float: abort_missing_value();
    case Json::value_t::string: {
        auto read = read_unsigned_decimal(entry.get_ref<const std::string &>(), 0xFFFFFFFFu, 32);
        if (!read.ok()) abort_error_described(read.error());
        return static_cast<std::uint32_t>(read.value());
    }
    default: abort_with("Malformed JSON, atom size must be a number or string.");
    }
}

// A "size" that is not an object counts as an object without keys: every weight is 0.
Result<Size> size_of(const Json &size, const std::string &atom, const std::vector<Variable> &variables) {
    Size weights(variables.size(), 0);
    if (!size.is_object()) return weights;
    // Index the entries once: looking each variable up in the ordered object would be linear.
    std::unordered_map<std::string, const Json *> entries;
    entries.reserve(size.size());
    for (const auto &[key, value] : size.get_ref<const Json::object_t &>()) entries.emplace(key, &value);
    for (std::size_t i = 0; i < variables.size(); ++i) {
        auto found = entries.find(variables[i].key);
        if (found == entries.end()) continue;
        auto weight = weight_of(*found->second, atom, variables[i]);
        if (!weight.ok()) return Error{weight.error()};
        weights[i] = weight.value();
    }
    return weights;
}

std::optional<Error> add_declared_atoms(SpecContext &context, const Json &atoms) {
    for (const Json &atom : atoms) {
        const Json *key = member(atom, "key");
        if (!key || !key->is_string()) abort_missing_value();
        const Json *size = member(atom, "size");
        if (!size) abort_missing_value();
        const std::string &name = key->get_ref<const std::string &>();
        auto weights = size_of(*size, name, context.variables());
        if (!weights.ok()) return Error{weights.error()};
        context.add_atom(name, std::move(weights).value());
    }
    return std::nullopt;
}

// Every variable not declared as an atom is an atom of size 1 in itself and 0 elsewhere.
void add_implicit_atoms(SpecContext &context) {
    const auto &variables = context.variables();
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (context.find_atom(variables[i].key)) continue;
        Size size(variables.size(), 0);
        size[i] = 1;
        context.add_atom(variables[i].key, std::move(size));
    }
}

// The document's "labelled" key: the name of one of its variables, whose atoms carry labels. In a
// labelled document an atom weighs 0 or 1 in that variable: it carries one label or none.
std::optional<Error> set_labelled(SpecContext &context, const Json &labelled) {
    if (labelled.is_null()) return std::nullopt;
    if (!labelled.is_string()) return Error{"Malformed JSON, 'labelled' must name one of the variables."};
    const auto &key = labelled.get_ref<const std::string &>();
    const Variable *variable = context.find_variable(key);
    if (!variable) {
        std::string names;
        for (const auto &v : context.variables()) names += (names.empty() ? "" : ", ") + v.key;
        return Error{"The labelled variable " + key + " is not one of the variables (" + names + ")"};
    }
    context.set_labelled(*variable);
    return std::nullopt;
}

std::optional<Error> check_labelled_weights(const SpecContext &context) {
    const auto position = context.labelled_position();
    if (!position) return std::nullopt;
    for (const Atom &atom : context.atoms()) {
        const std::uint32_t weight = *position < atom.size.size() ? atom.size[*position] : 0;
        if (weight > 1)
            return Error{"Atom " + atom.key + " weighs " + std::to_string(weight) + " in the labelled variable " +
                         context.labelled()->key + ": an atom of a labelled document carries one label (weight 1) "
                         "or none (weight 0)"};
    }
    return std::nullopt;
}

}  // namespace

Result<SpecContext> build_context(Json document) {
    if (!document.is_object()) return Error{"Malformed JSON, outer must be an object."};

    const Json *variables = member(document, "variables");
    if (!variables) abort_missing_value();
    if (!variables->is_array()) return Error{"Malformed JSON, 'variables' must be an array."};

    const Json *atoms = member(document, "atoms");  // absent: no declared atoms
    if (atoms && !atoms->is_array()) abort_not_implemented("Should not happen?");

    const Json *classes = member(document, "classes");
    if (!classes) abort_missing_value();
    if (!classes->is_object()) return Error{"Malformed JSON, 'classes' must be an object."};

    SpecContext context;
    for (const Json &key : *variables) {
        if (!key.is_string()) abort_missing_value();
        context.add_variable(make_variable(key.get<std::string>()));
    }
    if (const Json *labelled = member(document, "labelled")) {
        if (auto error = set_labelled(context, *labelled)) return std::move(*error);
    }
    if (atoms) {
        if (auto error = add_declared_atoms(context, *atoms)) return std::move(*error);
    }
    add_implicit_atoms(context);
    if (auto error = check_labelled_weights(context)) return std::move(*error);
    const auto &definitions = classes->get_ref<const Json::object_t &>();
    for (const auto &[key, value] : definitions) context.add_class_symbol(make_class_symbol(key));

    for (const auto &[key, value] : definitions) {
        auto node = node_from_json(context, value);
        if (!node.ok()) return node.prefixed("Error building specification for " + key + ": ");
        ClassSymbol symbol = *context.find_class_symbol(key);
        context.add_class(symbol, std::move(node).value());
    }
    if (auto fault = find_infinite_size_fault(context))
        return Error{"Error building specification for " + fault->class_key + ": " + fault->text};
    return context;
}

}  // namespace tarnix
