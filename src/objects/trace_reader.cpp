#include "objects/trace_reader.h"

#include <algorithm>

#include "support/failure.h"

namespace tarnix {

std::string decimal_entry_text(std::span<const std::uint64_t> trace, std::size_t position) {
    return std::to_string(trace[position]);
}

// One read of one trace: the position in the trace, the part just completed, the node to start.
class TraceReader::Walk {
    // Whether a node's components are copies of one component (a diagonal's).
    static bool repeats_one(const GrammarNode &rule) { return rule.op && rule.op->symmetry == Symmetry::Repeated; }

public:
    Walk(TraceReader &reader, std::span<const std::uint64_t> trace, ObjectTree &tree, const EntryText &entry_text)
        : grammar_(reader.grammar_), order_(reader.order_), frames_(reader.frames_), copies_(reader.copies_),
          trace_(trace), tree_(tree),
          entry_text_(entry_text), count_atoms_(grammar_.has_unordered() && !grammar_.labelled()),
          labelled_(grammar_.labelled()) {
        tree_.labelled = labelled_;
    }

    void run(const ComputationHooks &hooks) {
        constexpr std::uint32_t kPollInterval = 1u << 16;
        std::uint32_t next = grammar_.root();
        for (std::uint32_t steps = 1;; ++steps) {
            if (steps % kPollInterval == 0) hooks.poll();
            if (start(next) && finish()) break;
            next = next_;
        }
        if (labelled_) read_labels();
        if (position_ != trace_.size()) {
            std::string rest;
            for (std::size_t i = position_; i < std::min(trace_.size(), position_ + 5); ++i)
                rest += (rest.empty() ? "" : ", ") + entry_text(i);
            fail_invalid_values("the trace is too long: the object ends after " + std::to_string(position_) +
                                " entries, but the trace has " + std::to_string(trace_.size()) +
                                " (the rest starts [" + rest + "])");
        }
        tree_.root = value_;
    }

private:
    // Starts grammar node g. An atom or an empty list is complete at once (true, value_ set);
    // any other node gets a frame, and next_ is the first node to start within it (false).
    [[gnu::always_inline]] bool start(std::uint32_t g) {
        const GrammarNode &rule = grammar_.node(g);
        switch (rule.kind) {
        case GrammarKind::Atom:
            if (labelled_) {
                if (tree_.met_atoms.size() >= kMaxObjectNodes) too_large();
                value_ = kAtomPart + static_cast<Part>(tree_.met_atoms.size());
                tree_.met_atoms.push_back(MetAtom{g, 0});
                labelled_atoms_ += grammar_.atom_labelled(rule.name);
            } else {
                value_ = kAtomPart + g;
            }
            atoms_ = 1;
            return true;
        case GrammarKind::Class:
            if (grammar_.contains_itself(rule.name))
                fail_invalid_values("class " + grammar_.class_name(rule.name).key +
                                    " contains itself without any choice in between (at trace position " +
                                    std::to_string(position_) + "): it has no finite objects");
            // No node: the part the definition gives stands for the class object.
            frames_.push_back(Frame{kClassFrame, rule.name});
            next_ = grammar_.child(rule, 0);
            return false;
        case GrammarKind::Union: {
            if (rule.child_count == 0) fail_invalid_values("an empty union in class " + where() + " has no objects");
            const std::uint64_t choice = read_entry(rule);
            if (choice >= rule.child_count) refuse(rule, position_ - 1);
            open(g, static_cast<std::uint32_t>(choice), 1, 0, grammar_.child(rule, static_cast<std::uint32_t>(choice)));
            return false;
        }
        case GrammarKind::Product:
            open(g, 0, rule.child_count, rule.child_count - 1, grammar_.child(rule, rule.child_count - 1));
            return false;
        case GrammarKind::Counted:
        case GrammarKind::Repeat: {
            const std::uint64_t count = rule.kind == GrammarKind::Repeat ? rule.lower : read_entry(rule);
            if (rule.kind == GrammarKind::Counted && !rule.allows(count)) refuse(rule, position_ - 1);
            if (count > kMaxObjectNodes) too_large();
            if (count == 0) {
                value_ = new_node(g, 0, 0);
                atoms_ = 0;
                return true;
            }
            open(g, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count), 0, grammar_.child(rule, 0));
            if (repeats_one(rule)) copies_.push_back(Copies{position_, 0, position_});
            return false;
        }
        case GrammarKind::Refused: break;
        }
        fail_invalid_values(std::string("the sampler draws no objects from a ") + rule.type +
                            " (in class " + where() + ")");
    }

