// Objects read back from traces and written as text and JSON (src/objects). The Python tests
// compare the writer with the stand-in's Python writer on many random traces; here: hand-written
// traces with their texts, the canonical order, messages, names, rotations and deep objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "objects/canonical_order.h"
#include "objects/object_grammar.h"
#include "objects/object_writer.h"
#include "objects/trace_reader.h"
#include "objects/written_names.h"
#include "spec_fixtures.h"
#include "support/failure.h"

namespace tarnix {
namespace {

using testing::context_from;

// The document of one variable z, atoms a, b, c, d of size z, and these classes.
std::string document(const std::string &classes) {
    // Atoms a to d each weigh 1 in z, and leaf weighs nothing, so leaf adds no size. The classes
    // text becomes the value of "classes".
    return R"({"variables": ["z"], "atoms": [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 1}},
               {"key": "c", "size": {"z": 1}}, {"key": "d", "size": {"z": 1}}, {"key": "leaf", "size": {}}],
               "classes": )" +
           classes + "}";
}

// Holds the text form and the JSON form of one object tree.
struct Written {
    std::string text, json;
};

// Builds the context and the grammar, reads the trace into a tree, and writes that tree in both
// formats. A trace that does not fit the grammar makes the reader throw InvalidValues. Each call
// rebuilds everything, so the cases cannot affect one another.
Written write(const std::string &classes, const std::vector<std::uint64_t> &trace) {
    const SpecContext context = context_from(document(classes));
    const ObjectGrammar grammar(context);
    TraceReader reader(grammar);
    ObjectTree tree;
    reader.read(trace, tree);
    ObjectWriter text(grammar, ObjectFormat::Text), json(grammar, ObjectFormat::Json);
    return {text.text(tree), json.text(tree)};
}

// Returns the InvalidValues message. If the trace fits, it returns "(no error)" instead, so a test
// that expected a refusal fails with readable text. Other exceptions are not caught.
std::string refusal(const std::string &classes, const std::vector<std::uint64_t> &trace) {
    try {
        write(classes, trace);
    } catch (const InvalidValues &error) {
        return error.text();
    }
    return "(no error)";
}

// Plane trees: a root z and an ordered sequence of subtrees. The trace gives each sequence length
// in preorder. For example, {2, 1, 0, 0} means the root has 2 children, the first child has 1
// child with none of its own, and the second child has none.
const std::string kPlane = R"({"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}})";
// Binary trees: choice 0 is a leaf, and choice 1 is a z with two subtrees.
const std::string kBinary = R"({"B": ["leaf", {"type": "product", "children": ["z", "B", "B"]}]})";
// Rooted unordered trees: the children form a multiset, so the order they are drawn in does not
// count.
const std::string kRooted =
    R"({"R": {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"]}]}})";

struct Case {
    std::string classes;
    std::vector<std::uint64_t> trace;
    std::string text;
};

// A class object is written as its name followed by its content in parentheses. Union parts are
// written as index:part, and lists appear in brackets. A product of one part is written as a
// tuple, "(z,)". The explicit UNION of one child takes a trace entry and writes its choice, while
// the one-element list ["a"] takes none and is written bare. A sequence of exact length 2 needs no
// length entry. A name that is not an identifier is quoted. A diagonal's two copies are both in
// the trace. A multiset is written shortest component first, even though its trace drew the
// longest first.
TEST(ObjectWriter, HandWrittenTracesGiveTheTextsOfThePythonWriter) {
    const std::vector<Case> cases = {
        {kPlane, {0}, "T(z, [])"},
        {kPlane, {2, 1, 0, 0}, "T(z, [T(z, [T(z, [])]), T(z, [])])"},
        {kBinary, {1, 1, 0, 0, 0}, "B(1:(z, B(0:leaf), B(1:(z, B(0:leaf), B(0:leaf)))))"},
        // The second union's choice comes first in the trace.
        {R"({"P": {"type": "product", "children": [["a", "b"], ["c", "d"]]}})", {1, 0}, "P(0:a, 1:d)"},
        {R"({"U": {"type": "product", "children": [{"type": "UNION", "children": ["z"]}, ["a"]]}})", {0}, "U(0:z, a)"},
        {R"({"P": {"type": "product", "children": ["z"]}})", {}, "P((z,))"},
        {R"({"A": "B", "B": "a"})", {}, "A(B(a))"},
        // Class objects around class objects, their products' parts between the parentheses.
        {R"({"A": "B", "B": {"type": "product", "children": ["z", "C"]}, "C": ["a", "B"]})", {1, 0},
         "A(B(z, C(1:B(z, C(0:a)))))"},
        {R"({"a b": {"type": "sequence", "children": ["a"], "constraint_exact": 2}})", {}, "\"a b\"([a, a])"},
        {R"({"D": {"type": "diagonal", "children": ["W"], "constraint_exact": 2},
              "W": {"type": "sequence", "children": [["a", "b"]]}})",
         {2, 0, 1, 2, 0, 1},
         "D([W([0:a, 1:b]), W([0:a, 1:b])])"},
        {R"({"C": {"type": "cycle", "children": ["z"], "constraint_upper": 3}})", {3}, "C([z, z, z])"},
        {R"({"S": {"type": "sequence", "children": [["a", "b"]], "constraint_lower": 1, "constraint_upper": 2}})",
         {2, 1, 0},
         "S([1:b, 0:a])"},
        {R"({"P": {"type": "multiset", "children": [{"type": "sequence", "children": ["z"], "constraint_lower": 1}]}})",
         {3, 3, 2, 1},
         "P([[z], [z, z], [z, z, z]])"},
        {R"({"P": {"type": "powerset", "children": [{"type": "sequence", "children": ["z"], "constraint_lower": 1}]}})", {0}, "P([])"},
    };
    // Only the text form is compared here; the JSON form is checked separately below.
    for (const Case &c : cases) EXPECT_EQ(write(c.classes, c.trace).text, c.text) << c.classes;
}

