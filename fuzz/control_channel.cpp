// The control channel of the network ports, as both sides read it: the calling side's answers
// (modem status with its length byte among them) and the listening side's requests, and a
// request of ours answered by our own listening side. The first byte picks the side; for the
// listening side it also holds our lines.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "wizard/lib/kavlink_net.h"

namespace {

constexpr unsigned char kLines = 18;
constexpr unsigned char kModemStatus = 19;

// The peer's bytes, one at a time; silence once they are used up.
class Stream {
 public:
  explicit Stream(std::string_view bytes) : bytes_(bytes) {}
  KvlNetByteSource Source() {
    return [this](unsigned char* byte) {
      if (at_ == bytes_.size()) return false;
      *byte = static_cast<unsigned char>(bytes_[at_++]);
      return true;
    };
  }
  std::size_t At() const { return at_; }
  bool Left() const { return at_ < bytes_.size(); }
  unsigned char Before(std::size_t n) const { return static_cast<unsigned char>(bytes_[at_ - n]); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

void calling_side(std::string_view bytes) {
  // Each request's command comes from the input too, so that any order of requests is tried.
  Stream stream(bytes);
  const KvlNetByteSource next = stream.Source();
  unsigned char pick = 0;
  while (next(&pick)) {
    const auto command = static_cast<unsigned char>(16 + pick % 4);
    unsigned char status[3] = {};
    const std::size_t start = stream.At();
    if (!kvl_net_read_answer(command, next, status)) continue;
    // A matched answer ends with what the rules ask for.
    const std::size_t tail = command == kModemStatus ? 5 : 3;
    if (stream.At() - start < tail || stream.Before(tail) != command) __builtin_trap();
    if (command == kModemStatus ? stream.Before(4) != 3 : (stream.Before(2) != 'O' || stream.Before(1) != 'K'))
      __builtin_trap();
  }
}

void listening_side(std::string_view bytes, int own_lines) {
  Stream stream(bytes);
  const KvlNetByteSource next = stream.Source();
  int peer_lines = 0;
  unsigned char command = 0;
  while (next(&command)) {
    const std::vector<unsigned char> answer = kvl_net_answer(command, next, own_lines, &peer_lines);
    if ((peer_lines & ~0x30) != 0) __builtin_trap();
    if (answer.empty()) {
      if (stream.Left()) __builtin_trap();  // only a request cut off by silence goes unanswered
      continue;
    }
    if (answer[0] != command) __builtin_trap();
    if (answer.size() == 5) {
      if (command != kModemStatus || answer[1] != 3 || answer[2] > 1 || answer[3] > 1 || answer[4] != 0)
        __builtin_trap();
    } else if (answer.size() != 3 || command == kModemStatus || answer[1] != 'O' || answer[2] != 'K') {
      __builtin_trap();
    }
  }
}

// A whole request of ours, [command, length, payload], answered by our listening side: the
// calling side must take that answer.
void round_trip(std::string_view bytes, int own_lines) {
  if (bytes.empty()) return;
  const auto command = static_cast<unsigned char>(bytes[0]);
  const std::string_view payload = bytes.substr(1, 255);
  std::vector<unsigned char> request{command, static_cast<unsigned char>(payload.size())};
  request.insert(request.end(), payload.begin(), payload.end());
  const std::string_view wire(reinterpret_cast<const char*>(request.data()), request.size());

  Stream inbound(wire.substr(1));  // the listening side has read the command byte
  int peer_lines = 0;
  const std::vector<unsigned char> answer = kvl_net_answer(command, inbound.Source(), own_lines, &peer_lines);
  // A request 18 always carries three bytes after its command; every other one, its length.
  if (command == kLines && request.size() < 4) {
    if (!answer.empty()) __builtin_trap();
    return;
  }
  if (answer.empty()) __builtin_trap();
  if (command != kLines && inbound.Left()) __builtin_trap();  // the next request starts clean

  Stream outbound(std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size()));
  unsigned char status[3] = {};
  if (!kvl_net_read_answer(command, outbound.Source(), status) || outbound.Left()) __builtin_trap();
  if (command == kModemStatus &&
      (status[0] != ((own_lines & 0x20) != 0) || status[1] != ((own_lines & 0x10) != 0) || status[2] != 0))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const int own_lines = data[0] & 0x30;
  switch (data[0] % 3) {
    case 0:
      calling_side(bytes);
      break;
    case 1:
      listening_side(bytes, own_lines);
      break;
    default:
      round_trip(bytes, own_lines);
      break;
  }
  return 0;
}
