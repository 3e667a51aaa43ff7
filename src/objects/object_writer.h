// Writing a rebuilt object (object_tree.h) as text, the same text as the stand-in's Python writers:
//
//   Text  format_object's one line: T(z, [T(z, []), T(z, [])]). A class object Name(content), a
//         product content's parts written directly between the parentheses; a choice index:value;
//         a product (a, b) ((a,) for one part); a list [a, b]; names bare when they are
//         identifiers, else as JSON strings.
//   Json  tarnix.object_output's compact JSON: an atom its key, {"class":NAME,"content":VALUE},
//         {"choice":INDEX,"content":VALUE}, a product [a,b], a list {"components":[a,b]}.
// An atom of a labelled object that carries a label is written key#label in text (a key that is no
// identifier is written as a JSON string, so the form is no other atom's) and
// {"atom":KEY,"label":LABEL} in JSON.
//
// Both are ASCII. What writing a part does is made once per grammar node: its form, the texts
// that open and close it (a union's opening once per choice); writing a part copies them.
// Objects are as deep as they are large: the writer keeps its own stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objects/object_grammar.h"
#include "objects/object_tree.h"
#include "objects/text_buffer.h"

namespace tarnix {

enum class ObjectFormat : std::uint8_t { Text, Json };

namespace detail {

// A piece of text in a writer's pool.
struct TextPiece {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// What writing a part that stands at a grammar node does.
enum class WrittenForm : std::uint8_t { Atom, Class, SpreadClass, Union, Product, List };

struct WritingStep {
    WrittenForm form = WrittenForm::List;
    TextPiece opening;              // an atom's name, a class's, product's or list's opening
    TextPiece closing;
    // An atom that carries a label in labelled objects: the texts before and after the label.
    TextPiece labelled_opening;
    TextPiece labelled_closing;
    std::uint32_t first_child = 0;  // the grammar node's children in the grammar's child table
    std::uint32_t child_count = 0;
    std::uint32_t first_choice = 0;   // a union's openings, one per choice
};

}  // namespace detail

class ObjectWriter {
public:
    ObjectWriter(const ObjectGrammar &grammar, ObjectFormat format);

    // Writes the object's text into `buffer` from byte `start` on (the bytes before stay as they
    // are), making the buffer longer as needed; returns where the text ends.
    std::size_t write(const ObjectTree &tree, TextBuffer &buffer, std::size_t start);

    // The object's text as a string.
    std::string text(const ObjectTree &tree);

private:
    using Piece = detail::TextPiece;
    using Form = detail::WrittenForm;
    using Step = detail::WritingStep;

    Piece add_piece(std::string_view text);

    const ObjectGrammar &grammar_;
    std::string pool_;
    std::vector<Step> steps_;             // per grammar node
    std::vector<Piece> union_openings_;   // per union node and choice
    Piece separator_;
    std::size_t longest_ = 0;   // the longest piece
    std::vector<std::uint64_t> stack_;    // kept from one object to the next
};

}  // namespace tarnix
