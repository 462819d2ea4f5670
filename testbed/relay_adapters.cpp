/*
 * Turns the switching of relay outputs into one adapter that answers at a shared address. Each
 * power call updates the ordered list of outputs that are on, takes the last as the one to answer,
 * and rebuilds the servers only if that choice changed. The UDP socket lives as long as the object
 * and is merely silenced and given a new configuration, while page and FTP server are replaced.
 * One mutex covers the list, the choice and the servers.
 */
#include "testbed/relay_adapters.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace testbed {

// Output 10, for example, gets MAC 00-11-22-00-00-0A and firmware "AX310 v 4.26.10 (DE)". The mask
// keeps the last part at two digits.
PoweredAdapter numbered_adapter(int output) {
  char mac[32];
  std::snprintf(mac, sizeof mac, "00-11-22-00-00-%02X", static_cast<unsigned>(output) & 0xFFu);
  PoweredAdapter adapter;
  adapter.udp.syspar_datagrams = syspar_answer(mac);
  adapter.page.mac = mac;
  adapter.page.firmware = "AX310 v 4.26." + std::to_string(output) + " (DE)";
  return adapter;
}

namespace {

// The UDP side needs a configuration before any output is on; an empty adapter list gets the
// default one.
AdapterConfig first_config(const RelayAdaptersOptions& options) {
  return options.adapters.empty() ? AdapterConfig{} : options.adapters.front().udp;
}

// The address to bind, put on the loopback first when it follows the power: a socket bound
// while it was there serves again whenever it comes back.
const std::string& bindable(const RelayAdaptersOptions& options) {
  if (options.network) options.network->add_address(options.address);
  return options.address;
}

}  // namespace

// Uses options_, not the moved-from parameter, to set up udp_; this relies on options_ being
// declared before udp_.
RelayAdapters::RelayAdapters(RelayAdaptersOptions options)
    : options_(std::move(options)), udp_(bindable(options_), options_.udp_port, first_config(options_)) {
  FaultPlan plan;
  plan.silent = true;
  udp_.set_fault_plan(plan);
  if (options_.network) options_.network->remove_address(options_.address);
  if (options_.ftp_root.empty()) return;
  // Made once, so the login stays the same whichever adapter is powered.
  ftp_password_ = tessera::testkit::make_ftp_password();
  for (std::size_t i = 0; i < options_.adapters.size(); ++i)
    std::filesystem::create_directories(options_.ftp_root + "/" + std::to_string(i));
}

RelayAdapters::~RelayAdapters() {
  std::lock_guard lock(mutex_);
  page_.reset();
  ftp_.reset();
}

// Removing the output before adding it again keeps the list free of duplicates and moves a
// repeated "on" to the end. With 3 and then 5 on, 5 answers; switching 5 off brings 3 back.
void RelayAdapters::power(int output, bool on) {
  std::lock_guard lock(mutex_);
  std::erase(on_, output);
  if (on) on_.push_back(output);
  std::optional<int> answering;
  if (!on_.empty()) answering = on_.back();
  // Leaves running servers and UDP counters alone when the answering adapter stays the same.
  if (answering == serving_) return;
  serve(answering);
}

void RelayAdapters::serve(std::optional<int> output) {
  // The old servers go first, since the new ones listen on the same address and ports.
  page_.reset();
  ftp_.reset();
  // Stays empty until everything below has started, so after an exception the next power() call
  // tries again.
  serving_.reset();
  // Works on a copy of the current plan, so the faults a test has set survive and only the silence
  // changes.
  FaultPlan plan = udp_.fault_plan();
  plan.silent = true;
  udp_.set_fault_plan(plan);
  if (!output || *output < 0 || static_cast<std::size_t>(*output) >= options_.adapters.size()) {
    if (options_.network) options_.network->remove_address(options_.address);
    return;
  }
  // Must come before the servers, which bind to this address.
  if (options_.network) options_.network->add_address(options_.address);

  const PoweredAdapter& adapter = options_.adapters[static_cast<std::size_t>(*output)];
  page_ = std::make_unique<StatusPageAdapter>(options_.address, make_status_page(adapter.page),
                                              options_.http_port);
  if (!options_.ftp_root.empty()) {
    tessera::testkit::FtpPeerOptions ftp;
    ftp.address = options_.address;
    ftp.root = options_.ftp_root + "/" + std::to_string(*output);
    ftp.port = options_.ftp_port;
    ftp.password = ftp_password_;
    ftp_ = std::make_unique<tessera::testkit::FtpPeer>(ftp);
  }
  udp_.set_config(adapter.udp);
  // UDP speaks last, when the page and the FTP server are already up.
  plan.silent = false;
  udp_.set_fault_plan(plan);
  serving_ = output;
}

std::optional<int> RelayAdapters::powered() const {
  std::lock_guard lock(mutex_);
  return serving_;
}

}  // namespace testbed
