// LargeBuffer: a block of memory for a whole file's bytes (up to a GiB),
// owned by the object and returned to the system when it goes. It is mapped
// apart from the heap and asks for huge pages where the system grants them:
// filling tens of MiB of ordinary fresh pages costs a page fault per 4 KiB,
// which on some machines takes longer than the work done with the bytes.
// The contents start as zeros.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <cstddef>

namespace kivora {

class LargeBuffer {
  public:
    LargeBuffer() = default;
    // Valid() tells whether the memory could be had.
    explicit LargeBuffer(size_t size);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    bool Valid() const { return valid_; }
    char* Data() { return data_; }
    const char* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    void Release();

    char* data_ = nullptr;
    size_t size_ = 0;
    bool valid_ = false;
};

}  // namespace kivora
