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
    openings_.resize(count);
    closings_.resize(count);
    first_choice_.assign(count, 0);
    spread_.assign(count, 0);
    for (std::uint32_t g = 0; g < count; ++g) {
        const GrammarNode &node = grammar.node(g);
        switch (node.kind) {
        case GrammarKind::Atom: {
            const WrittenName &name = grammar.atom_name(node.name);
            openings_[g] = add_piece(json ? name.json : name.text);
            break;
        }
        case GrammarKind::Class: {
            const WrittenName &name = grammar.class_name(node.name);
            openings_[g] = add_piece(json ? "{\"class\":" + name.json + ",\"content\":" : name.text + "(");
            closings_[g] = add_piece(json ? "}" : ")");
            const GrammarNode &content = grammar.node(grammar.child(node, 0));
            spread_[g] = !json && content.kind == GrammarKind::Product && content.child_count >= 2;
            break;
        }
        case GrammarKind::Union:
            first_choice_[g] = static_cast<std::uint32_t>(union_openings_.size());
            for (std::uint32_t choice = 0; choice < node.child_count; ++choice) {
                const std::string index = std::to_string(choice);
                union_openings_.push_back(add_piece(json ? "{\"choice\":" + index + ",\"content\":" : index + ":"));
            }
            closings_[g] = add_piece(json ? "}" : "");
            break;
        case GrammarKind::Product:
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

void ObjectWriter::grow(std::size_t size) {
    if (size <= output_size_) return;
    const std::size_t grown = std::max(size, 2 * output_size_);
    std::unique_ptr<char[]> larger(new char[grown]);
    if (output_size_ > 0) std::memcpy(larger.get(), output_.get(), output_size_);
    output_ = std::move(larger);
    output_size_ = grown;
}

std::string_view ObjectWriter::write(const ObjectTree &tree) {
    // Room for the most one step writes: a separator, and an opening or a closing, each copied
    // as a block at least.
    const std::size_t room = 2 * (longest_ + kBlock);
    grow(room + (std::size_t{1} << 16));
    char *cursor = output_.get();
    stack_.clear();
    stack_.push_back(tree.root);
    while (!stack_.empty()) {
        if (static_cast<std::size_t>(cursor - output_.get()) + room > output_size_) {
            const auto written = static_cast<std::size_t>(cursor - output_.get());
            grow(2 * output_size_);
            cursor = output_.get() + written;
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
    return {output_.get(), static_cast<std::size_t>(cursor - output_.get())};
}

// Writes the opening of a node and pushes what follows it: its closing, then its parts.
void ObjectWriter::write_node(const ObjectTree &tree, Part part, char *&cursor) {
    const ObjectNode &node = tree.nodes[part];
    const std::uint32_t g = node.grammar;
    const GrammarNode &rule = grammar_.node(g);
    if (closings_[g].length > 0) stack_.push_back(kClosing + g);
    switch (rule.kind) {
    case GrammarKind::Class:
        copy(pool_, openings_[g], cursor);
        if (spread_[g]) {
            const ObjectNode &content = tree.nodes[tree.parts[node.first_part]];
            push_parts(tree, content, grammar_.node(content.grammar).child_count);
        } else {
            stack_.push_back(tree.parts[node.first_part]);
        }
        return;
    case GrammarKind::Union:
        copy(pool_, union_openings_[first_choice_[g] + node.value], cursor);
        stack_.push_back(tree.parts[node.first_part]);
        return;
    case GrammarKind::Product:
        copy(pool_, openings_[g], cursor);
        push_parts(tree, node, rule.child_count);
        return;
    default:   // a list
        copy(pool_, openings_[g], cursor);
        push_parts(tree, node, node.value);
        return;
    }
}

// Pushes the parts, each but the first with a separator before it, the first part on top.
void ObjectWriter::push_parts(const ObjectTree &tree, const ObjectNode &node, std::uint32_t count) {
    const Part *parts = tree.parts.data() + node.first_part;
    for (std::uint32_t i = count; i-- > 1;) stack_.push_back(kSeparated + parts[i]);
    if (count > 0) stack_.push_back(parts[0]);
}

}  // namespace tarnix
