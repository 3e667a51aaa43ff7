// Symbols, definition trees and the context: the specification model without JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abort_text.h"
#include "spec/spec_context.h"
#include "constructor_types.h"
#include "spec/spec_node.h"
#include "support/failure.h"
#include "symbol/symbol.h"

namespace tarnix {
namespace {


// ---- Symbols ---------------------------------------------------------------------------------

TEST(SymbolNaming, KeysLiveInTheModuleNamespace) {
    // A bare key gets the module namespace "tarnix_rust" in its full name, but printed_name and
    // display show the key alone.
    ClassSymbol tree = make_class_symbol("Tree");
    EXPECT_EQ(tree.key, "Tree");
    EXPECT_EQ(tree.symbol.full_name(), "tarnix_rust::Tree");
    EXPECT_EQ(tree.symbol.printed_name(), "Tree");
    EXPECT_EQ(tree.display(), "Tree");
}

// Symbols compare by name, not by how the string was built, and a variable and a class with the
// same key share one symbol; equal class symbols must also hash alike for the unordered containers
// that use them.
TEST(SymbolNaming, SameKeyGivesSameSymbolForVariablesAndClasses) {
    ClassSymbol first = make_class_symbol("Tree");
    ClassSymbol second = make_class_symbol(std::string("Tr") + "ee");
    Variable variable = make_variable("Tree");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.symbol, variable.symbol);
    EXPECT_NE(make_class_symbol("Tree2").symbol, first.symbol);
    EXPECT_EQ(std::hash<ClassSymbol>{}(first), std::hash<ClassSymbol>{}(second));
}

// Equality needs both the key and the symbol to match, so a Variable built by hand with a
// mismatched pair differs from the one make_variable gives.
TEST(SymbolNaming, EqualityNeedsKeyAndSymbol) {
    Variable z = make_variable("z");
    EXPECT_NE(z, (Variable{"other", z.symbol}));
    EXPECT_NE(z, (Variable{"z", make_variable("u").symbol}));
    EXPECT_EQ(z, make_variable("z"));
}

// A key that already contains "::" is used as the full name unchanged, and spelling out the
// module's own namespace names the same symbol as the bare key.
TEST(SymbolNaming, KeysWithANamespaceSeparatorAreFullNames) {
    for (const char *key : {"geometry::Point", "a::b::c", "tarnix_rust::T"}) {
        EXPECT_EQ(make_variable(key).symbol.full_name(), key);
        EXPECT_EQ(make_class_symbol(key).symbol, make_variable(key).symbol);
    }
    // The module's own namespace written out names the same symbol as the bare key.
    EXPECT_EQ(make_variable("tarnix_rust::T").symbol, make_variable("T").symbol);
}

// Each listed name keeps its bare text as its full name, with no module namespace added, for both
// variables and classes.
TEST(SymbolNaming, BuiltinNamesStayBuiltins) {
    const std::vector<std::string> builtins = {"if",   "arg",  "exp",   "log",          "sin",
                                               "cos",  "abs",  "der",   "sqrt",         "conj",
                                               "coeff", "\u2016", "\U0001D452", "\U0001D70B"};
    for (const auto &name : builtins) {
        EXPECT_EQ(make_class_symbol(name).symbol.full_name(), name);
        EXPECT_EQ(make_variable(name).symbol, make_class_symbol(name).symbol);
    }
    // Only the exact names: a different letter case is an ordinary key.
    EXPECT_EQ(make_variable("Exp").symbol.full_name(), "tarnix_rust::Exp");
}

// An empty key and keys with an empty namespace segment (leading, trailing or doubled separator)
// are refused by aborting, and the abort text must contain "Invalid symbol name".
TEST(SymbolNaming, RefusedNamesAbortWithTheTableMessage) {
    for (const char *key : {"", "a::", "::b", "a::::b"}) {
        std::string text = abort_text_of([&] { make_variable(key); });
        EXPECT_NE(text.find("Invalid symbol name"), std::string::npos) << "key '" << key << "': " << text;
    }
}

// ---- Constructors ----------------------------------------------------------------------------

SpecNode leaf(const std::string &key) { return AtomNode{Atom{key, {1}, {make_variable("z")}}}; }

// Builds count atoms keyed a0, a1, and so on, each of size 1 in z, so a printed constructor can be
// matched to its children by position.
std::vector<SpecNode> leaves(int count) {
    std::vector<SpecNode> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back(leaf("a" + std::to_string(i)));
    return nodes;
}

// Table-driven check of every constructor type: a valid call prints as Type(children; constraint),
// and an invalid one yields its error text. Where two checks fail at once, the child count is
// reported first, as the union case with Exact(3) and no children shows. A constraint on
// difference is dropped rather than refused.
TEST(BuildConstructor, EveryTypeWithItsChecks) {
    struct Case {
        std::string type;
        Constraint constraint;
        int children;
        std::string expected;  // the printed constructor, or the error text
    };
    const Case cases[] = {
        {"union", Constraint::none(), 2, "Union(Atom(a0), Atom(a1))"},
        {"union", Constraint::none(), 1, "Union(Atom(a0))"},
        {"union", Constraint::none(), 0, "Union constructor must have at least one child"},
        {"union", Constraint::exact(3), 2, "Constraint is not supported for union"},
        {"union", Constraint::exact(3), 0, "Union constructor must have at least one child"},
        {"product", Constraint::none(), 3, "Product(Atom(a0), Atom(a1), Atom(a2))"},
        {"product", Constraint::none(), 0, "Product constructor must have at least one child"},
        {"product", Constraint::at_least(1), 1, "Constraint is not supported for product"},
        {"sequence", Constraint::at_least(2), 1, "Sequence(Atom(a0); Lower(2))"},
        {"sequence", Constraint::exact(0), 1, "Sequence(Atom(a0); Exact(0))"},
        {"sequence", Constraint::none(), 0, "Sequence constructor must have exactly one child"},
        {"sequence", Constraint::none(), 2, "Sequence constructor must have exactly one child"},
        {"diagonal", Constraint::range(1, 4), 1, "Diagonal(Atom(a0); Range(1, 4))"},
        {"diagonal", Constraint::none(), 2, "Diagonal constructor must have exactly one child"},
        {"cycle", Constraint::at_most(5), 1, "Cycle(Atom(a0); Upper(5))"},
        {"cycle", Constraint::none(), 2, "Cycle constructor must have exactly one child"},
        {"multiset", Constraint::none(), 1, "Multiset(Atom(a0))"},
        {"multiset", Constraint::none(), 0, "Multiset constructor must have exactly one child"},
        {"difference", Constraint::none(), 2, "Difference(Atom(a0), Atom(a1))"},
        {"difference", Constraint::at_least(1), 2, "Difference(Atom(a0), Atom(a1))"},
        {"difference", Constraint::none(), 1, "Difference constructor must have exactly two children"},
        {"difference", Constraint::none(), 3, "Difference constructor must have exactly two children"},
        // Letter case does not matter; an unknown type is quoted as written.
        {"SEQUENCE", Constraint::none(), 1, "Sequence(Atom(a0))"},
        {"DiFfErEnCe", Constraint::none(), 2, "Difference(Atom(a0), Atom(a1))"},
        {"Union", Constraint::none(), 2, "Union(Atom(a0), Atom(a1))"},
        {"Seq", Constraint::none(), 1, "Unknown constructor type Seq"},
        {"SEQ", Constraint::none(), 1, "Unknown constructor type SEQ"},
        {"", Constraint::none(), 1, "Unknown constructor type "},
        {"sequence ", Constraint::none(), 1, "Unknown constructor type sequence "},
    };
    // Turning success into the printed node and failure into the error text lets one EXPECT_EQ
    // compare both outcomes against the same column.
    for (const auto &c : cases) {
        auto built = build_constructor(c.type, c.constraint, leaves(c.children));
        std::string got = built.ok() ? to_string(SpecNode(std::move(built).value())) : built.error();
        EXPECT_EQ(got, c.expected) << "type '" << c.type << "', " << to_string(c.constraint) << ", "
                                   << c.children << " children";
    }
}

// A case-insensitive "Cycle" resolves to the shared cycle_operator object, compared here by
// address. Difference drops its at_least(1) constraint to none and, unlike cycle, is not an
// operator.
TEST(BuildConstructor, KindsAndConstraintsAreKept) {
    auto cycle = build_constructor("Cycle", Constraint::range(2, 2), leaves(1));
    ASSERT_TRUE(cycle.ok());
    EXPECT_EQ(cycle.value().op, &cycle_operator());
    EXPECT_EQ(cycle.value().constraint, Constraint::range(2, 2));
    EXPECT_TRUE(cycle.value().is_operator());

    auto difference = build_constructor("difference", Constraint::at_least(1), leaves(2));
    ASSERT_TRUE(difference.ok());
    EXPECT_EQ(difference.value().constraint, Constraint::none());
    EXPECT_FALSE(difference.value().is_operator());
}

// The build fails because cycle takes exactly one child, yet the vector passed in is still
// consumed, so callers cannot reuse the children after a failed call.
TEST(BuildConstructor, ConsumesTheChildrenAlsoOnError) {
    std::vector<SpecNode> children = leaves(2);
    auto built = build_constructor("cycle", Constraint::none(), std::move(children));
    EXPECT_FALSE(built.ok());
    EXPECT_TRUE(children.empty());  // NOLINT(bugprone-use-after-move): moved-from vectors are empty
}

// The children are printed in the order the constructor stores them, which shows that no type
// sorts or reorders them.
TEST(Children, KeptInDocumentOrder) {
    auto keys = [](const Constructor &constructor) {
        std::vector<std::string> result;
        for (const SpecNode &child : constructor.children) result.push_back(to_string(child));
        return result;
    };
    using Keys = std::vector<std::string>;
    // The default-constructed constraint is accepted even by union, product and difference, so a
    // default Constraint behaves as no constraint here.
    EXPECT_EQ(keys(build_constructor("union", {}, leaves(3)).value_or_abort()),
              (Keys{"Atom(a0)", "Atom(a1)", "Atom(a2)"}));
    EXPECT_EQ(keys(build_constructor("product", {}, leaves(2)).value_or_abort()), (Keys{"Atom(a0)", "Atom(a1)"}));
    EXPECT_EQ(keys(build_constructor("difference", {}, leaves(2)).value_or_abort()), (Keys{"Atom(a0)", "Atom(a1)"}));
    for (const char *type : {"sequence", "diagonal", "cycle", "multiset"})
        EXPECT_EQ(keys(build_constructor(type, {}, leaves(1)).value_or_abort()), (Keys{"Atom(a0)"})) << type;
}

// Copying a SpecNode duplicates the whole tree, including what sits behind an IndirectNode:
// renaming an atom in the copy leaves the original's text unchanged, and resolved() steps through
// the indirection to the wrapped atom.
TEST(SpecNodeCopies, AreDeepAndIndependent) {
    SpecNode original = testing::constructor_of("product", {leaf("a"), IndirectNode{leaf("b")}});
    SpecNode copy = original;
    auto &copied_children = std::get<Constructor>(copy.value()).children;
    std::get<AtomNode>(copied_children[0].value()).atom.key = "changed";
    EXPECT_EQ(to_string(original), "Product(Atom(a), Indirect(Atom(b)))");
    EXPECT_EQ(to_string(copy), "Product(Atom(changed), Indirect(Atom(b)))");
    EXPECT_EQ(to_string(copied_children[1].resolved()), "Atom(b)");
}

// ---- Context ---------------------------------------------------------------------------------

TEST(SpecContextBuilding, RepeatedKeysAbortQuotingTheError) {
    SpecContext context;
    context.add_variable(make_variable("z"));
    context.add_atom("a", {1});
    context.add_class_symbol(make_class_symbol("A"));
    context.add_class(make_class_symbol("A"), leaf("a"));

    // Each duplicate is refused and the error text is quoted in the abort. Class symbols are
    // checked by key, while class definitions are checked by symbol, and each check has its own
    // message.
    EXPECT_EQ(abort_text_of([&] { context.add_variable(make_variable("z")); }),
              "a required result was an error: \"Variable with key z already exists\"");
    EXPECT_EQ(abort_text_of([&] { context.add_atom("a", {2}); }),
              "a required result was an error: \"Atom with key a already exists\"");
    EXPECT_EQ(abort_text_of([&] { context.add_class_symbol(make_class_symbol("A")); }),
              "a required result was an error: \"Class with key A already exists\"");
    EXPECT_EQ(abort_text_of([&] { context.add_class(make_class_symbol("A"), leaf("a")); }),
              "a required result was an error: \"Class with symbol A already exists\"");
    // Nothing was added by the refused calls.
    EXPECT_EQ(context.variables().size(), 1u);
    EXPECT_EQ(context.atoms().size(), 1u);
    EXPECT_EQ(context.class_symbols().size(), 1u);
}

// An atom records the variables that exist when it is added: "a" sees only z, while "b", added
// after u, sees both, and its size {0, 1} lines up with z then u. find_atom returns nullptr for an
// unknown key.
TEST(SpecContextBuilding, AtomsCopyTheVariablesOfTheirTime) {
    SpecContext context;
    context.add_variable(make_variable("z"));
    context.add_atom("a", {1});
    context.add_variable(make_variable("u"));
    context.add_atom("b", {0, 1});
    EXPECT_EQ(context.find_atom("a")->variables, std::vector<Variable>{make_variable("z")});
    EXPECT_EQ(context.find_atom("b")->variables, context.variables());
    EXPECT_EQ(context.find_atom("c"), nullptr);
    EXPECT_EQ(context.find_variable("u")->key, "u");
}

// The primary class is the first one given a definition through add_class (here B), not the first
// symbol declared, and there is none before any definition. class_symbols keeps the order of
// declaration.
TEST(SpecContextBuilding, FirstAddedClassIsPrimary) {
    SpecContext context;
    context.add_variable(make_variable("z"));
    context.add_atom("z", {1});
    for (const char *key : {"A", "B"}) context.add_class_symbol(make_class_symbol(key));
    EXPECT_FALSE(context.primary().has_value());
    context.add_class(make_class_symbol("B"), leaf("z"));
    context.add_class(make_class_symbol("A"), leaf("z"));
    EXPECT_EQ(context.primary(), make_class_symbol("B"));
    EXPECT_EQ(context.primary_class().symbol, make_class_symbol("B"));
    EXPECT_EQ(context.class_symbols(), (std::vector<ClassSymbol>{make_class_symbol("A"), make_class_symbol("B")}));
}

// With nothing declared, primary_class aborts with the text that index_abort_text builds for (0,
// 0). A symbol that is declared but never defined makes primary_class and require_class abort with
// the missing-value text, while get_class returns nullptr.
TEST(SpecContextQueries, PrimaryClassAbortsWithoutClasses) {
    SpecContext empty;
    EXPECT_EQ(abort_text_of([&] { empty.primary_class(); }), index_abort_text(0, 0));

    // A symbol whose definition was never added: the missing-value abort.
    SpecContext undefined;
    undefined.add_class_symbol(make_class_symbol("A"));
    EXPECT_EQ(abort_text_of([&] { undefined.primary_class(); }), kMissingValueAbortText);
    EXPECT_EQ(undefined.get_class(make_class_symbol("A")), nullptr);
    EXPECT_EQ(abort_text_of([&] { undefined.require_class(make_class_symbol("A")); }), kMissingValueAbortText);
}

// A context over z whose classes are defined by hand.
struct ClassGraph {
    SpecContext context;

