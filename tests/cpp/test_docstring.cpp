#include <gtest/gtest.h>

#include <string>

#include "binding/docstring.h"

namespace tarnix::binding {
namespace {

constexpr Parameters<0> kNoParameters{"Holder.read", {}};
constexpr Parameters<1> kOneParameter{"Holder.count", {"up_to"}};
constexpr Parameters<3> kThreeParameters{"make", {"first", "second", "third"}};

// The texts the interpreter splits into __text_signature__ and __doc__: the name without its
// class, "$self" only for methods, names joined by ", ", and the text after the blank line.
TEST(Docstring, SignatureLineComesFromTheParameterTable) {
    struct Case {
        const char *built;
        std::string expected;
    };
    const Case cases[] = {
        {docstring<kNoParameters, Receiver::method>, "read($self)\n--\n\n"},
        {docstring<kNoParameters, Receiver::function, "Reads.">, "read()\n--\n\nReads."},
        {docstring<kOneParameter, Receiver::method, "Counts.\nTwo lines.">,
         "count($self, up_to)\n--\n\nCounts.\nTwo lines."},
        {docstring<kThreeParameters, Receiver::function>, "make(first, second, third)\n--\n\n"},
        {docstring<kThreeParameters, Receiver::method, "Makes.">, "make($self, first, second, third)\n--\n\nMakes."},
    };
    for (const Case &c : cases) EXPECT_EQ(std::string(c.built), c.expected);
}

TEST(Docstring, RegisteredNameDropsTheClass) {
    static_assert(registered_name("RustContext.py_enumerate") == "py_enumerate");
    static_assert(registered_name("create_py_sampler") == "create_py_sampler");
    // A suffix of the display name, so the interpreter can keep it as a C string.
    const char *display = kOneParameter.display_name;
    EXPECT_STREQ(registered_name(display).data(), "count");
}

}  // namespace
}  // namespace tarnix::binding
