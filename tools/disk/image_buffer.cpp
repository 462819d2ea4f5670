/*
 * Maps 2 MB more than asked, so that an aligned start still leaves size bytes behind it. mapping_
 * and mapping_size_ are kept for munmap, while data_ and size_ are what users see; a move empties
 * its source, so a mapping has one owner.
 */
#include "tools/disk/image_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace flashdisk {

namespace {
constexpr std::uintptr_t kHugePage = 2u << 20;
}

ImageBuffer::ImageBuffer(std::size_t size) : mapping_size_(size + kHugePage), size_(size) {
  mapping_ = ::mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) {
    mapping_ = nullptr;
    throw std::bad_alloc();
  }
  // Rounds up to a 2 MB boundary: 0x345000 becomes 0x400000. The mask works because kHugePage is a
  // power of two.
  const auto start = (reinterpret_cast<std::uintptr_t>(mapping_) + kHugePage - 1) & ~(kHugePage - 1);
  data_ = reinterpret_cast<std::uint8_t*>(start);
  ::madvise(data_, size_, MADV_HUGEPAGE);  // advice only: ordinary pages work as well
}

ImageBuffer::~ImageBuffer() { release(); }

ImageBuffer::ImageBuffer(ImageBuffer&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

ImageBuffer& ImageBuffer::operator=(ImageBuffer&& other) noexcept {
  // A self-move would otherwise unmap the memory it is meant to keep.
  if (this != &other) {
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void ImageBuffer::release() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
  mapping_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace flashdisk
