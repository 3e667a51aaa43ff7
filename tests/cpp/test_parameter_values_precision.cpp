/*
 * Tests the conversion of double-valued ParameterValues into arbitrary-precision Floats. Each
 * value must keep exactly the double's bits at 53-bit precision, and lookups by variable and by
 * name must return equal Floats. It also checks that empty input stays empty and that an
 * integer-valued double prints as an integer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "oracle/parameter_values.h"

namespace tarnix {
namespace {

TEST(ParameterValuesPrecision, EveryDoubleBecomesTheSame53BitFloat) {
    // The values span sign, a subnormal (5e-324), the largest finite double, zero and the
    // non-terminating 1/3.
    const std::vector<double> doubles = {0.1, 2.0, -3.5, 1e-300, 5e-324, 1.7976931348623157e308, 0.0, 1.0 / 3.0};
    std::unordered_map<Variable, DFloat> map;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < doubles.size(); ++i) {
        names.push_back("v" + std::to_string(i));
        // Names v0, v1, ... identify each value in both kinds of lookup.
        map.emplace(make_variable(names.back()), doubles[i]);
    }
    const ParameterValues<DFloat> values(map);
    const ParameterValues<Float> converted = to_arbitrary_precision(values);

    ASSERT_EQ(converted.size(), doubles.size());
    ASSERT_EQ(converted.by_name().size(), doubles.size());
    for (std::size_t i = 0; i < doubles.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Float *by_variable = converted.find(make_variable(names[i]));
        const Float *by_name = converted.find_by_name(names[i]);
        ASSERT_NE(by_variable, nullptr);
        ASSERT_NE(by_name, nullptr);
        EXPECT_EQ(by_variable->precision(), 53);
        EXPECT_EQ(by_name->precision(), 53);
        // Exact: no decimal rounding added, the bits of the double and nothing else.
        EXPECT_EQ(mpfr_cmp_d(by_variable->raw(), doubles[i]), 0);
        EXPECT_EQ(*by_name, *by_variable);
        EXPECT_EQ(by_variable->to_double(), doubles[i]);
    }
    // An unknown variable yields a null pointer, not an error.
    EXPECT_EQ(converted.find(make_variable("absent")), nullptr);
    // The source is untouched.
    EXPECT_EQ(*values.find(make_variable("v0")), 0.1);
}

TEST(ParameterValuesPrecision, EmptyStaysEmpty) {
    const auto converted = to_arbitrary_precision(ParameterValues<DFloat>());
    EXPECT_EQ(converted.size(), 0u);
    EXPECT_TRUE(converted.by_name().empty());
}

TEST(ParameterValuesPrecision, IntegerValuedDoubleIsTheInteger) {
    std::unordered_map<Variable, DFloat> map{{make_variable("z"), 2.0}};
    const auto converted = to_arbitrary_precision(ParameterValues<DFloat>(map));
    Float two(53);
    two.set_integer(2);
    EXPECT_EQ(*converted.find_by_name("z"), two);
    // The decimal rendering keeps a trailing ".0" for an integral value.
    EXPECT_EQ(converted.find_by_name("z")->to_string(), "2.0");
}

}  // namespace
}  // namespace tarnix
