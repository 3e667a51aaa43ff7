// Specifications and parameter values for tests, from JSON text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "oracle/parameter_values.h"
#include "spec/json/json_spec_builder.h"

namespace tarnix::testing {

// The context of a JSON document; a document the builder rejects fails the test.
inline SpecContext context_from(const std::string &text) {
    auto document = parse_json(text);
    EXPECT_TRUE(document.ok()) << text;
    auto context = build_context(std::move(document).value());
    EXPECT_TRUE(context.ok()) << (context.ok() ? "" : context.error());
    return std::move(context).value();
}

// 53-bit parameter values, one per variable of the context in its order.
inline ParameterValues<Float> parameters(const SpecContext &context, const std::vector<double> &values) {
    std::unordered_map<Variable, Float> map;
    for (std::size_t i = 0; i < values.size(); ++i) map.emplace(context.variables().at(i), Float(53, values[i]));
    return ParameterValues<Float>(std::move(map));
}

}  // namespace tarnix::testing
