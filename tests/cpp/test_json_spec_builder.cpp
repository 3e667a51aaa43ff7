// The JSON reader and the specification builder: document format, error texts and aborts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "abort_text.h"
#include "spec/json/json_spec_builder.h"
#include "support/failure.h"

namespace tarnix {
namespace {


// Parses the text, and on failure records a non-fatal test failure naming the text and the
// reader's error, then returns a default (null) Json so the test can go on and report its own
// expectations.
Json parsed(const std::string &text) {
    auto document = parse_json(text);
    if (!document.ok()) ADD_FAILURE() << "cannot parse " << text << ": " << document.error();
    return document.ok() ? std::move(document).value() : Json();
}

// A text that fails to parse reaches build_context as null, which the builder answers with
// "Malformed JSON, outer must be an object." (see DocumentLevelErrors), so a typo in a test
// document shows up twice: once from parsed and once in the build.
Result<SpecContext> build(const std::string &text) { return build_context(parsed(text)); }

// The error text of a build that must fail (or a marker when it succeeds).
std::string build_error(const std::string &text) {
    // The "<built>" marker makes an unexpected success show up as a readable mismatch in EXPECT_EQ
    // instead of a call to error() on a successful result.
    auto context = build(text);
    return context.ok() ? "<built>" : context.error();
}

// The printed definition of a class, or the error.
std::string definition(const std::string &text, const std::string &key) {
    // The three outcomes are told apart by their form: a failed build starts with "error: ", a
    // missing class gives "<no class KEY>", and anything else is the printed definition.
    auto context = build(text);
    if (!context.ok()) return "error: " + context.error();
    // get_class returns a pointer that is null when the symbol names no class, which is the case
    // handled on the next line.
    const Class *cls = context.value().get_class(make_class_symbol(key));
    return cls ? to_string(cls->definition) : "<no class " + key + ">";
}

// Joins the keys in iteration order, each followed by one space, so {"b": 1, "a": 2} gives "b a "
// and an empty object gives "".
std::string keys_of(const Json &object) {
    std::string keys;
    for (const auto &[key, value] : object.items()) keys += key + " ";
    return keys;
}

// ---- The reader ------------------------------------------------------------------------------

TEST(ParseJson, KeepsKeyOrderAndTakesARepeatedKeysLastValueAtItsFirstPlace) {
    // "alpha" appears second and last: the expected order "zeta alpha mid " with alpha equal to 3
    // shows the last value is stored at the key's first position, not appended at the end.
    Json document = parsed(R"({"zeta": 1, "alpha": 2, "mid": {"b": 1, "a": 2}, "alpha": 3})");
    EXPECT_EQ(keys_of(document), "zeta alpha mid ");
    EXPECT_EQ(document["alpha"], 3);
    EXPECT_EQ(keys_of(document["mid"]), "b a ");

    // A repeated key whose earlier value was a container: the container is replaced whole.
    Json replaced = parsed(R"({"a": {"x": [1, 2]}, "b": 0, "a": "last"})");
    // Only two keys remain although three were written, and the object value of "a" is gone
    // entirely rather than merged with "last".
    EXPECT_EQ(keys_of(replaced), "a b ");
    EXPECT_EQ(replaced["a"], "last");
}

// Many members check that order survives at scale and that a late repeat still finds the earlier
// entry.
TEST(ParseJson, ManyKeysStayInOrder) {
    std::string text = "{";
    const int count = 20000;
    // Keys count down while values count up: i = 0 writes "k20000":0 and i = 19999 writes
    // "k1":19999; the comma is left off only before the first member.
    for (int i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(count - i) + "\":" + std::to_string(i);
    // Repeating k1 leaves the member count at 20000 and keeps k1 in last place, now with the value
    // -5.
    text += ",\"k1\":-5}";  // the last key again
    Json document = parsed(text);
    // object_t here is a sequence of key/value pairs, so front() and back() give the first and
    // last members as written.
    const auto &members = document.get_ref<const Json::object_t &>();
    ASSERT_EQ(members.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(members.front().first, "k20000");
    EXPECT_EQ(members.back().first, "k1");
    EXPECT_EQ(members.back().second, -5);
}

// Non-negative integers up to 2^64 - 1 read as unsigned, negative ones down to INT64_MIN as
// signed, and anything beyond either bound, or written with a fraction or an exponent, reads as a
// floating-point number.
TEST(ParseJson, IntegersStayExact) {
    struct Case {
        const char *text;
        Json::value_t type;
    };
    const Case cases[] = {
        {"0", Json::value_t::number_unsigned},
        {"18446744073709551615", Json::value_t::number_unsigned},
        {"18446744073709551616", Json::value_t::number_float},
        {"-1", Json::value_t::number_integer},
        {"-9223372036854775808", Json::value_t::number_integer},
        {"-9223372036854775809", Json::value_t::number_float},
        {"1.0", Json::value_t::number_float},
        {"1e2", Json::value_t::number_float},
        {"-0", Json::value_t::number_unsigned},  // the integer zero is non-negative
    };
    // Each case streams its text on failure so the failing row can be found in the table.
    for (const auto &c : cases) EXPECT_EQ(parsed(c.text).type(), c.type) << c.text;
    EXPECT_EQ(parsed("18446744073709551615").get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(parsed("-9223372036854775808").get<std::int64_t>(), INT64_MIN);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so exact equality shows the value
    // was kept as an integer.
    EXPECT_EQ(parsed("9007199254740993").get<std::uint64_t>(), 9007199254740993ull);  // not a double
}

// Only white space may surround the single value: trailing text, a second value, comments, leading
// bytes before the value, and empty or blank input are all refused.
TEST(ParseJson, AcceptsSurroundingWhiteSpaceOnly) {
    EXPECT_TRUE(parse_json(" \n\t{\"a\": [1, 2]}\r\n ").ok());
    EXPECT_TRUE(parse_json("\"text\"").ok());
    for (const char *text : {"{} x", "{}{}", "[1] ,", "// c\n{}", "{} /* c */", "\xEF\xBB\xBF{}", "", "  "})
        EXPECT_FALSE(parse_json(text).ok()) << text;
}

// Every reader error must end with " at line L column C" and must not carry the library's
// exception prefix or its "parse error" wording.
TEST(ParseJson, ErrorsNameTheProblemAndItsLineAndColumn) {
    struct Case {
        std::string text;
        std::string location;  // how the message must end
    };
    const Case cases[] = {
        {R"({"a": 1,})", " at line 1 column 9"},
        {"{\n  \"a\": 1,\n  \"b\": tru\n}", " at line 3 column 11"},
        {"[1,\n2", " at line 2 column 2"},      // the end of the text
        {"", " at line 1 column 1"},
        {"\n\n", " at line 3 column 1"},
        {"{\"\xC3\xA9\xC3\xA9\": x}", " at line 1 column 8"},  // columns count characters, not bytes
        {"{\"a\" 1}", " at line 1 column 6"},
        {"[1] 2", " at line 1 column 5"},
        {"\"a\nb\"", " at line 1 column 3"},  // a raw newline inside a string
        {"\xEF\xBB\xBF{}", " at line 1 column 1"},
    };
    // ASSERT_GT guarantees some text precedes the location, so the suffix comparison cannot pass
    // on a message that is only the location.
    for (const auto &c : cases) {
        auto result = parse_json(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        const std::string &message = result.error();
        ASSERT_GT(message.size(), c.location.size()) << message;
        EXPECT_EQ(message.substr(message.size() - c.location.size()), c.location) << message;
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
        EXPECT_EQ(message.find("parse error"), std::string::npos) << message;
    }
    // One full message pins the wording that comes before the location.
    EXPECT_EQ(parse_json(R"({"a": 1,})").error(),
              "syntax error while parsing object key - unexpected '}'; expected string literal at line 1 column 9");
}

// The std::string literals keep the embedded zero bytes; plain C strings would end at them and the
// reader would see "{} " instead.
TEST(ParseJson, ANulByteIsNotTheEndOfTheText) {
    using namespace std::string_literals;
    EXPECT_EQ(parse_json("{} \0 trailing"s).error(), "syntax error - unexpected NUL character at line 1 column 4");
    EXPECT_EQ(parse_json("[1,\n\0]"s).error(), "syntax error - unexpected NUL character at line 2 column 1");
    EXPECT_EQ(parse_json("\0"s).error(), "syntax error - unexpected NUL character at line 1 column 1");
    // An earlier fault is reported first; inside a string the NUL is an unescaped control character.
    EXPECT_EQ(parse_json("[x, \0]"s).error().find("NUL character"), std::string::npos);
    auto in_string = parse_json("[\"a\0\"]"s);
    ASSERT_FALSE(in_string.ok());
    EXPECT_NE(in_string.error().find("control character"), std::string::npos) << in_string.error();
    // Inside ["a\0"] the zero byte is character 4: '[', '"', 'a', then the NUL.
    EXPECT_NE(in_string.error().find("at line 1 column 4"), std::string::npos) << in_string.error();
    // Escaped, it is an ordinary character of a string.
    EXPECT_EQ(parsed(R"(["a\u0000b"])")[0].get<std::string>(), "a"s + '\0' + "b");
}

// Checks only the byte structure: the lead byte's high bits give the length (0xxxxxxx is 1,
// 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4, any other lead is refused) and every following byte
// must be 10xxxxxx.
bool is_valid_utf8(const std::string &text) {
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // For example 0xC3 >> 5 is 6, so a byte 0xC3 starts a two-byte sequence; a lone
        // continuation byte such as 0xA9 matches no pattern and gives length 0.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence that would run past the end of the text counts as invalid, so a message cut
        // in the middle of a character fails.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

TEST(ParseJson, ErrorTextsAreShortAndValidUtf8) {
    // The reader stops after the first byte of a two-byte character outside any string.
    auto stray = parse_json("[\xC3\xA9]");
    ASSERT_FALSE(stray.ok());
    EXPECT_TRUE(is_valid_utf8(stray.error())) << stray.error();

    // An unterminated string as long as the document is not repeated whole.
    auto unterminated = parse_json("[\"" + std::string(100000, 'x'));
    ASSERT_FALSE(unterminated.ok());
    EXPECT_LT(unterminated.error().size(), 300u) << unterminated.error();
    EXPECT_NE(unterminated.error().find("at line 1 column 100003"), std::string::npos) << unterminated.error();
}

// Each deep value lives in its own scope so that its destruction also happens, and is checked,
// inside this test.
TEST(ParseJson, DeepNestingNeitherOverflowsWhenReadNorWhenDestroyed) {
    const std::size_t depth = 1000000;
    {
        Json arrays = parsed(std::string(depth, '[') + std::string(depth, ']'));
        EXPECT_TRUE(arrays.is_array());
    }
    // (A million nested objects are read in NestingDepth.AMillionLevelsFailCleanly.)
    {
        // Deep values followed by many siblings: growing the containers that hold them must
        // move them, never copy them.
        std::string deep = std::string(depth / 10, '[') + std::string(depth / 10, ']');
        std::string object = "{\"deep\": " + deep;
        std::string array = "[" + deep;
        for (int i = 0; i < 8; ++i) {
            object += ", \"k" + std::to_string(i) + "\": " + deep;
            array += ", " + deep;
        }
        EXPECT_EQ(parsed(object + "}").size(), 9u);
        EXPECT_EQ(parsed(array + "]").size(), 9u);
    }
    // Unbalanced: the error comes back, and the partial document is released.
    EXPECT_FALSE(parse_json(std::string(depth, '[')).ok());
}

// ---- The builder: the example and the document's parts --------------------------------------

const char *const kTreeDocument = R"({
  "variables": ["z"],
  "classes": {"Tree": {"type": "product",
                       "children": ["z", {"type": "sequence", "children": ["Tree"], "constraint_upper": 3}]}}
})";

// One variable z gives one implicit atom z of weight 1 over [z]; Tree, the only class, is primary,
// and the sequence's child refers back to Tree.
TEST(BuildContext, TheTreeExample) {
    auto built = build(kTreeDocument);
    ASSERT_TRUE(built.ok()) << built.error();
    const SpecContext &context = built.value();
    EXPECT_EQ(context.variables(), std::vector<Variable>{make_variable("z")});
    ASSERT_EQ(context.atoms().size(), 1u);
    EXPECT_EQ(context.atoms()[0], (Atom{"z", {1}, {make_variable("z")}}));
    EXPECT_EQ(context.class_symbols(), std::vector<ClassSymbol>{make_class_symbol("Tree")});
    EXPECT_EQ(context.primary(), make_class_symbol("Tree"));
    EXPECT_EQ(to_string(context.primary_class().definition),
              "Product(Atom(z), Sequence(ClassRef(Tree); Upper(3)))");

    // The std::get calls walk the node shape Product → second child Sequence → ClassRefNode; a
    // different shape makes std::get throw and fails the test.
    const auto &product = std::get<Constructor>(context.primary_class().definition.value());
    const auto &sequence = std::get<Constructor>(product.children[1].value());
    const auto &ref = std::get<ClassRefNode>(sequence.child().value());
    EXPECT_EQ(ref.class_symbol, make_class_symbol("Tree"));
    // A class reference carries the context's variable list as well as its symbol.
    EXPECT_EQ(ref.variables, context.variables());
}

// B, A, C are kept in the order they are written, not sorted, and B comes first, so it is primary;
// "B" as a value is a class reference and the array a union.
TEST(BuildContext, ClassOrderIsDocumentOrderAndTheFirstIsPrimary) {
    auto built = build(R"({"variables": ["z"], "classes": {"B": "z", "A": "B", "C": ["A", "B"]}})");
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(built.value().class_symbols(),
              (std::vector<ClassSymbol>{make_class_symbol("B"), make_class_symbol("A"), make_class_symbol("C")}));
    EXPECT_EQ(built.value().primary(), make_class_symbol("B"));

    // A class key repeated in the text keeps its first place and its last definition.
    auto repeated = build(R"({"variables": ["z"], "classes": {"A": "z", "B": "z", "A": "B"}})");
    ASSERT_TRUE(repeated.ok()) << repeated.error();
    EXPECT_EQ(repeated.value().class_symbols(),
              (std::vector<ClassSymbol>{make_class_symbol("A"), make_class_symbol("B")}));
    EXPECT_EQ(to_string(repeated.value().primary_class().definition), "ClassRef(B)");
}

// Keys the builder does not know, such as "other", are ignored; with no classes, asking for the
// primary class aborts with the index text for position 0 of 0 classes.
TEST(BuildContext, EmptyClassesGiveAContextWithoutClasses) {
    auto built = build(R"({"variables": ["z"], "classes": {}, "other": [1, 2]})");
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_TRUE(built.value().class_symbols().empty());
    EXPECT_EQ(abort_text_of([&] { built.value().primary_class(); }), index_abort_text(0, 0));
}

// Sizes are laid out in the variable order [z, u]: atom a's {"u": 2, "z": 1, "w": 7} becomes {1,
// 2}, and the implicit atom z, the only one not declared, comes last with {1, 0}.
TEST(BuildContext, ImplicitAndDeclaredAtoms) {
    auto built = build(R"({"variables": ["z", "u"],
                           "atoms": [{"key": "a", "size": {"u": 2, "z": 1, "w": 7}},
                                     {"key": "u", "size": {"z": 3, "u": 4}},
                                     {"key": "e", "size": {}},
                                     {"key": "f", "size": 17}],
                           "classes": {}})");
    ASSERT_TRUE(built.ok()) << built.error();
    const SpecContext &context = built.value();
    std::vector<Variable> variables{make_variable("z"), make_variable("u")};
    EXPECT_EQ(context.variables(), variables);
    // Declared atoms first, in order; then the implicit atom of z. The declared u replaces the
    // implicit one; "w" names no variable and is ignored; a non-object size is all zeros.
    EXPECT_EQ(context.atoms(), (std::vector<Atom>{{"a", {1, 2}, variables},
                                                  {"u", {3, 4}, variables},
                                                  {"e", {0, 0}, variables},
                                                  {"f", {0, 0}, variables},
                                                  {"z", {1, 0}, variables}}));
}

// A weight may be a non-negative integer or a decimal string, with a leading '+' or zeros allowed,
// up to 4294967295.
TEST(BuildContext, SizeEntriesAsNumbersAndStrings) {
    struct Case {
        const char *entry;
        std::uint32_t weight;
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"4294967295", 4294967295u},
        {"-0", 0},
        {"\"12\"", 12},
        {"\"+5\"", 5},
        {"\"007\"", 7},
        {"\"4294967295\"", 4294967295u},
    };
    for (const auto &c : cases) {
        auto built = build(std::string(R"({"variables": ["z"], "atoms": [{"key": "a", "size": {"z": )") + c.entry +
                           "}}], \"classes\": {}}");
        ASSERT_TRUE(built.ok()) << c.entry;
        EXPECT_EQ(built.value().find_atom("a")->size, Size{c.weight}) << c.entry;
    }
    // Integers above 32 bits are refused (their low bits would make another atom).
    for (const char *entry : {"4294967296", "4294967297", "18446744073709551615"}) {
        auto built = build(std::string(R"({"variables": ["u", "z"], "atoms": [{"key": "a", "size": {"z": )") + entry +
                           "}}], \"classes\": {}}");
        ASSERT_FALSE(built.ok()) << entry;
        EXPECT_EQ(built.error(), std::string("Atom a: the weight of z must be an integer from 0 to 4294967295, not ") + entry);
    }
}

// ---- Node values ------------------------------------------------------------------------------

TEST(NodeFromJson, NamesArraysAndConstructors) {
    // Every case becomes the value of class A, followed by class B defined as "u", so "B" resolves
    // even though it comes after A.
    const std::string head = R"({"variables": ["z", "u"], "atoms": [{"key": "a", "size": {"z": 2}}], "classes": {"A": )";
    struct Case {
        const char *value;
        const char *expected;
    };
    // A string is looked up as an atom first, then as a class; a one-element array collapses to
    // its element at any depth; an empty array is Union(); a type name is read without regard to
    // case and unknown members such as "extra" are ignored.
    const Case cases[] = {
        {R"("a")", "Atom(a)"},
        {R"("z")", "Atom(z)"},  // a variable names its implicit atom
        {R"("B")", "ClassRef(B)"},
        {R"("A")", "ClassRef(A)"},
        {R"(["a"])", "Atom(a)"},
        {R"([["a"]])", "Atom(a)"},
        {R"([])", "Union()"},
        {R"(["a", "B"])", "Union(Atom(a), ClassRef(B))"},
        {R"({"type": "MultiSet", "children": ["B"], "extra": null})", "Multiset(ClassRef(B))"},
        {R"({"type": "cycle", "children": [["z", "u"]]})", "Cycle(Union(Atom(z), Atom(u)))"},
        {R"({"children": ["z", "u"], "type": "product"})", "Product(Atom(z), Atom(u))"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(definition(head + c.value + R"(, "B": "u"}})", "A"), c.expected) << c.value;

    // An atom key shadows a class key of the same name.
    EXPECT_EQ(definition(R"({"variables": ["z"], "classes": {"z": "z", "A": "z"}})", "A"), "Atom(z)");
}

TEST(NodeFromJson, AtomNodesCopyTheAtom) {
    // Variables are [z, u] and a's size gives only u, so the copied size is {0, 3}: weight 0 for
    // z, 3 for u.
    auto built = build(R"({"variables": ["z", "u"], "atoms": [{"key": "a", "size": {"u": 3}}], "classes": {"A": "a"}})");
    ASSERT_TRUE(built.ok()) << built.error();
    const auto &node = std::get<AtomNode>(built.value().primary_class().definition.value());
    EXPECT_EQ(node.atom, *built.value().find_atom("a"));
    EXPECT_EQ(node.atom.size, (Size{0, 3}));
}

TEST(NodeFromJson, ConstraintReadings) {
    struct Case {
        const char *constraints;  // members added to a sequence object
        const char *expected;
    };
    // Lower and upper together make a Range, even when equal; null counts as absent; counts run
    // from 0 to 65535 and must be written as integers, so 2.0 is refused and 1e1 is echoed as
    // 10.0, the number as read.
    const Case cases[] = {
        {"", "Sequence(Atom(z))"},
        {R"("constraint_lower": 2)", "Sequence(Atom(z); Lower(2))"},
        {R"("constraint_upper": 4)", "Sequence(Atom(z); Upper(4))"},
        {R"("constraint_exact": 3)", "Sequence(Atom(z); Exact(3))"},
        {R"("constraint_lower": 2, "constraint_upper": 2)", "Sequence(Atom(z); Range(2, 2))"},
        {R"("constraint_upper": 7, "constraint_lower": 1)", "Sequence(Atom(z); Range(1, 7))"},
        {R"("constraint_exact": 65535)", "Sequence(Atom(z); Exact(65535))"},
        {R"("constraint_exact": 0)", "Sequence(Atom(z); Exact(0))"},
        {R"("constraint_exact": -0)", "Sequence(Atom(z); Exact(0))"},
        // null is no count (serialisers write unset members so).
        {R"("constraint_exact": null)", "Sequence(Atom(z))"},
        {R"("constraint_exact": 3, "constraint_lower": null)", "Sequence(Atom(z); Exact(3))"},
        {R"("constraint_lower": null, "constraint_upper": 4)", "Sequence(Atom(z); Upper(4))"},
        // Every other value is refused, naming the key and the value as written.
        {R"("constraint_exact": 65537)", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not 65537"},
        {R"("constraint_exact": 65536)", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not 65536"},
        {R"("constraint_exact": 18446744073709551615)", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not 18446744073709551615"},
        {R"("constraint_exact": -1)", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not -1"},
        {R"("constraint_exact": 2.0)", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not 2.0"},
        {R"("constraint_exact": 2.7)", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not 2.7"},
        {R"("constraint_exact": 1e1)", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not 10.0"},
        {R"("constraint_exact": "2")", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not \"2\""},
        {R"("constraint_exact": "+5")", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not \"+5\""},
        {R"("constraint_exact": true)", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not true"},
        {R"("constraint_exact": [3])", "error: Error building specification for A: constraint_exact must be an integer from 0 to 65535, not [3]"},
        {R"("constraint_lower": -2, "constraint_upper": 2)", "error: Error building specification for A: constraint_lower must be an integer from 0 to 65535, not -2"},
        {R"("constraint_lower": 1, "constraint_upper": 65537)", "error: Error building specification for A: constraint_upper must be an integer from 0 to 65535, not 65537"},
        // A bad value is reported before the combination of the keys is judged.
        {R"("constraint_exact": 3, "constraint_lower": "2")", "error: Error building specification for A: constraint_lower must be an integer from 0 to 65535, not \"2\""},
        // Exact wins only when lower and upper are absent.
        {R"("constraint_exact": 3, "constraint_lower": 2)", "error: Error building specification for A: Unsupported JSON constraints."},
        {R"("constraint_exact": 3, "constraint_upper": 4)", "error: Error building specification for A: Unsupported JSON constraints."},
        {R"("constraint_lower": 3, "constraint_upper": 2)", "error: Error building specification for A: Lower bound must be less than upper bound."},
    };
    for (const auto &c : cases) {
        // An empty constraints entry adds nothing, so the object does not get a dangling comma.
        std::string members = *c.constraints ? std::string(", ") + c.constraints : "";
        std::string text = R"({"variables": ["z"], "classes": {"A": {"type": "sequence", "children": ["z"])" +
                           members + "}}}";
        EXPECT_EQ(definition(text, "A"), c.expected) << c.constraints;
    }
}

// Each array or children list between the class value and the fault adds one "Error building
// children: " prefix, so an error two arrays deep carries it twice.
TEST(NodeFromJson, ErrorTextsAndTheirNesting) {
    struct Case {
        const char *classes;
        const char *error;
    };
    // Checks run in order type, children, constraint, constructor: a bogus type is only reported
    // once the children and the bounds pass.
    const Case cases[] = {
        {R"({"A": "X"})", "Error building specification for A: Unknown symbol X"},
        {R"({"A": ["z", "X"]})", "Error building specification for A: Error building children: Unknown symbol X"},
        {R"({"A": ["X"]})", "Error building specification for A: Error building children: Unknown symbol X"},
        {R"({"A": {"type": "union", "children": [["z", "X"]]}})",
         "Error building specification for A: Error building children: Error building children: Unknown symbol X"},
        {R"({"A": null})", "Error building specification for A: Unsupported JSON type for specification."},
        {R"({"A": true})", "Error building specification for A: Unsupported JSON type for specification."},
        {R"({"A": 3})", "Error building specification for A: Unsupported JSON type for specification."},
        {R"({"A": ["z", 1.5]})",
         "Error building specification for A: Error building children: Unsupported JSON type for specification."},
        {R"({"A": {"children": ["z"]}})", "Error building specification for A: Malformed JSON, constructor must have a type."},
        {R"({"A": {"type": 3, "children": ["z"]}})",
         "Error building specification for A: Malformed JSON, constructor must have a type."},
        {R"({"A": {"type": "sequence"}})",
         "Error building specification for A: Malformed JSON, constructor must have children."},
        {R"({"A": {"type": "sequence", "children": "z"}})",
         "Error building specification for A: Malformed JSON, constructor must have children."},
        // The type is checked before the children, the children before the constraint, the
        // constraint before the constructor.
        {R"({"A": {"type": 1, "children": 2}})", "Error building specification for A: Malformed JSON, constructor must have a type."},
        {R"({"A": {"type": "bogus", "children": ["X"], "constraint_lower": 3, "constraint_upper": 2}})",
         "Error building specification for A: Error building children: Unknown symbol X"},
        {R"({"A": {"type": "bogus", "children": ["z"], "constraint_lower": 3, "constraint_upper": 2}})",
         "Error building specification for A: Lower bound must be less than upper bound."},
        {R"({"A": {"type": "bogus", "children": ["z"]}})",
         "Error building specification for A: Error building constructor: Unknown constructor type bogus"},
        {R"({"D": {"type": "difference", "children": ["z"]}})",
         "Error building specification for D: Error building constructor: Difference constructor must have exactly two children"},
        {R"({"A": {"type": "union", "children": ["z"], "constraint_exact": 1}})",
         "Error building specification for A: Error building constructor: Constraint is not supported for union"},
        {R"({"A": {"type": "sequence", "children": [{"type": "cycle", "children": []}]}})",
         "Error building specification for A: Error building children: Error building constructor: Cycle constructor must have exactly one child"},
        // The first failing class ends the build.
        {R"({"A": "z", "B": "X", "C": "Y"})", "Error building specification for B: Unknown symbol X"},
    };
    // Every case is wrapped in a document that declares only the variable z, so any other name is
    // unknown.
    for (const auto &c : cases)
        EXPECT_EQ(build_error(std::string(R"({"variables": ["z"], "classes": )") + c.classes + "}"), c.error)
            << c.classes;
}

// The outer value, "variables" and "classes" are checked in that order and answered with error
// results rather than aborts.
TEST(BuildContext, DocumentLevelErrors) {
    struct Case {
        const char *document;
        const char *error;
    };
    const Case cases[] = {
        {"[]", "Malformed JSON, outer must be an object."},
        {"\"z\"", "Malformed JSON, outer must be an object."},
        {"null", "Malformed JSON, outer must be an object."},
        {R"({"variables": "z", "classes": {}})", "Malformed JSON, 'variables' must be an array."},
        {R"({"variables": {"z": 1}})", "Malformed JSON, 'variables' must be an array."},  // before "classes"
        {R"({"variables": [], "classes": []})", "Malformed JSON, 'classes' must be an object."},
        {R"({"variables": [], "classes": "A"})", "Malformed JSON, 'classes' must be an object."},
    };
    for (const auto &c : cases) EXPECT_EQ(build_error(c.document), c.error) << c.document;
}

// These faults end the program instead of returning an error; each case is run through
// abort_text_of and its abort text compared.
TEST(BuildContext, MalformationsThatAbort) {
    const std::string missing = kMissingValueAbortText;
    const std::string atom_size = "Malformed JSON, atom size must be a number or string.";
    // with_size puts the tested entry as z's weight after a valid u weight of 1, so only the z
    // entry can cause the abort.
    auto with_size = [](const char *entry) {
        return std::string(R"({"variables": ["z", "u"], "atoms": [{"key": "a", "size": {"u": 1, "z": )") + entry +
               "}}], \"classes\": {}}";
    };
    struct Case {
        std::string document;
        std::string abort;
    };
    // Missing required members and values of the wrong kind give the missing-value text, duplicate
    // keys abort through a required result, a size that is neither number nor string gets its own
    // text, and a string size reports why it cannot be read as an unsigned 32-bit number.
    const Case cases[] = {
        {R"({"classes": {}})", missing},
        {R"({"variables": []})", missing},
        {R"({"variables": [], "atoms": {}, "classes": {}})", "not yet implemented: Should not happen?"},
        {R"({"variables": [], "atoms": null, "classes": {}})", "not yet implemented: Should not happen?"},
        // The atoms are checked before the classes are looked at.
        {R"({"variables": [], "atoms": 5, "classes": 3})", "not yet implemented: Should not happen?"},
        {R"({"variables": [], "atoms": 5})", "not yet implemented: Should not happen?"},
        {R"({"variables": ["z", 1], "classes": {}})", missing},
        {R"({"variables": ["z", null], "classes": {}})", missing},
        {R"({"variables": ["z", "z"], "classes": {}})",
         "a required result was an error: \"Variable with key z already exists\""},
        {R"({"variables": ["z"], "atoms": [{"size": {}}], "classes": {}})", missing},
        {R"({"variables": ["z"], "atoms": [{"key": 1, "size": {}}], "classes": {}})", missing},
        {R"({"variables": ["z"], "atoms": [{"key": "a"}], "classes": {}})", missing},
        {R"({"variables": ["z"], "atoms": ["a"], "classes": {}})", missing},
        {R"({"variables": ["z"], "atoms": [{"key": "a", "size": {}}, {"key": "a", "size": {}}], "classes": {}})",
         "a required result was an error: \"Atom with key a already exists\""},
        {R"({"variables": ["z"], "atoms": [{"key": "z", "size": {}}, {"key": "z", "size": {}}], "classes": {}})",
         "a required result was an error: \"Atom with key z already exists\""},
        {with_size("2.5"), missing},
        {with_size("-1"), missing},
        {with_size("1e2"), missing},
        {with_size("18446744073709551616"), missing},
        {with_size("true"), atom_size},
        {with_size("null"), atom_size},
        {with_size("[1]"), atom_size},
        {with_size("{}"), atom_size},
        {with_size("\"\""), "a required result was an error: cannot read \"\" as an unsigned 32-bit number: the text is empty"},
        {with_size("\"+\""), "a required result was an error: cannot read \"+\" as an unsigned 32-bit number: a sign without digits"},
        {with_size("\"-1\""),
         "a required result was an error: cannot read \"-1\" as an unsigned 32-bit number: it holds a character that is not a decimal digit"},
        {with_size("\"2.5\""),
         "a required result was an error: cannot read \"2.5\" as an unsigned 32-bit number: it holds a character that is not a decimal digit"},
        {with_size("\"4294967296\""),
         "a required result was an error: cannot read \"4294967296\" as an unsigned 32-bit number: the number is too large"},
        // Symbol names that the symbol table refuses.
        {R"({"variables": [""], "classes": {}})", "Invalid symbol name 'tarnix_rust::': a namespace separator must stand between two names"},
        {R"({"variables": [], "classes": {"a::": "x"}})", "Invalid symbol name 'a::': a namespace separator must stand between two names"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(abort_text_of([&] { build(c.document); }), c.abort) << c.document;
}

// ---- Nesting depth ------------------------------------------------------------------------------

std::string nested_arrays(std::size_t depth, const std::string &inner) {
    // For example depth 2 around "z" gives [["z"]].
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Sequences of at least one component, so that no level has an object of size 0.
std::string nested_sequences(std::size_t depth) {
    // depth 1 gives the bare "z"; each further level wraps the text in one sequence object, so the
    // value holds depth node values, with lower bound 1 on each sequence.
    std::string text = "\"z\"";
    for (std::size_t i = 1; i < depth; ++i)
        text = R"({"type": "sequence", "constraint_lower": 1, "children": [)" + text + "]}";
    return text;
}

std::string with_class_a(const std::string &value) {
    return R"({"variables": ["z"], "classes": {"A": )" + value + "}}";
}

// The class prefix is added because the depth error reaches the caller through class A.
const std::string kTooDeep = std::string("Error building specification for A: ") + kTooDeepText;

TEST(NestingDepth, ValuesAtTheLimitBuild) {
    // Depth counts node values: the class value is level 1.
    EXPECT_EQ(definition(with_class_a(nested_arrays(kMaxSpecificationDepth - 1, "\"z\"")), "A"), "Atom(z)");
    auto built = build(with_class_a(nested_sequences(kMaxSpecificationDepth)));
    ASSERT_TRUE(built.ok()) << built.error();
    // The deepest allowed tree can be copied, printed, walked and destroyed.
    SpecNode copy = built.value().primary_class().definition;
    EXPECT_EQ(to_string(copy).size(), to_string(built.value().primary_class().definition).size());
    std::size_t nodes = 0;
    walk_nodes(copy, [&](const SpecNode &) { ++nodes; });
    // One node per level: kMaxSpecificationDepth - 1 sequences and the atom.
    EXPECT_EQ(nodes, kMaxSpecificationDepth);
}

TEST(NestingDepth, DeeperValuesAreRejectedWithOneShortMessage) {
    // Each call goes one level past the limit, by one more array or one more sequence.
    EXPECT_EQ(build_error(with_class_a(nested_arrays(kMaxSpecificationDepth, "\"z\""))), kTooDeep);
    EXPECT_EQ(build_error(with_class_a(nested_sequences(kMaxSpecificationDepth + 1))), kTooDeep);
    // Two-element arrays (unions) nest as deep as single ones.
    EXPECT_EQ(build_error(with_class_a(nested_arrays(kMaxSpecificationDepth, "\"z\", \"z\""))), kTooDeep);
    // An error met before the deep part is reported as usual.
    EXPECT_EQ(build_error(with_class_a("[\"X\", " + nested_arrays(5000, "\"z\"") + "]")),
              "Error building specification for A: Error building children: Unknown symbol X");
}

TEST(NestingDepth, AMillionLevelsFailCleanly) {
    const std::size_t depth = 1000000;
    // A million levels must produce the same short depth error as one level too many.
    EXPECT_EQ(build_error(with_class_a(nested_arrays(depth, "\"z\""))), kTooDeep);

    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += R"({"type": "union", "children": [)";
    objects += "\"z\"";
    for (std::size_t i = 0; i < depth; ++i) objects += "]}";
    EXPECT_EQ(build_error(with_class_a(objects)), kTooDeep);

    // Deep values where the builder does not look at them only cost memory.
    auto ignored = build(R"({"variables": ["z"], "extra": )" + nested_arrays(depth / 10, "") + R"(, "classes": {"A": "z"}})");
    EXPECT_TRUE(ignored.ok());
    // A deep array as a variable entry is not a string, so it aborts with the missing-value text
    // rather than the depth error.
    EXPECT_EQ(abort_text_of([&] { build(R"({"variables": [)" + nested_arrays(depth / 10, "") + R"(], "classes": {}})"); }),
              kMissingValueAbortText);
}

TEST(NestingDepth, NodeFromJsonAloneIsCapped) {
    // A hand-made context with variable z and its atom of weight 1 lets node_from_json run without
    // build_context.
    SpecContext context;
    context.add_variable(make_variable("z"));
    context.add_atom("z", {1});
    // Called directly, node_from_json applies the same depth cap but returns the bare depth text
    // with no class prefix.
    auto deep = node_from_json(context, parsed(nested_arrays(kMaxSpecificationDepth, "\"z\"")));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), kTooDeepText);
    // One level less is accepted, so the cap sits exactly at kMaxSpecificationDepth node values.
    auto shallow = node_from_json(context, parsed(nested_arrays(kMaxSpecificationDepth - 1, "\"z\"")));
    ASSERT_TRUE(shallow.ok()) << shallow.error();
}

}  // namespace
}  // namespace tarnix