// In JSON, a class object becomes {"class", "content"}, a product an array, a list {"components"},
// a union {"choice", "content"}, and an atom its key as a string.
TEST(ObjectWriter, JsonFormOfEveryKindOfPart) {
    EXPECT_EQ(write(kPlane, {1, 0}).json,
              R"({"class":"T","content":["z",{"components":[{"class":"T","content":["z",{"components":[]}]}]}]})");
    EXPECT_EQ(write(kBinary, {0}).json, R"({"class":"B","content":{"choice":0,"content":"leaf"}})");
    EXPECT_EQ(write(R"({"P": {"type": "product", "children": ["z"]}})", {}).json, R"({"class":"P","content":["z"]})");
    EXPECT_EQ(write(R"({"A": "B", "B": {"type": "product", "children": ["z", "a"]}})", {}).json,
              R"({"class":"A","content":{"class":"B","content":["z","a"]}})");
}

// Every order of drawing gives one text: fewer atoms first, then the first difference read as
// written (the smaller choice, the shorter list); a cycle from its least rotation.
TEST(ObjectWriter, UnorderedComponentsInEveryOrderGiveOneText) {
    // Multisets of nonempty words over a and b.
    const std::string words =
        R"({"M": {"type": "multiset", "children": [{"type": "sequence", "children": [["a", "b"]], "constraint_lower": 1}]}})";
    // Necklaces over a and b: cycles whose rotations are the same object.
    const std::string necklaces = R"({"N": {"type": "cycle", "children": [["a", "b"]]}})";
    // Each case pairs a trace and its text with other traces that draw the same object in another
    // order. For example, {3, 2, 0, 0, 0, 1, 0} draws children with 2, 0 and 1 subtrees, yet it is
    // written with the child of 1 atom first, then 2 atoms, then 3. For a necklace, {3, 1, 0, 0}
    // reads b, a, a, which is written from its least rotation, a, a, b.
    const std::vector<std::pair<Case, std::vector<std::vector<std::uint64_t>>>> cases = {
        {{kRooted, {3, 0, 1, 0, 2, 0, 0}, "R(z, [R(z, []), R(z, [R(z, [])]), R(z, [R(z, []), R(z, [])])])"},
         {{3, 2, 0, 0, 0, 1, 0}, {3, 1, 0, 2, 0, 0, 0}}},
        {{kRooted, {2, 1, 1, 0, 2, 0, 0}, "R(z, [R(z, [R(z, [R(z, [])])]), R(z, [R(z, []), R(z, [])])])"},
         {{2, 2, 0, 0, 1, 1, 0}}},
        {{words, {2, 2, 0, 1, 2, 0, 0}, "M([[0:a, 0:a], [0:a, 1:b]])"}, {{2, 2, 0, 0, 2, 0, 1}}},
        {{necklaces, {3, 1, 0, 0}, "N([0:a, 0:a, 1:b])"}, {{3, 0, 1, 0}, {3, 0, 0, 1}}},
        {{necklaces, {6, 0, 0, 1, 0, 1, 1}, "N([0:a, 0:a, 1:b, 0:a, 1:b, 1:b])"},
         {{6, 1, 0, 0, 1, 0, 1}, {6, 1, 1, 0, 0, 1, 0}}},
    };
    for (const auto &[c, others] : cases) {
        // The first trace is checked on its own, then every other order of drawing must give
        // exactly the same text.
        EXPECT_EQ(write(c.classes, c.trace).text, c.text);
        for (const auto &trace : others) EXPECT_EQ(write(c.classes, trace).text, c.text);
    }
    // A cycle keeps its direction: 001011 read backwards is another necklace.
    EXPECT_EQ(write(necklaces, {6, 1, 1, 0, 1, 0, 0}).text, "N([0:a, 0:a, 1:b, 1:b, 0:a, 1:b])");
}