    // Hands the complete part value_ to the frames above, up to one that needs another part
    // (false, next_ set); true when the whole object is complete.
    [[gnu::always_inline]] bool finish() {
        while (!frames_.empty()) {
            Frame &frame = frames_.back();
            if (frame.node == kClassFrame) {   // the class object is its definition's part
                frames_.pop_back();
                continue;
            }
            const ObjectNode &node = tree_.nodes[frame.node];
            const GrammarNode &rule = grammar_.node(node.grammar);
            tree_.parts[node.first_part + frame.next] = value_;
            frame.atoms += atoms_;
            if (rule.kind == GrammarKind::Product && frame.next > 0) {
                next_ = grammar_.child(rule, --frame.next);
                return false;
            }
            if (rule.is_list()) {
                if (repeats_one(rule)) compare_copies(frame.next, copies_.back());
                if (frame.next + 1 < node.value) {
                    ++frame.next;
                    next_ = grammar_.child(rule, 0);
                    return false;
                }
            }
            const Frame done = frame;
            frames_.pop_back();
            value_ = done.node;
            atoms_ = done.atoms;
            if (count_atoms_) tree_.atoms[done.node] = done.atoms;
            if (rule.is_list()) complete_list(done, rule);
        }
        return true;
    }

    // The labels after a labelled object's shape: a permutation of 1..n given to its n labelled
    // atoms in the order they were met; then its lists in their canonical order, the components
    // of each by the least labels they hold (nodes are made parents first: from the last node back,
    // every node's parts are complete).
    [[gnu::noinline]] void read_labels() {
        const std::uint64_t n = labelled_atoms_;
        if (trace_.size() - position_ < n)
            fail_invalid_values("the trace is too short: it ends after " + std::to_string(trace_.size()) +
                                " entries, but the labels of the object's " + std::to_string(n) +
                                " labelled atoms need " + std::to_string(n) + " entries from position " +
                                std::to_string(position_));
        std::vector<char> used(n + 1, 0);
        std::size_t next_atom = 0;
        for (std::uint64_t i = 0; i < n; ++i, ++position_) {
            const std::uint64_t label = trace_[position_];
            if (label == kNotANumber || label < 1 || label > n || used[label])
                fail_invalid_values("trace position " + std::to_string(position_) + " holds " + entry_text(position_) +
                                    ", but the labels of the object's " + std::to_string(n) +
                                    " labelled atoms are a permutation of 1.." + std::to_string(n));
            used[label] = 1;
            while (!grammar_.atom_labelled(grammar_.node(tree_.met_atoms[next_atom].grammar).name)) ++next_atom;
            tree_.met_atoms[next_atom++].label = label;
        }
        std::vector<std::uint64_t> least(tree_.nodes.size(), UINT64_MAX);
        for (std::size_t node = tree_.nodes.size(); node-- > 0;) {
            const ObjectNode &object = tree_.nodes[node];
            const GrammarNode &rule = grammar_.node(object.grammar);
            if (rule.is_list() && rule.op->rearranged()) order_.arrange_by_labels(tree_, static_cast<std::uint32_t>(node), least);
            const std::uint32_t parts = tree_.part_count(object, grammar_);
            for (std::uint32_t i = 0; i < parts; ++i) {
                const Part part = tree_.parts[object.first_part + i];
                const std::uint64_t label = is_atom_part(part) ? tree_.met_atoms[part - kAtomPart].label : least[part];
                if (label != 0) least[node] = std::min(least[node], label);
            }
        }
    }

    // A diagonal's component `index` is complete: its entries are compared with the first one's.
    void compare_copies(std::uint32_t index, Copies &copies) const {
        if (index == 0) {
            copies.first_end = position_;
        } else if (copies.differing_start == SIZE_MAX) {
            const auto first = trace_.subspan(copies.first_start, copies.first_end - copies.first_start);
            const auto copy = trace_.subspan(copies.current_start, position_ - copies.current_start);
            if (!std::equal(first.begin(), first.end(), copy.begin(), copy.end()))
                copies.differing_start = copies.current_start;
        }
        copies.current_start = position_;
    }

    [[gnu::noinline]] void complete_list(const Frame &done, const GrammarNode &rule) {
        if (repeats_one(rule)) {
            const Copies copies = copies_.back();
            copies_.pop_back();
            if (copies.differing_start != SIZE_MAX)
                fail_invalid_values("the components of a diagonal in class " + where() + " differ (trace positions " +
                                    std::to_string(copies.first_start) + " and " +
                                    std::to_string(copies.differing_start) + "): a diagonal repeats one object");
        }
        // (A labelled object's lists are put in order once its labels are known.)
        if (rule.op->rearranged() && !labelled_ && !order_.arrange(tree_, done.node))
            fail_invalid_values("the components of a power set in class " + where() + " are not all different");
    }

