/*
 * Tests size_bounds on single spec nodes and class_size_bounds on named classes; each gives a
 * lower and an upper SizeBound with one entry per context variable. The Fixture builds small
 * contexts: variables, atoms sized per variable, references to classes over all the context's
 * variables, and classes whose symbols are all registered before any definition is added. The
 * cases cover one-child constructors under count constraints, unions, products, differences,
 * leaves, fixed points over recursive classes, and the aborts for a class with no finite object, a
 * star node and a missing class.
 */
#include <gtest/gtest.h>

#include "constructor_types.h"
#include "spec/size_bounds.h"

namespace tarnix {
namespace {

constexpr std::nullopt_t U = std::nullopt;
SizeBound bound(std::vector<SizeBound::Entry> entries) { return SizeBound(std::move(entries)); }

// A small context over the variables z and u with hand-built definitions.
struct Fixture {
    SpecContext context;

    explicit Fixture(std::vector<std::string> variables = {"z", "u"}) {
        for (auto &key : variables) context.add_variable(make_variable(key));
    }
    SpecNode atom(std::string key, Size size) {
        // An atom is added only on its first use; a later call with the same key keeps the first
        // size and ignores the new one.
        if (!context.find_atom(key)) context.add_atom(key, size);
        return AtomNode{*context.find_atom(key)};
    }
    // The reference carries every variable of the context.
    SpecNode ref(const std::string &key) { return ClassRefNode{make_class_symbol(key), context.variables()}; }
    static SpecNode make(std::string_view kind, std::vector<SpecNode> children, Constraint c = {}) {
        return testing::constructor_of(kind, std::move(children), c);
    }
    void define(const std::vector<std::pair<std::string, SpecNode>> &classes) {
        for (auto &[key, node] : classes) context.add_class_symbol(make_class_symbol(key));
        for (auto &[key, node] : classes) context.add_class(make_class_symbol(key), node);
    }
};

TEST(SizeBounds, OneChildConstructorsScaleByTheirConstraint) {
    struct Case {
        Constraint constraint;
        SizeBound lower, upper;
    };
    // With the atom sized {2, 0}: exact(3) gives 3 * 2 = 6 at both ends, range(1, 4) gives 2 to 8,
    // at_least(2) gives a lower 4 and no upper bound in either entry, and at_most(5) gives 0 to
    // 10.
    const Case cases[] = {
        {Constraint::none(), bound({0u, 0u}), bound({U, U})},
        {Constraint::exact(3), bound({6u, 0u}), bound({6u, 0u})},
        {Constraint::range(1, 4), bound({2u, 0u}), bound({8u, 0u})},
        {Constraint::at_least(2), bound({4u, 0u}), bound({U, U})},
        {Constraint::at_most(5), bound({0u, 0u}), bound({10u, 0u})},
    };
    for (auto kind : {"sequence", "cycle", "multiset",
                      "diagonal", "powerset"}) {
        for (const auto &c : cases) {
            Fixture f;
            SpecNode node = Fixture::make(kind, {f.atom("a", {2, 0})}, c.constraint);
            auto [lower, upper] = size_bounds(f.context, node);
            // A cycle has at least one component.
            const bool one_at_least = std::string_view(kind) == "cycle" && c.lower == bound({0u, 0u});
            EXPECT_EQ(lower, one_at_least ? bound({2u, 0u}) : c.lower) << to_string(node);
            EXPECT_EQ(upper, c.upper) << to_string(node);
        }
    }
}

TEST(SizeBounds, UnionProductDifferenceAndLeaves) {
    Fixture f;
    auto a = f.atom("a", {1, 0});
    auto b = f.atom("b", {3, 2});
    // A union takes the smaller lowers and larger uppers, {1, 0} and {3, 2}; a product adds the
    // entries, {1 + 3, 0 + 2} = {4, 2}.
    EXPECT_EQ(size_bounds(f.context, Fixture::make("union", {a, b})),
              (BoundsPair{bound({1u, 0u}), bound({3u, 2u})}));
    EXPECT_EQ(size_bounds(f.context, Fixture::make("product", {a, b})),
              (BoundsPair{bound({4u, 2u}), bound({4u, 2u})}));
    // The difference of b by a is expected to get the same bounds as their union here.
    EXPECT_EQ(size_bounds(f.context, Fixture::make("difference", {b, a})),
              (BoundsPair{bound({1u, 0u}), bound({3u, 2u})}));
    EXPECT_EQ(size_bounds(f.context, SpecNode(EmptyNode{})), (BoundsPair{bound({0u, 0u}), bound({0u, 0u})}));
    // An unknown class counts as anything.
    EXPECT_EQ(size_bounds(f.context, f.ref("Nowhere")), (BoundsPair{bound({0u, 0u}), bound({U, U})}));
    // A union with an unbounded child is unbounded above but keeps the smallest lower.
    auto seq = Fixture::make("sequence", {b}, Constraint::at_least(1));
    EXPECT_EQ(size_bounds(f.context, Fixture::make("union", {seq, a})),
              (BoundsPair{bound({1u, 0u}), bound({U, U})}));
    // Indirect links are followed.
    EXPECT_EQ(size_bounds(f.context, SpecNode(IndirectNode{a})), (BoundsPair{bound({1u, 0u}), bound({1u, 0u})}));
}

// For F the lower bound is min(1000, 1 + lower of F) each round; starting from 0 it rises 1, 2, 3
// and settles only at 1000. D = 1 gives B = 2 and A = 3.
TEST(SizeBounds, ClassFixedPoint) {
    Fixture f({"z"});
    auto z = f.atom("z", {1});
    // Words C = z | z C; a finite chain A -> B -> D; the self-loop E = E keeps the start value;
    // F climbs one by one up to the size of its direct alternative.
    auto big = f.atom("big", {1000});
    f.define({
        {"C", Fixture::make("union", {z, Fixture::make("product", {z, f.ref("C")})})},
        {"A", Fixture::make("product", {z, f.ref("B")})},
        {"B", Fixture::make("product", {z, f.ref("D")})},
        {"D", z},
        {"E", f.ref("E")},
        {"F", Fixture::make("union", {big, Fixture::make("product", {z, f.ref("F")})})},
    });
    struct Expected {
        const char *key;
        BoundsPair bounds;
    };
    const Expected expected[] = {
        {"C", {bound({1u}), bound({U})}},   {"A", {bound({3u}), bound({3u})}},
        {"B", {bound({2u}), bound({2u})}},  {"D", {bound({1u}), bound({1u})}},
        {"E", {bound({0u}), bound({U})}},   {"F", {bound({1000u}), bound({U})}},
    };
    for (const auto &e : expected) EXPECT_EQ(class_size_bounds(f.context, make_class_symbol(e.key)), e.bounds) << e.key;
    // A successful query leaves the context's class bounds cache filled; the abort below leaves it
    // unfilled.
    EXPECT_TRUE(f.context.class_bounds_cache().filled());
}

TEST(SizeBounds, NoVariablesGivesEmptyBounds) {
    Fixture f(std::vector<std::string>{});
    f.define({{"A", f.ref("A")}});
    // With no variables every bound has zero entries, even for the self-referencing A.
    EXPECT_EQ(class_size_bounds(f.context, make_class_symbol("A")), (BoundsPair{bound({}), bound({})}));
}

TEST(SizeBounds, ClassWithoutFiniteObjectsIsReportedNotLooped) {
    Fixture f({"z"});
    auto z = f.atom("z", {1});
    // Loop = z Loop has no finite object. Asking for Ok alone still aborts because of Loop, and
    // the message names class Loop.
    f.define({{"Ok", z}, {"Loop", Fixture::make("product", {z, f.ref("Loop")})}});
    try {
        class_size_bounds(f.context, make_class_symbol("Ok"));
        FAIL() << "expected an abort";
    } catch (const Abort &abort) {
        EXPECT_NE(abort.text().find("class Loop"), std::string::npos) << abort.text();
    }
    EXPECT_FALSE(f.context.class_bounds_cache().filled());
}

TEST(SizeBounds, StarAndMissingClassAbort) {
    Fixture f({"z"});
    f.define({{"A", f.atom("z", {1})}});
    try {
        size_bounds(f.context, SpecNode(StarNode{make_class_symbol("A")}));
        FAIL();
    } catch (const Abort &abort) {
        // A star node is not handled and aborts with this fixed text; an undefined class aborts
        // with the same missing-value text as an empty list of bounds.
        EXPECT_EQ(abort.text(), "not yet implemented: Cannot compute size bounds for star class (?)");
    }
    try {
        class_size_bounds(f.context, make_class_symbol("Missing"));
        FAIL();
    } catch (const Abort &abort) {
        EXPECT_EQ(abort.text(), kMissingValueAbortText);
    }
}

}  // namespace
}  // namespace tarnix