// Each message names the trace position, the value found there and what the part needed. The
// search uses find, so each expected text only has to appear somewhere in the message. The cases
// cover: a trace that is too short, a trace that is too long, a choice out of range, a length the
// part cannot take, a cycle with 0 components, differing copies in a diagonal, equal components in
// a power set, classes that contain themselves, and a difference.
TEST(ObjectWriter, TracesThatDoNotFitGiveThePythonReadersMessages) {
    const std::string small_cycles = R"({"C": {"type": "cycle", "children": ["z"], "constraint_upper": 3}})";
    const std::string diagonal = R"({"D": {"type": "diagonal", "children": ["W"], "constraint_exact": 2},
                                    "W": {"type": "sequence", "children": [["a", "b"]]}})";
    const std::vector<Case> cases = {
        {kPlane, {}, "the trace is too short: it ends after 0 entries, but the sequence in class T needs a length of "
                     "0 or more at position 0"},
        {kPlane, {0, 0}, "the trace is too long: the object ends after 1 entries, but the trace has 2 (the rest starts [0])"},
        {kBinary, {2}, "trace position 0 holds 2, but the union in class B needs a choice from 0 to 1"},
        {kPlane, {kNotANumber}, "trace position 0 holds 18446744073709551615, but the sequence in class T needs a "
                                "length of 0 or more"},
        {small_cycles, {0}, "trace position 0 holds 0, but the cycle in class C needs a number of components of 1 to 3"},
        {diagonal, {1, 0, 1, 1}, "the components of a diagonal in class D differ (trace positions 0 and 2): a diagonal "
                                 "repeats one object"},
        {R"({"P": {"type": "powerset", "children": [{"type": "sequence", "children": ["z"], "constraint_lower": 1}]}})", {2, 2, 2},
         "the components of a power set in class P are not all different"},
        {R"({"A": {"type": "product", "children": ["z", "A"]}})", {},
         "class A contains itself without any choice in between (at trace position 0): it has no finite objects"},
        {R"({"A": ["z", "B"], "B": {"type": "sequence", "children": ["C"], "constraint_exact": 1}, "C": "B"})", {1},
         "class B contains itself without any choice in between (at trace position 1)"},
        {R"({"A": ["z", {"type": "difference", "children": ["z", "z"]}]})", {1},
         "the sampler draws no objects from a difference (in class A)"},
    };
    // refusal is called a second time only to print the full message when the search fails.
    for (const Case &c : cases) EXPECT_NE(refusal(c.classes, c.trace).find(c.text), std::string::npos)
                                    << c.classes << "\n" << refusal(c.classes, c.trace);
    // Parts the trace does not reach are not judged.
    EXPECT_EQ(write(R"({"A": ["z", {"type": "difference", "children": ["z", "z"]}]})", {0}).text, "A(0:z)");
    // Choice 0 never reaches B, so the trace is read even though B contains itself through a
    // product.
    EXPECT_EQ(write(R"({"A": ["z", "B"], "B": {"type": "product", "children": ["z", "B"]}})", {0}).text, "A(0:z)");
}

// A chain of 200000 nodes, each with one child, ending in a node with none. The reader and the
// writer must handle this depth without making one call per level.
TEST(ObjectWriter, DeepObjectsNeedNoRecursion) {
    constexpr std::size_t kDepth = 200'000;
    std::vector<std::uint64_t> path(kDepth, 1);
    path.push_back(0);
    const std::string text = write(kPlane, path).text;
    EXPECT_EQ(text.substr(0, 18), "T(z, [T(z, [T(z, [");
    // Each of the kDepth + 1 nodes writes exactly the 8 characters of "T(z, [])": "T(z, [" before
    // its child and "])" after it.
    EXPECT_EQ(text.size(), (kDepth + 1) * std::string("T(z, [])").size());
    // Two equal paths under one root: comparing them reads both to the end.
    std::vector<std::uint64_t> paths{2};
    // The root has 2 children, and each child starts a chain of kDepth/2 one-child nodes ending in
    // a leaf. The two subtrees are equal, so putting them in canonical order has to compare them
    // right to their ends.
    for (int half = 0; half < 2; ++half) {
        paths.insert(paths.end(), kDepth / 2, 1);
        paths.push_back(0);
    }
    const std::string two_paths = write(kRooted, paths).text;
    // The text is "R(z, [" (6 characters), then X, then ", ", then X, then "])", which makes 2|X|
    // + 10 characters in all. So (size − 8) / 2 = |X| + 1 characters taken after the opening give
    // X followed by its comma, and dropping that last character leaves X.
    const std::string half = two_paths.substr(std::string("R(z, [").size(), (two_paths.size() - 8) / 2);
    EXPECT_EQ(two_paths, "R(z, [" + half.substr(0, half.size() - 1) + ", " + half.substr(0, half.size() - 1) + "])");
}

