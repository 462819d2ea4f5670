#pragma once
// The adapters behind a relay box: each output of the box powers one adapter, and all of them
// share one address (10.10.10.10 inside a test's PrivateNetwork). Only a powered adapter
// answers: its UDP text protocol, its status page and, when asked for, its FTP server.
// Give power() to the box as its power callback (RelayBox::set_power_callback).
//
// Kept cheap for 56 outputs: one SimAdapter serves the whole time and takes on the identity of
// the powered adapter (its version text and "show syspar" answer), staying silent while none
// is powered, since adapters at one address and port could not serve side by side anyway. The
// status page and the FTP server are started when an adapter is powered and stopped when it
// goes off, so at most one of each runs. An adapter that is off is silent on UDP; its HTTP and
// FTP ports refuse connections. ICMP echo is the network namespace's: the address answers it
// whatever the power, unless the private network is given, where the address is there only
// while an adapter is powered.
//
// When several outputs are on, the adapter switched on last answers (the multi-flash job never
// powers two at a time). Every method may be called from any thread; power() blocks until
// the powered adapter's servers listen and throws std::runtime_error when one cannot start.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testbed/http_peer.h"
#include "testbed/sim_adapter.h"
#include "tests/testkit/ftp_peer.h"
#include "tests/testkit/private_network.h"

namespace testbed {

struct PoweredAdapter {
  AdapterConfig udp;      // its UDP side: version text, "show syspar" answer with its MAC
  StatusPageFields page;  // its status page: firmware, MAC, ...
};

// The adapter of output n (from 0): MAC address 00-11-22-00-00-<n in two hex digits> on UDP
// and its status page, and firmware "AX310 v 4.26.<n> (DE)" on the status page.
PoweredAdapter numbered_adapter(int output);

struct RelayAdaptersOptions {
  std::string address = "10.10.10.10";
  std::uint16_t udp_port = 4000;
  int http_port = 80;
  std::vector<PoweredAdapter> adapters;  // one per output
  // When set, the powered adapter n serves the folder ftp_root/<n> (made when missing) over FTP.
  std::string ftp_root;
  int ftp_port = 21;
  // When given, the address is on the namespace's loopback only while an adapter is powered,
  // so that an adapter that is off does not answer ICMP echo either: what is sent to it then
  // fails at once as unreachable (or, under a silent range over the address, gets no answer).
  const tessera::testkit::PrivateNetwork* network = nullptr;
};

class RelayAdapters {
 public:
  // Starts the UDP side, silent; throws std::system_error when it cannot bind.
  explicit RelayAdapters(RelayAdaptersOptions options);
  ~RelayAdapters();
  RelayAdapters(const RelayAdapters&) = delete;
  RelayAdapters& operator=(const RelayAdapters&) = delete;

  void power(int output, bool on);
  std::optional<int> powered() const;  // the adapter that answers now

  // The UDP side, for its records and fault plans. Power keeps the plan but its silence, and
  // starts its counters anew, as for a restarted adapter.
  SimAdapter& udp() { return udp_; }
  // The FTP login of every adapter.
  const std::string& ftp_user() const { return ftp_user_; }
  const std::string& ftp_password() const { return ftp_password_; }

 private:
  void serve(std::optional<int> output);  // with mutex_ held

  RelayAdaptersOptions options_;
  std::string ftp_user_ = "tester";
  std::string ftp_password_;
  mutable std::mutex mutex_;
  std::vector<int> on_;  // outputs on, in the order they were switched on
  std::optional<int> serving_;
  std::unique_ptr<StatusPageAdapter> page_;
  std::unique_ptr<tessera::testkit::FtpPeer> ftp_;
  SimAdapter udp_;
};

}  // namespace testbed
