#include "testbed/http_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <random>

#include "tests/testkit/child_process.h"

// Debian ships cpp-httplib as a compiled library without race instrumentation: the detector sees
// its memory accesses through the intercepted copy and compare calls but not the library's own
// synchronisation (an inlined static-initialisation check), so two server threads reading what
// the first one built look like a race. Nothing of the product runs in that library; only the
// test peers do, and their own state is guarded in this file, where the detector sees it.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }

namespace testbed {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string NotFoundPage() { return "<html><body><h1>FILE NOT FOUND</h1></body></html>"; }

}  // namespace

std::string PeerRequest::Header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

MadeCertificate MakeSelfSignedCertificate(const std::string& dir) {
  const TlsFiles files{dir + "/adapter-cert.pem", dir + "/adapter-key.pem"};
  const tessera::testkit::ChildRun run = tessera::testkit::run_child(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       files.key, "-out", files.certificate, "-days", "2", "-subj", "/CN=adapter"});
  if (run.exit_code != 0) return {Result::Failure("openssl could not make a certificate: " + run.err), {}};
  return {Result::Success(), files};
}

struct HttpPeer::Server {
  std::unique_ptr<httplib::Server> http;
  std::map<std::pair<std::string, std::string>, PeerHandler> routes;
  std::atomic<bool> ended{false};
};

HttpPeer::HttpPeer(std::string address, int port, std::optional<TlsFiles> tls)
    : address_(std::move(address)), port_(port), tls_(std::move(tls)), server_(std::make_unique<Server>()) {}

HttpPeer::~HttpPeer() { Stop(); }

void HttpPeer::Route(const std::string& method, const std::string& path, PeerHandler handler) {
  server_->routes[{method, path}] = std::move(handler);
}

Result HttpPeer::Start() {
  if (tls_) {
    server_->http = std::make_unique<httplib::SSLServer>(tls_->certificate.c_str(), tls_->key.c_str());
  } else {
    server_->http = std::make_unique<httplib::Server>();
  }
  httplib::Server& http = *server_->http;
  if (!http.is_valid()) return Result::Failure("the server could not be set up (certificate?)");
  const auto dispatch = [this](const httplib::Request& in, httplib::Response& out) {
    PeerRequest request;
    request.method = in.method;
    request.path = in.path;
    const std::size_t mark = in.target.find('?');
    if (mark != std::string::npos) request.query = in.target.substr(mark + 1);
    for (const auto& [name, value] : in.params) request.params[name] = value;
    request.body = in.body;
    for (const auto& [name, value] : in.headers) request.headers.emplace(Lower(name), value);
    request.remotePort = in.remote_port;
    PeerHandler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      const auto route = server_->routes.find({request.method, request.path});
      if (route != server_->routes.end()) handler = route->second;
    }
    PeerResponse response;
    if (handler) {
      response = handler(request);
    } else {
      response.status = 404;
      response.body = NotFoundPage();
    }
    out.status = response.status;
    for (const auto& [name, value] : response.headers) out.set_header(name, value);
    out.set_content(response.body, response.contentType);
  };
  http.Get(".*", dispatch);
  http.Post(".*", dispatch);
  if (port_ == 0) {
    port_ = http.bind_to_any_port(address_);
    if (port_ < 0) return Result::Failure("cannot bind " + address_);
  } else if (!http.bind_to_port(address_, port_)) {
    return Result::Failure("cannot bind " + address_ + ":" + std::to_string(port_));
  }
  Server& server = *server_;
  thread_ = std::thread([&server] {
    server.http->listen_after_bind();
    server.ended = true;
  });
  // A stop before the server loop runs would go unseen and leave the loop running.
  while (!http.is_running() && !server.ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return Result::Success();
}

