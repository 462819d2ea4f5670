#pragma once
// What every probe of one scan uses: the REST login, the update server, and the time-outs
// of its HTTP requests (tests shorten them; the product keeps the defaults).
#include <functional>
#include <string>

#include "platform/http_client.h"

struct ProbeSettings {
  std::string user;  // REST login, sent only to the probed address
  std::string password;
  bool useHttps = true;    // REST devices over HTTPS (port 443), else HTTP (port 80)
  std::string updateHost;  // empty: no update check ("Info N/A")
  HttpTimings http;
};

// One host as a probe sees it.
struct ProbeTarget {
  std::string address;  // dotted IPv4
  ProbeSettings settings;
  std::function<bool()> stopRequested;  // may be empty; true once the probe must end
};
