// The nodes an attempt has yet to visit, and the marker nodes its draws push among them.
//
// An attempt walks the sampler's nodes depth first: a node handed on waits on the stack until the
// nodes handed on after it are visited (attempt.h). The markers are nodes of their own kinds that
// no definition holds: where a block of identical components of a cycle index begins and ends, and
// inside power sets where a component of a group begins and where the group ends (trace_groups.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "sampler/sampler_node.h"
#include "sampler/trace_groups.h"

namespace tarnix::detail {

// The nodes waiting to be visited, last in first out. Below the first one lies a null entry, so
// that taking the top of an empty stack gives null without a test, and a union's step pushes and
// pops without branching on what its child hands on.
class NodeStack {
public:
    bool empty() const { return size_ == 1; }
    void clear() { size_ = 1; }
    void push_back(const SamplerNode *node) {
        if (size_ == data_.size()) grow(size_ + 1);
        data_[size_++] = node;
    }
    // `copies` copies of a node.
    [[gnu::noinline]] void push_copies(std::uint64_t copies, const SamplerNode *node) {
        if (copies > data_.size() - size_) grow(size_ + static_cast<std::size_t>(copies));
        std::fill_n(data_.begin() + static_cast<std::ptrdiff_t>(size_), copies, node);
        size_ += static_cast<std::size_t>(copies);
    }
    // The top node, taken off (the stack must not be empty).
    const SamplerNode *pop() { return data_[--size_]; }
    // Pushes the first `count` (0 to 2) of `nodes`, then takes the top node off: the node to
    // visit next, null when nothing is left.
    const SamplerNode *push_and_pop(const SamplerNode *const nodes[2], std::size_t count) {
        if (size_ + 2 > data_.size()) grow(size_ + 2);
        data_[size_] = nodes[0];
        data_[size_ + 1] = nodes[1];
        size_ += count;
        const SamplerNode *top = data_[size_ - 1];
        size_ -= size_ > 1;
        return top;
    }

    // For a loop that keeps the stack in registers: its storage with room for `room` more
    // entries, and the number of entries (the null entry included), handed back with `set_size`.
    const SamplerNode **storage(std::size_t room) {
        if (size_ + room > data_.size()) grow(size_ + room);
        return data_.data();
    }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return data_.size(); }
    void set_size(std::size_t size) { size_ = size; }

private:
    void grow(std::size_t at_least) { data_.resize(std::max(at_least, 2 * data_.size())); }

    std::vector<const SamplerNode *> data_ = std::vector<const SamplerNode *>(64, nullptr);
    std::size_t size_ = 1;
};

// The marker nodes that an attempt's draws push (blocks, the sides of mirrored arrangements and,
// inside power sets, groups).
struct Markers {
    Markers() {
        block_start.kind = SamplerNodeKind::BlockStart;
        component_start.kind = SamplerNodeKind::ComponentStart;
        side_start.kind = SamplerNodeKind::SideStart;
        side_component.kind = SamplerNodeKind::SideComponent;
        side_end.kind = SamplerNodeKind::SideEnd;
        for (std::size_t marked = 0; marked < 2; ++marked) {
            side_mirrored[marked].kind = SamplerNodeKind::SideMirrored;
            side_mirrored[marked].count = marked;
        }
        for (std::size_t i = 0; i < std::size(group_end); ++i) {
            group_end[i].kind = SamplerNodeKind::GroupEnd;
            group_end[i].count = i;
        }
    }
    // The end of a block that stands `copies` times in all.
    const SamplerNode *block_end(std::uint64_t copies) {
        auto &slot = block_ends[copies];
        if (!slot) {
            slot = std::make_unique<SamplerNode>();
            slot->kind = SamplerNodeKind::BlockEnd;
            slot->count = copies;
        }
        return slot.get();
    }
    const SamplerNode *end_of(GroupKind kind) const { return &group_end[static_cast<std::size_t>(kind)]; }

    SamplerNode block_start, component_start;
    SamplerNode side_start, side_component, side_end, side_mirrored[2];
    SamplerNode group_end[kGroupKinds];
    std::map<std::uint64_t, std::unique_ptr<SamplerNode>> block_ends;
};

}  // namespace tarnix::detail