TEST(WrittenNames, AsPythonsJsonDumpsAndFormatObjectWriteThem) {
    const std::vector<std::pair<std::string, std::string>> json = {
        {"z", R"("z")"},
        {"a b", R"("a b")"},
        {"x\"y\\", R"("x\"y\\")"},
        {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {"\xc3\xa9", R"("\u00e9")"},                  // é
        {"\xe2\x82\xac", R"("\u20ac")"},              // €
        {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},    // an emoji: a surrogate pair
        {"\xff", R"("\ufffd")"},
    };
    for (const auto &[name, text] : json) EXPECT_EQ(json_string(name), text) << name;
    EXPECT_EQ(readable_name("T_1"), "T_1");
    EXPECT_EQ(readable_name("_"), "_");
    EXPECT_EQ(readable_name("1T"), R"("1T")");
    EXPECT_EQ(readable_name(""), R"("")");
    EXPECT_EQ(readable_name("\xc3\xa9"), R"("\u00e9")");
}

// Returns the rotation that starts at the given index; start must be no greater than the size.
std::vector<std::uint32_t> rotated(const std::vector<std::uint32_t> &sequence, std::size_t start) {
    std::vector<std::uint32_t> rotation(sequence.begin() + static_cast<long>(start), sequence.end());
    rotation.insert(rotation.end(), sequence.begin(), sequence.begin() + static_cast<long>(start));
    return rotation;
}

// The least of the rotations of a sequence (and of its reversal), by trying each.
std::vector<std::uint32_t> least_by_trying(const std::vector<std::uint32_t> &sequence, bool reflections) {
    // The search starts from rotation 0. std::min compares vectors lexicographically.
    std::vector<std::uint32_t> least = sequence;
    const std::vector<std::uint32_t> reversed(sequence.rbegin(), sequence.rend());
    for (std::size_t start = 0; start < sequence.size(); ++start) {
        least = std::min(least, rotated(sequence, start));
        if (reflections) least = std::min(least, rotated(reversed, start));
    }
    return least;
}

// The sequences use three values and are 1 to 40 long, so ties between rotations and periodic
// sequences are common. Only the rotation that results is compared, never the start index, because
// tied rotations can have different starts.
TEST(LeastRotation, AgainstEveryRotationAndReflection) {
    std::mt19937 random(2024);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t length = 1 + random() % 40;
        std::vector<std::uint32_t> sequence(length);
        for (auto &value : sequence) value = random() % 3;
        EXPECT_EQ(rotated(sequence, least_rotation(sequence)), least_by_trying(sequence, false));
        // reflected tells whether the least rotation comes from the reversal; start is an index
        // into that sequence.
        const auto [start, reflected] = least_rotation_or_reflection(sequence);
        const std::vector<std::uint32_t> reversed(sequence.rbegin(), sequence.rend());
        EXPECT_EQ(rotated(reflected ? reversed : sequence, start), least_by_trying(sequence, true));
    }
}

}  // namespace
}  // namespace tarnix

