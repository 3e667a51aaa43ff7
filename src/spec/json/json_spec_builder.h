// Builds a context from the JSON specification document.
//
// The document: "variables" (array of keys, the variable order), optional "atoms" (objects with
// "key" and "size"), and "classes" (object: class key -> node value; its first key is the primary
// class). Rejections are error texts; a few malformations that the builder does not validate
// abort instead.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "spec/spec_context.h"
#include "support/failure.h"

namespace tarnix {

using Json = nlohmann::ordered_json;

// Parses JSON text, keeping key order (a repeated key keeps its first position and last value)
// and exact 64-bit integers. The error reads "<problem> at line <line> column <column>".
Result<Json> parse_json(const std::string &text);

Result<SpecContext> build_context(Json document);

// Node values may nest at most this deep (a class's value is level 1, each child or array element
// one level more). Deeper values are rejected with kTooDeepText, unprefixed by the levels above
// it, so that building a tree, and every recursive walk over a built tree, stays within a small,
// fixed amount of call stack.
inline constexpr std::size_t kMaxSpecificationDepth = 1000;
extern const char *const kTooDeepText;

// One node value: a name, an array (a single node or a union), or a constructor object.
Result<SpecNode> node_from_json(const SpecContext &context, const Json &value);

}  // namespace tarnix
