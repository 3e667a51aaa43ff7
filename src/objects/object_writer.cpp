#include "objects/object_writer.h"

#include <algorithm>
#include <cstring>

namespace tarnix {

namespace {

// Pieces are copied in blocks of kBlock bytes: the pool has kBlock bytes to spare after its last
// piece, and the output room for a block after its end. A short piece is one fixed-size copy
// instead of a call for a few bytes.
constexpr std::size_t kBlock = 32;

// The most digits of a label (a 64-bit number).
constexpr std::size_t kLabelDigits = 20;

inline char *write_decimal(std::uint64_t value, char *cursor) {
    char digits[kLabelDigits];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *cursor++ = digits[--count];
    return cursor;
}

inline char *copy(const char *pool, detail::TextPiece piece, char *cursor) {
    if (piece.length <= kBlock) {
        std::memcpy(cursor, pool + piece.offset, kBlock);
    } else {
        std::memcpy(cursor, pool + piece.offset, piece.length);
    }
    return cursor + piece.length;
}

// Stack items: a part to write (the low 32 bits) with the grammar node where it stands (the
// next 31 bits), kSeparated when a separator goes before it; or kClosingPart in place of the
// part, for the closing text of the grammar node.
using Item = std::uint64_t;
constexpr Item kSeparated = Item{1} << 63;
constexpr Part kClosingPart = UINT32_MAX;

inline Item item(Part part, std::uint32_t g) { return Item{part} | (Item{g} << 32); }

// The stack as plain pointers, so that they stay in registers while text is copied (writes
// through char pointers may alias any member).
struct Stack {
    std::vector<Item> &items;
    Item *base, *top, *end;