namespace tarnix {
namespace {

// ---- Labelled objects --------------------------------------------------------------------------

Written write_labelled(const std::string &classes, const std::vector<std::uint64_t> &trace) {
    // z is the labelled variable. The atom e weighs 0, so it gets no label. The atom whose key is
    // not an identifier weighs 1 in z, so it does get a label.
    const SpecContext context = context_from(R"({"variables": ["z"], "labelled": "z",
        "atoms": [{"key": "e", "size": {}}, {"key": "not an identifier", "size": {"z": 1}}], "classes": )" +
                                             classes + "}");
    const ObjectGrammar grammar(context);
    TraceReader reader(grammar);
    ObjectTree tree;
    reader.read(trace, tree);
    ObjectWriter text(grammar, ObjectFormat::Text), json(grammar, ObjectFormat::Json);
    return {text.text(tree), json.text(tree)};
}

// Works like refusal, but for the labelled document.
std::string labelled_refusal(const std::string &classes, const std::vector<std::uint64_t> &trace) {
    try {
        write_labelled(classes, trace);
    } catch (const InvalidValues &error) {
        return error.text();
    }
    return "(no error)";
}

// Permutations as sets of cycles, and rooted labelled trees as a z with a set of subtrees.
const std::string kPermutations = R"({"P": {"type": "set", "children": [{"type": "cycle", "children": ["z"]}]}})";
const std::string kCayley = R"({"T": {"type": "product", "children": ["z", {"type": "set", "children": ["T"]}]}})";

TEST(LabelledObjects, LabelsFollowTheShapeInTheReadersOrder) {
    struct Case {
        std::string classes;
        std::vector<std::uint64_t> trace;
        std::string text;
    };
    // After the shape, the trace holds one label for each labelled atom, in the order the reader
    // meets them. The bracelet trace reads labels 3 5 1 4 2 around the cycle. The neighbours of 1
    // are 5 and 4, so the text runs from 1 toward 4: 1, 4, 2, 3, 5. In the sequence case, the
    // element choices 0, 2, 1 are met in order, so the labels 2 and 1 go to "not an identifier"
    // and z.
    const Case cases[] = {
        // Two cycles of 1 and 3 atoms, labelled 4 | 2 3 1 as met: the set by least labels, each
        // cycle from its least label.
        {kPermutations, {2, 1, 3, 4, 2, 3, 1}, "P([[z#1, z#2, z#3], [z#4]])"},
        {kPermutations, {2, 3, 1, 3, 1, 2, 4}, "P([[z#1, z#2, z#3], [z#4]])"},
        {kPermutations, {0}, "P([])"},
        // A product is read last child first: the subtrees' atoms are met before the root's, here
        // labelled 3, 1 and 2: the set of subtrees by least label.
        {kCayley, {2, 0, 0, 3, 1, 2}, "T(z#2, [T(z#1, []), T(z#3, [])])"},
        // A bracelet from its least label toward its smaller neighbour.
        {R"({"B": {"type": "bracelet", "children": ["z"]}})", {5, 3, 5, 1, 4, 2}, "B([z#1, z#4, z#2, z#3, z#5])"},
        // A sequence keeps its order; an atom without label (size 0) is written as it is; a key
        // that is no identifier keeps its JSON form.
        {R"({"S": {"type": "sequence", "constraint_upper": 3, "children": [["e", "z", "not an identifier"]]}})",
         {3, 0, 2, 1, 2, 1},
         "S([0:e, 2:\"not an identifier\"#2, 1:z#1])"},
    };
    // The JSON form below writes each labelled atom as an object with its key and its label.
    for (const auto &c : cases) EXPECT_EQ(write_labelled(c.classes, c.trace).text, c.text) << c.classes;
    // The child's atom, met first, has label 2.
    EXPECT_EQ(write_labelled(kCayley, {1, 0, 2, 1}).json,
              R"({"class":"T","content":[{"atom":"z","label":1},{"components":[{"class":"T","content":[{"atom":"z","label":2},{"components":[]}]}]}]})");
}

// Every trace starts with the shape {1, 2}, one cycle of 2 atoms, which needs exactly two labels.
// The cases are: a missing label, a repeated label, a 0, and a label above 2. The last case, {1,
// 1, 1, 1}, has a single atom, so its object ends after 3 entries.
TEST(LabelledObjects, LabelsThatAreNoPermutationAreRefused) {
    struct Case {
        std::vector<std::uint64_t> trace;
        std::string message;
    };
    const Case cases[] = {
        {{1, 2, 1}, "the trace is too short: it ends after 3 entries, but the labels of the object's 2 labelled atoms "
                    "need 2 entries from position 2"},
        {{1, 2, 1, 1}, "trace position 3 holds 1, but the labels of the object's 2 labelled atoms are a permutation of "
                       "1..2"},
        {{1, 2, 0, 1}, "trace position 2 holds 0, but the labels of the object's 2 labelled atoms are a permutation of "
                       "1..2"},
        {{1, 2, 2, 3}, "trace position 3 holds 3, but the labels of the object's 2 labelled atoms are a permutation of "
                       "1..2"},
        {{1, 1, 1, 1}, "the trace is too long: the object ends after 3 entries, but the trace has 4 (the rest starts [1])"},
    };
    // The whole message must match here, not just part of it.
    for (const auto &c : cases) EXPECT_EQ(labelled_refusal(kPermutations, c.trace), c.message);
}

}  // namespace
}  // namespace tarnix