    // A new node of grammar node g, with room for its parts, and a frame reading it.
    [[gnu::always_inline]] void open(std::uint32_t g, std::uint32_t value, std::uint32_t parts, std::uint32_t first, std::uint32_t next) {
        const std::uint32_t node = new_node(g, value, parts);
        frames_.push_back(Frame{node, first});
        next_ = next;
    }

    [[gnu::always_inline]] std::uint32_t new_node(std::uint32_t g, std::uint32_t value, std::uint32_t parts) {
        if (tree_.nodes.size() >= kMaxObjectNodes || tree_.parts.size() + parts > kMaxObjectNodes) too_large();
        const auto first_part = static_cast<std::uint32_t>(tree_.parts.size());
        tree_.parts.resize(tree_.parts.size() + parts);
        tree_.nodes.push_back(ObjectNode{g, value, first_part});
        if (count_atoms_) tree_.atoms.push_back(0);
        return static_cast<std::uint32_t>(tree_.nodes.size() - 1);
    }

    // The entry a union or counted node reads (refused when missing or not a number).
    [[gnu::always_inline]] std::uint64_t read_entry(const GrammarNode &rule) {
        if (position_ >= trace_.size() || trace_[position_] == kNotANumber) refuse(rule, position_);
        return trace_[position_++];
    }

    [[noreturn, gnu::cold, gnu::noinline]] void refuse(const GrammarNode &rule, std::size_t position) const {
        std::string what, expected;
        if (rule.kind == GrammarKind::Union) {
            what = "the union";
            expected = "a choice from 0 to " + std::to_string(rule.child_count - 1);
        } else if (rule.op->symmetry == Symmetry::Ordered && rule.lower == 0 && !rule.upper) {
            what = std::string("the ") + rule.type;
            expected = "a length of 0 or more";
        } else {
            what = std::string("the ") + rule.type;
            expected = "a number of components of " + std::to_string(rule.lower);
            if (!rule.upper) {
                expected += " or more";
            } else if (*rule.upper != rule.lower) {
                expected += " to " + std::to_string(*rule.upper);
            }
        }
        if (position >= trace_.size())
            fail_invalid_values("the trace is too short: it ends after " + std::to_string(trace_.size()) +
                                " entries, but " + what + " in class " + where() + " needs " + expected +
                                " at position " + std::to_string(position));
        fail_invalid_values("trace position " + std::to_string(position) + " holds " + entry_text(position) + ", but " +
                            what + " in class " + where() + " needs " + expected);
    }

    [[noreturn, gnu::cold, gnu::noinline]] void too_large() const {
        fail_invalid_values("the object of the trace is too large to write: more than " +
                            std::to_string(kMaxObjectNodes) + " parts (at trace position " +
                            std::to_string(position_) + ")");
    }

    // The class whose definition holds the node being read: the innermost class object open.
    std::string where() const {
        for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame)
            if (frame->node == kClassFrame) return grammar_.class_name(frame->next).key;
        return "?";
    }

    std::string entry_text(std::size_t position) const {
        return entry_text_ ? entry_text_(position) : decimal_entry_text(trace_, position);
    }

    const ObjectGrammar &grammar_;
    CanonicalOrder &order_;
    std::vector<Frame> &frames_;
    std::vector<Copies> &copies_;
    std::span<const std::uint64_t> trace_;
    ObjectTree &tree_;
    const EntryText &entry_text_;
    const bool count_atoms_;
    const bool labelled_;
    std::uint64_t labelled_atoms_ = 0;  // met so far
    std::size_t position_ = 0;
    Part value_ = 0;           // the part just completed
    std::uint32_t atoms_ = 0;  // and its number of atoms
    std::uint32_t next_ = 0;   // the grammar node to start next
};

void TraceReader::read(std::span<const std::uint64_t> trace, ObjectTree &tree, const EntryText &entry_text,
                       const ComputationHooks &hooks) {
    tree.clear();
    frames_.clear();
    copies_.clear();
    // Most objects have a few nodes and parts per trace entry: room for them at once rather than
    // by doublings that copy (memory reserved and never used costs little).
    tree.nodes.reserve(4 * trace.size() + 16);
    tree.parts.reserve(4 * trace.size() + 16);
    if (grammar_.has_unordered()) tree.atoms.reserve(4 * trace.size() + 16);
    Walk(*this, trace, tree, entry_text).run(hooks);
}

}  // namespace tarnix
