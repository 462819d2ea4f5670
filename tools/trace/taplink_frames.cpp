/*
 * Passes on only the bytes inside TAPLINK frames. The last three bytes and the in-frame flag
 * outlive a call, so a frame may span any number of reads.
 */
#include "tools/trace/taplink_frames.h"

namespace tesstrace {

std::string TaplinkFrameReader::feed(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Shifted inside frames too, so it always holds the newest three bytes.
    window_ = {window_[1], window_[2], byte};
    if (!in_frame_) {
      in_frame_ = window_[0] == 0xC1 && window_[1] == 0x02 && window_[2] == 0x00;
    } else if (byte == 0xC0) {
      in_frame_ = false;
    } else if (byte != 0) {
      text += c;
    }
  }
  return text;
}

}  // namespace tesstrace
