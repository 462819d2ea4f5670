#pragma once
// HTTP(S) peers for the tests of Lookout's scanner: a small server on one address and
// port that answers its routes and keeps every request it was sent, the fake adapters
// built on it (status page, REST API), the maker's update server, and a TCP peer that
// accepts connections and then stays silent.
//
// The servers bind addresses of 127.0.0.0/8, or test addresses (10.10.10.10) of a private
// network namespace (tests/testkit/private_network.h). Each serves on threads of its own
// from construction until stop() or destruction, and its constructor throws
// std::runtime_error with the reason when it cannot serve; every method may be called from
// any thread.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

struct PeerRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw query text after '?'
  std::map<std::string, std::string> params;
  std::string body;
  std::multimap<std::string, std::string> headers;  // names in lower case
  int remote_port = 0;                              // the client's port: requests of one connection share it
  std::string header(const std::string& lower_name) const;
};

struct PeerResponse {
  int status = 200;
  std::string body;
  std::string content_type = "text/html";
  std::vector<std::pair<std::string, std::string>> headers;
};

using PeerHandler = std::function<PeerResponse(const PeerRequest&)>;

// Answers every request with a redirect of the given status (301, 302, 303, 307, 308) to
// base (such as "http://127.0.0.3:8080") followed by the request's path and query.
PeerHandler redirect_to(int status, std::string base);

// A certificate and key made for one test run.
struct TlsFiles {
  std::string certificate;
  std::string key;
};

// Makes a self-signed certificate for "adapter" with openssl in dir; nothing on failure.
std::optional<TlsFiles> make_self_signed_certificate(const std::string& dir);

class HttpPeer {
 public:
  // Binds address:port (port 0: any free port) and serves; with tls, it speaks HTTPS.
  HttpPeer(std::string address, int port, std::optional<TlsFiles> tls = std::nullopt);
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  // A path matches exactly; anything else gets a 404 page. Routes are added before the
  // peer's address is handed to a client.
  void route(const std::string& method, const std::string& path, PeerHandler handler);
  void stop();  // ends serving; idempotent
  const std::string& address() const { return address_; }
  int port() const { return port_; }

  std::vector<PeerRequest> requests() const;

 private:
  struct Server;
  std::string address_;
  int port_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, PeerHandler> routes_;  // guarded by mutex_
  std::vector<PeerRequest> requests_;                                   // guarded by mutex_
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
std::string make_status_page(const StatusPageFields& fields);

// A first- or second-generation adapter: GET /net.shtml answers `page` (bytes as given),
// or the whole answer given (an error status, a redirect).
class StatusPageAdapter {
 public:
  StatusPageAdapter(const std::string& address, std::string page, int port = 80,
                    std::string content_type = "text/html");
  StatusPageAdapter(const std::string& address, PeerResponse answer, int port = 80);
  HttpPeer& peer() { return peer_; }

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
  bool basic_authentication = false;
};

class RestAdapter {
 public:
  // HTTPS on port 443 with tls, else HTTP on port 80 (or the port given).
  RestAdapter(const std::string& address, RestAdapterConfig config, std::optional<TlsFiles> tls,
              int port = -1);
  HttpPeer& peer() { return peer_; }
  // Logins that were accepted, and requests refused for want of the session cookie.
  int logins() const { return logins_.load(); }
  int refused() const { return refused_.load(); }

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
  UpdateServer(const std::string& address, std::map<std::string, std::string> latest_by_device, int port = 0);
  HttpPeer& peer() { return peer_; }
  // "address:port", as the scanner's update-host setting takes it.
  std::string host() const;
  // Replaces the whole answer page (for pages the table cannot make), sent with status.
  void set_page(std::string page, int status = 200);

 private:
  std::map<std::string, std::string> latest_;
  std::mutex mutex_;
  std::optional<PeerResponse> page_;
  // Last, so it is destroyed first: its server stops before the members its handlers read go.
  HttpPeer peer_;
};

// Accepts TCP connections, reads what comes, sends `prefix` (may be empty) and then
// nothing more until stop() or destruction.
class SilentTcpPeer {
 public:
  // Binds address:port and listens; throws std::system_error when it cannot.
  SilentTcpPeer(const std::string& address, int port, std::string prefix = {});
  ~SilentTcpPeer();
  SilentTcpPeer(const SilentTcpPeer&) = delete;
  SilentTcpPeer& operator=(const SilentTcpPeer&) = delete;
  void stop();  // ends serving and closes every connection; idempotent
  int connections() const { return connections_.load(); }

 private:
  std::string prefix_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<int> connections_{0};
};

}  // namespace testbed