    explicit Stack(std::vector<Item> &storage) : items(storage) {
        if (items.empty()) items.resize(1024);
        base = top = items.data();
        end = base + items.size();
    }
    // Room for `count` more items.
    void make_room(std::size_t count) {
        if (static_cast<std::size_t>(end - top) >= count) return;
        const auto used = static_cast<std::size_t>(top - base);
        items.resize(std::max(2 * items.size(), used + count));
        base = items.data();
        top = base + used;
        end = base + items.size();
    }
    // Pushes the parts, each but the first with a separator before it, the first on top; their
    // grammar nodes are children[first_child + i], or all `component` when first_child is none.
    void push_parts(const Part *parts, std::uint32_t count, const std::uint32_t *children) {
        make_room(count);
        for (std::uint32_t i = count; i-- > 1;) *top++ = kSeparated | item(parts[i], children[i]);
        if (count > 0) *top++ = item(parts[0], children[0]);
    }
    void push_components(const Part *parts, std::uint32_t count, std::uint32_t component) {
        make_room(count);
        for (std::uint32_t i = count; i-- > 1;) *top++ = kSeparated | item(parts[i], component);
        if (count > 0) *top++ = item(parts[0], component);
    }
};

}  // namespace

ObjectWriter::ObjectWriter(const ObjectGrammar &grammar, ObjectFormat format) : grammar_(grammar) {
    const bool json = format == ObjectFormat::Json;
    steps_.resize(grammar.node_count());
    for (std::uint32_t g = 0; g < grammar.node_count(); ++g) {
        const GrammarNode &node = grammar.node(g);
        Step &step = steps_[g];
        step.first_child = node.first_child;
        step.child_count = node.child_count;
        switch (node.kind) {
        case GrammarKind::Atom: {
            const WrittenName &name = grammar.atom_name(node.name);
            step.form = Form::Atom;
            step.opening = add_piece(json ? name.json : name.text);
            if (grammar.labelled() && grammar.atom_labelled(node.name)) {
                step.labelled_opening = add_piece(json ? "{\"atom\":" + name.json + ",\"label\":" : name.text + "#");
                step.labelled_closing = add_piece(json ? "}" : "");
            }
            break;
        }
        case GrammarKind::Class: {
            const WrittenName &name = grammar.class_name(node.name);
            const GrammarNode &content = grammar.node(grammar.child(node, 0));
            const bool spread = !json && content.kind == GrammarKind::Product && content.child_count >= 2;
            step.form = spread ? Form::SpreadClass : Form::Class;
            step.opening = add_piece(json ? "{\"class\":" + name.json + ",\"content\":" : name.text + "(");
            step.closing = add_piece(json ? "}" : ")");
            break;
        }
        case GrammarKind::Union:
            step.form = Form::Union;
            step.first_choice = static_cast<std::uint32_t>(union_openings_.size());
            for (std::uint32_t choice = 0; choice < node.child_count; ++choice) {
                const std::string index = std::to_string(choice);
                union_openings_.push_back(add_piece(json ? "{\"choice\":" + index + ",\"content\":" : index + ":"));
            }
            step.closing = add_piece(json ? "}" : "");
            break;
        case GrammarKind::Product:
            step.form = Form::Product;
            step.opening = add_piece(json ? "[" : "(");
            step.closing = add_piece(json ? "]" : node.child_count == 1 ? ",)" : ")");
            break;
        default:   // a list (refused nodes have no objects)
            step.opening = add_piece(json ? "{\"components\":[" : "[");
            step.closing = add_piece(json ? "]}" : "]");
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

// Each item popped: a closing text, or a part, written from the grammar node where it stands:
// classes have no nodes, so their openings come first (their closings pushed), down to the atom
// or node of their definition; a node's opening is written and its closing and parts pushed.
std::size_t ObjectWriter::write(const ObjectTree &tree, TextBuffer &buffer, std::size_t start) {
    // Room for the most one step writes: a separator, and an opening or a closing, each copied
    // as a block at least (a labelled atom: its two texts and a label's digits).
    const std::size_t room = 2 * (longest_ + kBlock) + kLabelDigits;
    buffer.reserve(start + room);
    char *cursor = buffer.data() + start;
    char *limit = buffer.data() + (buffer.size() - room);
    const char *pool = pool_.data();
    const Step *steps = steps_.data();
    const std::uint32_t *children = grammar_.child_table();
    const ObjectNode *nodes = tree.nodes.data();
    const Part *parts = tree.parts.data();
    Stack stack(stack_);
    *stack.top++ = item(tree.root, grammar_.root());
    while (stack.top != stack.base) {
        if (cursor > limit) {
            const auto written = static_cast<std::size_t>(cursor - buffer.data());
            buffer.reserve(written + room + 1);
            cursor = buffer.data() + written;
            limit = buffer.data() + (buffer.size() - room);
        }
        const Item next = *--stack.top;
        if (next & kSeparated) cursor = copy(pool, separator_, cursor);
        const auto part = static_cast<Part>(next);
        auto g = static_cast<std::uint32_t>((next & ~kSeparated) >> 32);
        if (part == kClosingPart) {
            cursor = copy(pool, steps[g].closing, cursor);
            continue;
        }
        for (const Step *step = &steps[g];; step = &steps[g]) {
            stack.make_room(2);
            if (step->form == Form::Atom) {
                const std::uint64_t label = tree.labelled ? tree.met_atoms[part - kAtomPart].label : 0;
                if (label == 0) {
                    cursor = copy(pool, step->opening, cursor);
                    break;
                }
                cursor = copy(pool, step->labelled_opening, cursor);
                cursor = write_decimal(label, cursor);
                cursor = copy(pool, step->labelled_closing, cursor);
                break;
            }
            if (step->form != Form::Union || step->closing.length > 0) *stack.top++ = item(kClosingPart, g);
            if (step->form == Form::Class) {
                cursor = copy(pool, step->opening, cursor);
                g = children[step->first_child];
                continue;
            }
            const ObjectNode &node = nodes[part];
            const Part *own = parts + node.first_part;
            switch (step->form) {
            case Form::SpreadClass: {   // the content's parts directly between the parentheses
                cursor = copy(pool, step->opening, cursor);
                const Step &content = steps[children[step->first_child]];
                stack.push_parts(own, content.child_count, children + content.first_child);
                break;
            }
            case Form::Union:
                cursor = copy(pool, union_openings_[step->first_choice + node.value], cursor);
                *stack.top++ = item(own[0], children[step->first_child + node.value]);
                break;
            case Form::Product:
                cursor = copy(pool, step->opening, cursor);
                stack.push_parts(own, step->child_count, children + step->first_child);
                break;
            default:   // a list
                cursor = copy(pool, step->opening, cursor);
                stack.push_components(own, node.value, children[step->first_child]);
                break;
            }
            break;
        }
    }
    return static_cast<std::size_t>(cursor - buffer.data());
}

std::string ObjectWriter::text(const ObjectTree &tree) {
    StringBuffer buffer;
    buffer.cut(write(tree, buffer, 0));
    return std::move(buffer.text);
}

}  // namespace tarnix
