// Reading a trace back into its object (object_tree.h), as the sampler drew it: the walk of the
// README's trace language, from the primary class, depth first, a product's children last child
// first. The components of multisets, power sets and cycles are put in the canonical order as
// they are complete (canonical_order.h); the components of a diagonal are checked to be equal.
//
// A trace that does not fit the specification throws InvalidValues with the message the stand-in's
// Python reader gives (tarnix.objects): an entry out of range, a trace too short or too long, a
// diagonal whose copies differ, a power set with equal components, a class that contains itself
// without a choice, a difference reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "objects/canonical_order.h"
#include "objects/object_grammar.h"
#include "objects/object_tree.h"
#include "support/hooks.h"

namespace tarnix {

// A trace entry that is no number of the trace language (the caller's text of it is asked for
// when a message shows it).
inline constexpr std::uint64_t kNotANumber = UINT64_MAX;

// The text of the trace entry at a position, for messages.
using EntryText = std::function<std::string(std::size_t position)>;

// The decimal text of an entry: the EntryText of traces that hold numbers only.
std::string decimal_entry_text(std::span<const std::uint64_t> trace, std::size_t position);

class TraceReader {
public:
    explicit TraceReader(const ObjectGrammar &grammar) : grammar_(grammar), order_(grammar) {}

    // Rebuilds the object of `trace` into `tree` (cleared first). `entry_text` writes an entry in
    // messages (decimal_entry_text when empty). Polls the hooks now and then.
    void read(std::span<const std::uint64_t> trace, ObjectTree &tree, const EntryText &entry_text = {},
              const ComputationHooks &hooks = {});

private:
    // A node being read, or (node kClassFrame) a class object, whose class is `next`.
    struct Frame {
        std::uint32_t node;
        std::uint32_t next;       // the part being read: a product's counts down, a list's up
        std::uint32_t atoms = 0;  // atoms of the parts complete so far
    };
    static constexpr std::uint32_t kClassFrame = UINT32_MAX;
    // An open diagonal: where its first component's entries start and end, where the current
    // one's start, and the start of the first one that differs from the first (or none).
    struct Copies {
        std::size_t first_start = 0, first_end = 0, current_start = 0;
        std::size_t differing_start = SIZE_MAX;
    };
    class Walk;

    const ObjectGrammar &grammar_;
    CanonicalOrder order_;
    std::vector<Frame> frames_;
    std::vector<Copies> copies_;
};

}  // namespace tarnix
