// Writing a rebuilt object (object_tree.h) as text, the same text as the stand-in's Python writers:
//
//   Text  format_object's one line: T(z, [T(z, []), T(z, [])]). A class object Name(content), a
//         product content's parts written directly between the parentheses; a choice index:value;
//         a product (a, b) ((a,) for one part); a list [a, b]; names bare when they are
//         identifiers, else as JSON strings.
//   Json  tarnix.object_output's compact JSON: an atom its key, {"class":NAME,"content":VALUE},
//         {"choice":INDEX,"content":VALUE}, a product [a,b], a list {"components":[a,b]}.
//
// Both are ASCII. The texts that open and close each node are made once per grammar node (a
// union's opening once per choice); writing a node copies them. Objects are as deep as they are
// large: the writer keeps its own stack.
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

    // What writing a node does, by its grammar node.
    enum class Form : std::uint8_t { Atom, Class, SpreadClass, Union, Product, List };

    // Stack items: a part to write (its index in the low 32 bits), with kSeparated when a
    // separator goes before it; or kClosing + a grammar node whose closing text to write.
    using Item = std::uint64_t;
    static constexpr Item kSeparated = Item{1} << 32;
    static constexpr Item kClosing = Item{1} << 33;

    Piece add_piece(std::string_view text);
    void write_node(const ObjectTree &tree, Part part, char *&cursor);
    void push_parts(const Part *parts, std::uint32_t count);

    const ObjectGrammar &grammar_;
    std::string pool_;
    // Per grammar node: its form, the texts that open and close it (an atom's name is its
    // opening; a union's openings are per choice, union_openings_[first_choice_[node] + choice]).
    std::vector<Form> forms_;
    std::vector<Piece> openings_, closings_, union_openings_;
    std::vector<std::uint32_t> first_choice_;
    Piece separator_;
    std::size_t longest_ = 0;   // the longest piece
    std::vector<Item> stack_;
};

}  // namespace tarnix
