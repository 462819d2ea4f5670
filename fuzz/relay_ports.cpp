// What the relay boxes' side sends: the answers of both kinds of relay box to their frames,
// the firmware label of their devices' status pages, the relay-box port text, and the
// settings and certificate names of the network ports' control protocol. The first byte
// picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status_page.h"
#include "wizard/lib/kavlink.h"
#include "wizard/lib/kavlink_net.h"
#include "wizard/multi_flash_job.h"

namespace {

// A relay box's line: every frame written takes its answer from the script, a length byte and
// then that many bytes; a script that ran out leaves the box silent.
class ScriptedRelayPort : public RelayPort {
 public:
  explicit ScriptedRelayPort(std::string_view script) : script_(script) {}
  bool Open(const std::string&) override { return true; }
  void Close() override {}
  int Write(const std::vector<std::uint8_t>& bytes) override {
    answer_ = {};
    std::uint8_t length = 0;
    if (!Next(&length)) return static_cast<int>(bytes.size());
    answer_ = script_.substr(0, length);
    script_.remove_prefix(answer_.size());
    return static_cast<int>(bytes.size());
  }
  bool ReadByte(std::uint8_t* byte, int) override {
    if (answer_.empty()) return false;
    *byte = static_cast<std::uint8_t>(answer_.front());
    answer_.remove_prefix(1);
    return true;
  }
  bool Next(std::uint8_t* byte) {
    if (script_.empty()) return false;
    *byte = static_cast<std::uint8_t>(script_.front());
    script_.remove_prefix(1);
    return true;
  }

 private:
  std::string_view script_;
  std::string_view answer_;
};

// The exchanges of a run, each picked by a byte of the script: what is done and to which device.
void relay_answers(std::string_view script, bool fiftySix) {
  ScriptedRelayPort port(script);
  MultiFlashTiming timing;
  timing.answerByteMs = 0;  // the scripted line answers at once or not at all
  RelayBox30 box30(port, timing);
  RelayBox56 box56(port, timing);
  RelayBox& box = fiftySix ? static_cast<RelayBox&>(box56) : box30;
  const int most = fiftySix ? 8 : 7;
  std::uint8_t pick = 0;
  while (port.Next(&pick)) {
    const int device = (pick >> 2) % box.MaxDevices();
    int got = 0;
    switch (pick % 4) {
      case 0:
        got = box.SwitchOn(device);
        break;
      case 1:
        got = box.SwitchOff(device);
        break;
      case 2:
        got = box.Switch(device);
        break;
      default: {
        int last = 0;
        const AllOffReport report = box.AllOff();
        for (const int module : report.silentModules) {
          if (module <= last || module > (fiftySix ? 14 : 1)) __builtin_trap();
          last = module;
        }
        if (report.untriedFrom != 0 && (report.untriedFrom != last + 1 || box.Answered())) __builtin_trap();
        break;
      }
    }
    if (got < 0 || got > most || (fiftySix && got != 0 && got != most)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: {
      (void)ReadStatusLabel(StatusLabel::Firmware, text, EmptyCell::Skipped);
      const std::size_t split = text.find('\n');
      if (split != std::string::npos) {
        std::string value;
        (void)GetCellText(text.substr(0, split), text.substr(split + 1), value);
      }
      break;
    }
    case 1: {
      unsigned char baud = 0, line = 0;
      (void)kvl_net_setup(text, &baud, &line);
      break;
    }
    case 2: {
      const std::size_t split = text.find('\0');
      if (split == std::string::npos) break;
      const std::string field = text.substr(0, split);
      const std::string rest = text.substr(split + 1);
      const std::size_t again = rest.find('\0');
      const std::string value = rest.substr(0, again);
      std::string expected = again == std::string::npos ? std::string() : rest.substr(again + 1);
      (void)KvlNetCertCheck(field.c_str(), value.c_str(), expected.data());
      break;
    }
    case 3:
      relay_answers(text, data[0] & 0x80);
      break;
    default: {
      // As the relay-box port opens it: the text with its own values as the defaults.
      const std::string port_text = text.substr(0, text.find('\0'));
      KVL_PORT_CONFIG defaults{};
      (void)KVLParsePortString(port_text.c_str(), &defaults, nullptr);
      KVL_PORT_CONFIG config{};
      if (KVLParsePortString(port_text.c_str(), &config, &defaults) == 1 && config.name[sizeof config.name - 1] != '\0')
        __builtin_trap();
      break;
    }
  }
  return 0;
}
