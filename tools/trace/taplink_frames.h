#pragma once
// The TAPLINK probe's byte stream: trace text travels in frames that open with the bytes
// C1 02 00 and close with C0; everything outside a frame is dropped.
#include <array>
#include <string>
#include <string_view>

namespace tesstrace {

class TaplinkFrameReader {
 public:
  // Takes the next bytes read from the stream and returns the trace text they carry. The
  // opener may be split across reads. NUL bytes inside a frame carry no text and are dropped,
  // so that the text after them is not lost with them.
  std::string feed(std::string_view bytes);

 private:
  std::array<unsigned char, 3> window_{};
  bool in_frame_ = false;
};

}  // namespace tesstrace
