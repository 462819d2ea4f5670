#pragma once
// Memory for one whole image. A 32 MB image in ordinary 4 KB pages costs thousands of
// page faults, which on some machines take longer than everything else a build does,
// so the buffer is laid on 2 MB boundaries and offered to the kernel for huge pages.
#include <cstddef>
#include <cstdint>

namespace flashdisk {

class ImageBuffer {
 public:
  ImageBuffer() = default;
  explicit ImageBuffer(std::size_t size);  // throws std::bad_alloc when there is no memory
  ~ImageBuffer();
  ImageBuffer(ImageBuffer&& other) noexcept;
  ImageBuffer& operator=(ImageBuffer&& other) noexcept;
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release();

  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace flashdisk
