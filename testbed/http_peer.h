#pragma once
// HTTP(S) peers for the tests of Lookout's scanner: a small server on one address and
// port that answers its routes and keeps every request it was sent, the fake adapters
// built on it (status page, REST API), the maker's update server, and a TCP peer that
// accepts connections and then stays silent.
//
// The servers bind addresses of 127.0.0.0/8, or test addresses (10.10.10.10) of a private
// network namespace (tests/testkit/private_network.h). Each serves on threads of its own
// from Start until Stop or destruction; every method may be called from any thread.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/result.h"

namespace testbed {

struct PeerRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw query text after '?'
  std::map<std::string, std::string> params;
  std::string body;
  std::multimap<std::string, std::string> headers;  // names in lower case
  int remotePort = 0;                               // the client's port: requests of one connection share it
  std::string Header(const std::string& lowerName) const;
};

struct PeerResponse {
  int status = 200;
  std::string body;
  std::string contentType = "text/html";
  std::vector<std::pair<std::string, std::string>> headers;
};

using PeerHandler = std::function<PeerResponse(const PeerRequest&)>;

// Answers every request with a redirect of the given status (301, 302, 303, 307, 308) to
// base (such as "http://127.0.0.3:8080") followed by the request's path and query.
PeerHandler RedirectTo(int status, std::string base);

// A certificate and key made for one test run.
struct TlsFiles {
  std::string certificate;
  std::string key;
};

struct [[nodiscard]] MadeCertificate {
  Result result;
  TlsFiles files;
};

// Makes a self-signed certificate for "adapter" with openssl in dir.
MadeCertificate MakeSelfSignedCertificate(const std::string& dir);

class HttpPeer {
 public:
  // Port 0 takes a free port. With tls, the peer speaks HTTPS.
  HttpPeer(std::string address, int port, std::optional<TlsFiles> tls = std::nullopt);
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  // Routes are set before Start; a path matches exactly; anything else gets a 404 page.
  void Route(const std::string& method, const std::string& path, PeerHandler handler);
  // Binds and serves; fails when the address cannot be bound.
  Result Start();
  void Stop();
  int Port() const { return port_; }
  const std::string& Address() const { return address_; }

  std::vector<PeerRequest> Requests() const;

 private:
  struct Server;
  std::string address_;
  int port_;
  std::optional<TlsFiles> tls_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<PeerRequest> requests_;
};

// The four ways an adapter's status page writes a label cell.
enum class MarkerForm {
  Plain,      // "Label</td><td class="mainb">"
  PlainWide,  // with width="100%"
  Script,     // the label written by the page's script function _dw(...)
  ScriptWide,
};

struct StatusPageFields {
  std::string hardware = "AX320";
  std::string firmware = "AX310 v 4.26.11 (DE)";
  std::string mac = "00-11-22-33-44-55";
  std::string manufacturer = "Voltra";
  std::string location = "Server room";
  MarkerForm form = MarkerForm::PlainWide;
  std::string charset = "iso-8859-1";  // named in the page's meta tag; empty: none
  std::size_t padding = 0;             // bytes of filler text before the table
};

// A net.shtml page of an adapter: one table row per field (an empty field, an empty cell).
std::string MakeStatusPage(const StatusPageFields& fields);

// A first- or second-generation adapter: GET /net.shtml answers `page` (bytes as given),
// or the whole answer given (an error status, a redirect).
class StatusPageAdapter {
 public:
  StatusPageAdapter(const std::string& address, std::string page, int port = 80,
                    std::string contentType = "text/html");
  StatusPageAdapter(const std::string& address, PeerResponse answer, int port = 80);
  Result Start() { return peer_.Start(); }
  HttpPeer& Peer() { return peer_; }

 private:
  HttpPeer peer_;
};

// A third-generation adapter's REST API: POST /api/login with {"userName","password"}
// sets a session cookie; the two documents are served only with that cookie.
struct RestAdapterConfig {
  std::string user = "admin";
  std::string password;
  std::string info =
      R"json({"version":"AX330 V 4.10.12 (EN)","name":"AX330","manufacturer":"Voltra","location":"Lab"})json";
  std::string network = R"({"ipv4":{"mac":"00-0A-0B-0C-0D-0E","address":"10.10.10.10"}})";
  // Every request also needs HTTP Basic authentication with the same login; without it
  // the answer is 401 with a Basic challenge.
  bool basicAuthentication = false;
};

class RestAdapter {
 public:
  // HTTPS on port 443 with tls, else HTTP on port 80 (or the port given).
  RestAdapter(const std::string& address, RestAdapterConfig config, std::optional<TlsFiles> tls,
              int port = -1);
  Result Start() { return peer_.Start(); }
  HttpPeer& Peer() { return peer_; }
  // Logins that were accepted, and requests refused for want of the session cookie.
  int Logins() const { return logins_.load(); }
  int Refused() const { return refused_.load(); }

 private:
  RestAdapterConfig config_;
  std::string session_;
  std::atomic<int> logins_{0};
  std::atomic<int> refused_{0};
  // Last, so it is destroyed first: its server stops before the members its handlers read go.
  HttpPeer peer_;
};

// The maker's update server: GET /cgi-bin/krx_update.cgi?ver=&oem=&dev= answers a page
// with the cells "Your version:" (ver as major.minor) and "Latest version:" (the table's
// version for dev); a dev without entry gets a "FILE NOT FOUND" page.
class UpdateServer {
 public:
  UpdateServer(const std::string& address, std::map<std::string, std::string> latestByDevice, int port = 0);
  Result Start() { return peer_.Start(); }
  HttpPeer& Peer() { return peer_; }
  // "address:port", as the scanner's update-host setting takes it.
  std::string Host() const;
  // Replaces the whole answer page (for pages the table cannot make), sent with status.
  void SetPage(std::string page, int status = 200);

 private:
  std::map<std::string, std::string> latest_;
  std::mutex mutex_;
  std::optional<PeerResponse> page_;
  // Last, so it is destroyed first: its server stops before the members its handlers read go.
  HttpPeer peer_;
};

// Accepts TCP connections, reads what comes, sends `prefix` (may be empty) and then
// nothing more until Stop or destruction.
class SilentTcpPeer {
 public:
  SilentTcpPeer(const std::string& address, int port, std::string prefix = {});
  ~SilentTcpPeer();
  Result Start();
  void Stop();
  int Connections() const { return connections_.load(); }

 private:
  std::string address_;
  int port_;
  std::string prefix_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<int> connections_{0};
};

}  // namespace testbed
