// Writing a rebuilt object (object_tree.h) as text, the same text as the stand-in's Python writers:
//
//   Text  format_object's one line: T(z, [T(z, []), T(z, [])]). A class object Name(content), a
//         product content's parts written directly between the parentheses; a choice index:value;
//         a product (a, b) ((a,) for one part); a list [a, b]; names bare when they are
//         identifiers, else as JSON strings.
//   Json  tarnix.object_output's compact JSON: an atom its key, {"class":NAME,"content":VALUE},
//         {"choice":INDEX,"content":VALUE}, a product [a,b], a list {"components":[a,b]}.
//
// The texts that open and close each node are made once per grammar node (a union's opening once
// per choice); writing a node copies them. Objects are as deep as they are large: the writer keeps
// its own stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objects/object_grammar.h"
#include "objects/object_tree.h"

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

    // The object's text, valid until the next call.
    std::string_view write(const ObjectTree &tree);

private:
    using Piece = detail::TextPiece;

    // Stack items: a part to write (its index in the low 32 bits), with kSeparated when a
    // separator goes before it; or kClosing + a grammar node whose closing text to write.
    using Item = std::uint64_t;
    static constexpr Item kSeparated = Item{1} << 32;
    static constexpr Item kClosing = Item{1} << 33;

    Piece add_piece(std::string_view text);
    void push_parts(const ObjectTree &tree, const ObjectNode &node, std::uint32_t count);
    void write_node(const ObjectTree &tree, Part part, char *&cursor);
    // Makes the output at least `size` bytes long, keeping what it holds.
    void grow(std::size_t size);

    const ObjectGrammar &grammar_;
    std::string pool_;
    // Per grammar node: the texts that open and close it (a union's closing; its openings are
    // per choice, union_openings_[first_choice_[node] + choice]); an atom's name is its opening.
    std::vector<Piece> openings_, closings_, union_openings_;
    std::vector<std::uint32_t> first_choice_;
    // Per grammar node: whether a class's content is a product whose parts stand directly between
    // its parentheses.
    std::vector<char> spread_;
    Piece separator_;
    std::size_t longest_ = 0;   // the longest piece
    std::vector<Item> stack_;
    // The output (left uninitialised where nothing was written yet).
    std::unique_ptr<char[]> output_;
    std::size_t output_size_ = 0;
};

}  // namespace tarnix
