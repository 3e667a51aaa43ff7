// Where a writer's text goes: a block of memory that the writer fills and makes longer as it
// goes. The binding gives the memory of a Python str or bytes object, so that a text is written
// once, in place; StringBuffer is a plain one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace tarnix {

class TextBuffer {
public:
    virtual ~TextBuffer() = default;

    char *data() const { return data_; }
    std::size_t size() const { return size_; }

    // Makes the buffer at least `size` bytes long (at least twice as long, when it must grow),
    // keeping what it holds.
    void reserve(std::size_t size) {
        if (size <= size_) return;
        const std::size_t grown = std::max(size, 2 * size_);
        data_ = resize(grown);
        size_ = grown;
    }
    // Makes the buffer exactly `size` bytes long (the text written), keeping what it holds.
    void cut(std::size_t size) {
        data_ = resize(size);
        size_ = size;
    }

protected:
    // Resizes the memory to `size` bytes, keeping its contents up to the smaller length, and
    // returns its start. Failures throw (std::bad_alloc, or the owner's own exception).
    virtual char *resize(std::size_t size) = 0;

private:
    char *data_ = nullptr;
    std::size_t size_ = 0;
};

class StringBuffer final : public TextBuffer {
public:
    std::string text;

private:
    char *resize(std::size_t size) override {
        text.resize(size);
        return text.data();
    }
};

}  // namespace tarnix