void HttpPeer::Stop() {
  if (server_->http) server_->http->stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<PeerRequest> HttpPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

PeerHandler RedirectTo(int status, std::string base) {
  return [status, base = std::move(base)](const PeerRequest& request) {
    PeerResponse response;
    response.status = status;
    response.body = "<html><body>Moved</body></html>";
    response.headers.emplace_back("Location",
                                  base + request.path + (request.query.empty() ? "" : "?" + request.query));
    return response;
  };
}

std::string MakeStatusPage(const StatusPageFields& fields) {
  const bool script = fields.form == MarkerForm::Script || fields.form == MarkerForm::ScriptWide;
  const bool wide = fields.form == MarkerForm::PlainWide || fields.form == MarkerForm::ScriptWide;
  const auto row = [&](const char* plain, const char* written, const std::string& value) {
    std::string label = script ? std::string("<script>_dw(\"") + written + "\")</script>" : plain;
    return "<tr><td class=\"main\">" + label + "</td><td class=\"mainb\"" + (wide ? " width=\"100%\"" : "") +
           ">" + value + "</td></tr>\n";
  };
  std::string page = "<html><head>\n";
  if (!fields.charset.empty())
    page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + fields.charset + "\">\n";
  page += "<title>Network</title><script>function _dw(t){document.write(t);}</script></head><body>\n";
  if (fields.padding > 0) page += "<p>" + std::string(fields.padding, 'x') + "</p>\n";
  page += "<table>\n";
  page += row("AX310&nbsp;Hardware", "AX310 Hardware", fields.hardware);
  page += row("AX310&nbsp;Firmware", "AX310 Firmware", fields.firmware);
  page += row("MAC&nbsp;Address", "MAC Address", fields.mac);
  page += row("UPS&nbsp;Manufacturer", "UPS Manufacturer", fields.manufacturer);
  page += row("Location", "Location", fields.location);
  page += "</table></body></html>\n";
  return page;
}

StatusPageAdapter::StatusPageAdapter(const std::string& address, std::string page, int port,
                                     std::string contentType)
    : StatusPageAdapter(address, PeerResponse{200, std::move(page), std::move(contentType), {}}, port) {}

StatusPageAdapter::StatusPageAdapter(const std::string& address, PeerResponse answer, int port)
    : peer_(address, port) {
  peer_.Route("GET", "/net.shtml", [answer = std::move(answer)](const PeerRequest&) { return answer; });
}

RestAdapter::RestAdapter(const std::string& address, RestAdapterConfig config, std::optional<TlsFiles> tls,
                         int port)
    : config_(std::move(config)), peer_(address, port >= 0 ? port : (tls ? 443 : 80), std::move(tls)) {
  std::random_device random;
  session_ = std::to_string(random()) + std::to_string(random());
  const auto json = [](int status, std::string body) {
    PeerResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = "application/json";
    return response;
  };
  const std::string authorization =
      httplib::make_basic_authentication_header(config_.user, config_.password).second;
  // The documents and the login ask for HTTP authentication first when it is turned on.
  const auto authenticated = [this, json, authorization](PeerHandler handler) {
    return [this, json, authorization, handler](const PeerRequest& request) {
      if (config_.basicAuthentication && request.Header("authorization") != authorization) {
        PeerResponse challenge = json(401, R"({"error":"authenticate"})");
        challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"adapter\"");
        return challenge;
      }
      return handler(request);
    };
  };
  peer_.Route("POST", "/api/login", authenticated([this, json](const PeerRequest& request) {
                Json::Value login;
                Json::CharReaderBuilder builder;
                const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
                std::string errors;
                const bool parsed =
                    reader->parse(request.body.data(), request.body.data() + request.body.size(), &login,
                                  &errors) &&
                    login.isObject() && login["userName"].isString() && login["password"].isString();
                if (!parsed || login["userName"].asString() != config_.user ||
                    login["password"].asString() != config_.password)
                  return json(401, R"({"error":"unauthorized"})");
                ++logins_;
                PeerResponse response = json(200, R"({"result":"ok"})");
                response.headers.emplace_back("Set-Cookie", "session=" + session_ + "; Path=/; HttpOnly");
                return response;
              }));
  const auto document = [this, json](const std::string* body) {
    return [this, json, body](const PeerRequest& request) {
      if (request.Header("cookie").find("session=" + session_) == std::string::npos) {
        ++refused_;
        return json(401, R"({"error":"login first"})");
      }
      return json(200, *body);
    };
  };
  peer_.Route("GET", "/api/system/info", authenticated(document(&config_.info)));
  peer_.Route("GET", "/api/system/network/config", authenticated(document(&config_.network)));
}

UpdateServer::UpdateServer(const std::string& address, std::map<std::string, std::string> latestByDevice,
                           int port)
    : latest_(std::move(latestByDevice)), peer_(address, port) {
  peer_.Route("GET", "/cgi-bin/krx_update.cgi", [this](const PeerRequest& request) {
    PeerResponse response;
    std::lock_guard<std::mutex> lock(mutex_);
    if (page_) return *page_;
    const auto param = [&](const char* name) {
      const auto it = request.params.find(name);
      return it == request.params.end() ? std::string() : it->second;
    };
    const auto latest = latest_.find(param("dev"));
    if (latest == latest_.end()) {
      response.body = NotFoundPage();
      return response;
    }
    std::string yours = param("ver");
    const bool digits = yours.size() >= 3 && yours.find_first_not_of("0123456789") == std::string::npos;
    if (digits) yours.insert(yours.size() - 2, ".");
    response.body =
        "<html><body><table>\n<tr><td class=\"main\"><b>Your version:</b></td><td class=\"mainb\">" + yours +
        "</td></tr>\n<tr><td class=\"main\"><b>Latest version:</b></td><td class=\"mainb\">" +
        latest->second + "</td></tr>\n</table></body></html>\n";
    return response;
  });
}

std::string UpdateServer::Host() const { return peer_.Address() + ":" + std::to_string(peer_.Port()); }

void UpdateServer::SetPage(std::string page, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  page_ = PeerResponse{status, std::move(page), "text/html", {}};
}

SilentTcpPeer::SilentTcpPeer(const std::string& address, int port, std::string prefix)
    : address_(address), port_(port), prefix_(std::move(prefix)) {}

SilentTcpPeer::~SilentTcpPeer() { Stop(); }

Result SilentTcpPeer::Start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return Result::Failure("no TCP socket");
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port_));
  if (::inet_pton(AF_INET, address_.c_str(), &where.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listener_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listener_);
    listener_ = -1;
    return Result::Failure("cannot listen on " + address_ + ":" + std::to_string(port_));
  }
  thread_ = std::thread([this] {
    std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (;;) {
      if (::poll(watched.data(), watched.size(), -1) < 0) continue;
      if (watched[0].revents) break;
      if (watched[1].revents & POLLIN) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          ++connections_;
          if (!prefix_.empty()) (void)!::send(client, prefix_.data(), prefix_.size(), MSG_NOSIGNAL);
          watched.push_back({client, POLLIN, 0});
        }
      }
      for (std::size_t i = 2; i < watched.size(); ++i) {
        if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char sink[4096];
        if (::recv(watched[i].fd, sink, sizeof sink, 0) <= 0) watched[i].events = 0;  // closed: keep quiet
      }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
  });
  return Result::Success();
}

void SilentTcpPeer::Stop() {
  if (thread_.joinable()) {
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
  }
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace testbed
