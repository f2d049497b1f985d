/*
 * Each object owns at most one anonymous mapping: the constructor makes it, a move hands it over
 * and leaves the source empty and not valid, and Release unmaps it for both the destructor and
 * move assignment.
 */
#include "platform/LargeBuffer.h"

#include <sys/mman.h>

#include <utility>

namespace kivora {

LargeBuffer::LargeBuffer(size_t size) : size_(size) {
    // mmap refuses a length of zero, so an empty buffer is valid with null data.
    if (size == 0) {
        valid_ = true;
        return;
    }
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        size_ = 0;
        return;
    }
    // Only advice: without huge pages the buffer works the same, slower.
    ::madvise(block, size, MADV_HUGEPAGE);
    data_ = static_cast<char*>(block);
    valid_ = true;
}

LargeBuffer::~LargeBuffer() {
    Release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      valid_(std::exchange(other.valid_, false)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    // Without this test, self-assignment would unmap the object's own block.
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        valid_ = std::exchange(other.valid_, false);
    }
    return *this;
}

void LargeBuffer::Release() {
    if (data_) {
        ::munmap(data_, size_);
    }
    data_ = nullptr;
    size_ = 0;
    valid_ = false;
}

}  // namespace kivora
