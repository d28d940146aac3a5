#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

// A length-counted byte record: the element of the string stores and of their saved copies.
// The bytes are counted, not terminated (constants may hold zero bytes), so readers copy
// exactly length bytes and add their own terminator. Texts stored by commands count their
// terminating zero in the length.
struct SizedBuffer {
    int32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes; // null when length is 0

    SizedBuffer() = default;
    SizedBuffer(SizedBuffer&&) = default;
    SizedBuffer& operator=(SizedBuffer&&) = default;
    SizedBuffer(const SizedBuffer&) = delete;
    SizedBuffer& operator=(const SizedBuffer&) = delete;

    // Replaces the contents by a copy of n bytes from src. src may point into this record's
    // own bytes (a variable assigned to itself keeps its text). n <= 0 leaves no bytes and a
    // length of 0: a negative length would make every reader copy a negative count.
    void Assign(const void* src, int32_t n)
    {
        std::unique_ptr<uint8_t[]> copy;
        if (n > 0) {
            copy.reset(new uint8_t[static_cast<size_t>(n)]);
            std::memcpy(copy.get(), src, static_cast<size_t>(n));
        }
        bytes = std::move(copy);
        length = n > 0 ? n : 0;
    }

    void Clear()
    {
        bytes.reset();
        length = 0;
    }
};
