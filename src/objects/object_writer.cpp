#include "objects/object_writer.h"

#include <algorithm>
#include <cstring>

namespace tarnix {

namespace {

// Pieces are copied in blocks of kBlock bytes: the pool has kBlock bytes to spare after its last
// piece, and the output room for a block after its end. A short piece is one fixed-size copy
// instead of a call for a few bytes.
constexpr std::size_t kBlock = 32;

inline void copy(const std::string &pool, detail::TextPiece piece, char *&cursor) {
    if (piece.length <= kBlock) {
        std::memcpy(cursor, pool.data() + piece.offset, kBlock);
    } else {
        std::memcpy(cursor, pool.data() + piece.offset, piece.length);
    }
    cursor += piece.length;
}

}  // namespace

ObjectWriter::ObjectWriter(const ObjectGrammar &grammar, ObjectFormat format) : grammar_(grammar) {
    const bool json = format == ObjectFormat::Json;
    const std::uint32_t count = grammar.node_count();
    forms_.assign(count, Form::List);
    openings_.resize(count);
    closings_.resize(count);
    first_choice_.assign(count, 0);
    for (std::uint32_t g = 0; g < count; ++g) {
        const GrammarNode &node = grammar.node(g);
        switch (node.kind) {
        case GrammarKind::Atom: {
            const WrittenName &name = grammar.atom_name(node.name);
            forms_[g] = Form::Atom;
            openings_[g] = add_piece(json ? name.json : name.text);
            break;
        }
        case GrammarKind::Class: {
            const WrittenName &name = grammar.class_name(node.name);
            const GrammarNode &content = grammar.node(grammar.child(node, 0));
            const bool spread = !json && content.kind == GrammarKind::Product && content.child_count >= 2;
            forms_[g] = spread ? Form::SpreadClass : Form::Class;
            openings_[g] = add_piece(json ? "{\"class\":" + name.json + ",\"content\":" : name.text + "(");
            closings_[g] = add_piece(json ? "}" : ")");
            break;
        }
        case GrammarKind::Union:
            forms_[g] = Form::Union;
            first_choice_[g] = static_cast<std::uint32_t>(union_openings_.size());
            for (std::uint32_t choice = 0; choice < node.child_count; ++choice) {
                const std::string index = std::to_string(choice);
                union_openings_.push_back(add_piece(json ? "{\"choice\":" + index + ",\"content\":" : index + ":"));
            }
            closings_[g] = add_piece(json ? "}" : "");
            break;
        case GrammarKind::Product:
            forms_[g] = Form::Product;
            openings_[g] = add_piece(json ? "[" : "(");
            closings_[g] = add_piece(json ? "]" : node.child_count == 1 ? ",)" : ")");
            break;
        default:   // a list (refused nodes have no objects)
            openings_[g] = add_piece(json ? "{\"components\":[" : "[");
            closings_[g] = add_piece(json ? "]}" : "]");
            break;
        }
    }
    separator_ = add_piece(json ? "," : ", ");
    pool_.append(kBlock, '\0');
}

ObjectWriter::Piece ObjectWriter::add_piece(std::string_view text) {
    Piece piece{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(text.size())};
    pool_ += text;
    longest_ = std::max(longest_, text.size());
    return piece;
}

std::size_t ObjectWriter::write(const ObjectTree &tree, TextBuffer &buffer, std::size_t start) {
    // Room for the most one step writes: a separator, and an opening or a closing, each copied
    // as a block at least.
    const std::size_t room = 2 * (longest_ + kBlock);
    buffer.reserve(start + room);
    char *cursor = buffer.data() + start;
    char *limit = buffer.data() + (buffer.size() - room);
    stack_.clear();
    stack_.push_back(tree.root);
    while (!stack_.empty()) {
        if (cursor > limit) {
            const auto written = static_cast<std::size_t>(cursor - buffer.data());
            buffer.reserve(written + room + 1);
            cursor = buffer.data() + written;
            limit = buffer.data() + (buffer.size() - room);
        }
        const Item item = stack_.back();
        stack_.pop_back();
        if (item & kSeparated) copy(pool_, separator_, cursor);
        const auto index = static_cast<std::uint32_t>(item);
        if (item & kClosing) {
            copy(pool_, closings_[index], cursor);
        } else if (is_atom_part(index)) {
            copy(pool_, openings_[index - kAtomPart], cursor);
        } else {
            write_node(tree, index, cursor);
        }
    }
    return static_cast<std::size_t>(cursor - buffer.data());
}

std::string ObjectWriter::text(const ObjectTree &tree) {
    StringBuffer buffer;
    buffer.cut(write(tree, buffer, 0));
    return std::move(buffer.text);
}

// Writes the opening of a node and pushes what follows it: its closing, then its parts.
void ObjectWriter::write_node(const ObjectTree &tree, Part part, char *&cursor) {
    const ObjectNode &node = tree.nodes[part];
    const std::uint32_t g = node.grammar;
    const Part *parts = tree.parts.data() + node.first_part;
    switch (forms_[g]) {
    case Form::Class:
        stack_.push_back(kClosing + g);
        copy(pool_, openings_[g], cursor);
        stack_.push_back(parts[0]);
        return;
    case Form::SpreadClass: {   // the content's parts directly between the parentheses
        stack_.push_back(kClosing + g);
        copy(pool_, openings_[g], cursor);
        const ObjectNode &content = tree.nodes[parts[0]];
        push_parts(tree.parts.data() + content.first_part, grammar_.node(content.grammar).child_count);
        return;
    }
    case Form::Union:
        if (closings_[g].length > 0) stack_.push_back(kClosing + g);
        copy(pool_, union_openings_[first_choice_[g] + node.value], cursor);
        stack_.push_back(parts[0]);
        return;
    case Form::Product:
        stack_.push_back(kClosing + g);
        copy(pool_, openings_[g], cursor);
        push_parts(parts, grammar_.node(g).child_count);
        return;
    case Form::List:
        stack_.push_back(kClosing + g);
        copy(pool_, openings_[g], cursor);
        push_parts(parts, node.value);
        return;
    case Form::Atom: break;   // atoms are parts, not nodes
    }
}

// Pushes the parts, each but the first with a separator before it, the first part on top.
void ObjectWriter::push_parts(const Part *parts, std::uint32_t count) {
    for (std::uint32_t i = count; i-- > 1;) stack_.push_back(kSeparated + parts[i]);
    if (count > 0) stack_.push_back(parts[0]);
}

}  // namespace tarnix