    // Registers the variable z and an atom z, which z() and ref() rely on.
    ClassGraph() {
        context.add_variable(make_variable("z"));
        context.add_atom("z", {1});
    }
    SpecNode z() const { return AtomNode{*context.find_atom("z")}; }
    // A class reference carries a copy of the context's current variables, so these references are
    // made after the constructor has added z.
    SpecNode ref(const std::string &key) const { return ClassRefNode{make_class_symbol(key), context.variables()}; }
    static SpecNode make(std::string_view kind, std::vector<SpecNode> children) {
        return testing::constructor_of(kind, std::move(children));
    }
    // Declares every symbol before adding any definition, so a definition may refer to a class
    // that appears later in the list. Definitions are then added in list order, which makes the
    // first entry the primary class.
    void define(std::vector<std::pair<std::string, SpecNode>> classes) {
        for (auto &[key, node] : classes) context.add_class_symbol(make_class_symbol(key));
        for (auto &[key, node] : classes) context.add_class(make_class_symbol(key), std::move(node));
    }
    std::vector<std::string> reachable(const std::string &start) const {
        std::vector<std::string> keys;
        for (const auto &symbol : context.reachable_classes(make_class_symbol(start))) keys.push_back(symbol.key);
        return keys;
    }
};

using Keys = std::vector<std::string>;

// The walk starts at A, takes B from the union's first branch and C from the product, and does not
// list A again when the product refers back to it. Starting at C, its own key comes first, then B.
TEST(ReachableClasses, DepthFirstWithReferencesInOrder) {
    ClassGraph g;
    // A = Union(B, Product(C, A)), B = z, C = Sequence(B)
    g.define({{"A", ClassGraph::make("union",
                                     {g.ref("B"), ClassGraph::make("product", {g.ref("C"), g.ref("A")})})},
              {"B", g.z()},
              {"C", ClassGraph::make("sequence", {g.ref("B")})}});
    EXPECT_EQ(g.reachable("A"), (Keys{"A", "B", "C"}));
    EXPECT_EQ(g.reachable("C"), (Keys{"C", "B"}));
    EXPECT_EQ(g.reachable("B"), (Keys{"B"}));
}

// Pre-order by first reference: A, then C before B because C is the product's first child, then D
// and E from B's union. D only refers back to A, which is already listed. F is unreachable from A
// but reaches everything.
TEST(ReachableClasses, PreOrderOfTheClassGraph) {
    ClassGraph g;
    // A = Product(C, B), B = Union(D, E), C = z, D = A, E = Sequence(C); F unreachable.
    g.define({{"A", ClassGraph::make("product", {g.ref("C"), g.ref("B")})},
              {"B", ClassGraph::make("union", {g.ref("D"), g.ref("E")})},
              {"C", g.z()},
              {"D", g.ref("A")},
              {"E", ClassGraph::make("sequence", {g.ref("C")})},
              {"F", g.ref("A")}});
    EXPECT_EQ(g.reachable("A"), (Keys{"A", "C", "B", "D", "E"}));
    EXPECT_EQ(g.reachable("F"), (Keys{"F", "A", "C", "B", "D", "E"}));
}

// T's reference to itself, nested inside a sequence, is listed once. S holds only a StarNode of T,
// which the walk does not follow, and an IndirectNode wrapping an atom, which adds no class.
TEST(ReachableClasses, SelfReferenceListedOnceAndStarNotFollowed) {
    ClassGraph g;
    g.define({{"T", ClassGraph::make("product",
                                     {g.z(), ClassGraph::make("sequence", {g.ref("T")})})},
              {"S", ClassGraph::make("product", {StarNode{make_class_symbol("T")}, IndirectNode{g.z()}})}});
    EXPECT_EQ(g.reachable("T"), (Keys{"T"}));
    EXPECT_EQ(g.reachable("S"), (Keys{"S"}));
}

// References are followed through IndirectNode wrappers at any depth, both around the whole
// definition and inside the union.
TEST(ReachableClasses, ReferencesBehindIndirectNodesAreFollowed) {
    ClassGraph g;
    g.define({{"A", IndirectNode{ClassGraph::make("union", {IndirectNode{g.ref("B")}})}},
              {"B", g.z()}});
    EXPECT_EQ(g.reachable("A"), (Keys{"A", "B"}));
}

// Following a reference to a class that has no definition aborts with the missing-value text
// instead of skipping the class.
TEST(ReachableClasses, AReferenceToAnUndefinedClassAborts) {
    ClassGraph g;
    g.define({{"A", g.ref("Missing")}});
    EXPECT_EQ(abort_text_of([&] { g.context.reachable_classes(make_class_symbol("A")); }), kMissingValueAbortText);
}

// Each node is visited before its children, but siblings are taken from last to first, so D's
// subtree comes before the union and A comes last. An Indirect node is visited before the node it
// wraps.
TEST(WalkNodes, PreOrderWithChildrenFromLastToFirst) {
    ClassGraph g;
    SpecNode tree = ClassGraph::make(
        "product",
        {g.ref("A"), ClassGraph::make("union", {g.ref("B"), g.ref("C")}), IndirectNode{g.ref("D")}});
    std::vector<std::string> visited;
    walk_nodes(tree, [&](const SpecNode &node) { visited.push_back(to_string(node)); });
    EXPECT_EQ(visited, (Keys{"Product(ClassRef(A), Union(ClassRef(B), ClassRef(C)), Indirect(ClassRef(D)))",
                             "Indirect(ClassRef(D))", "ClassRef(D)", "Union(ClassRef(B), ClassRef(C))",
                             "ClassRef(C)", "ClassRef(B)", "ClassRef(A)"}));
}

}  // namespace
}  // namespace tarnix
