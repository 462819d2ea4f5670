/*
 * Runs small servers that play the devices and services a scanner talks to. HttpPeer passes each
 * GET and POST to one dispatcher, which records the request and looks up a handler by method and
 * exact path; the status page, REST and update servers just register handlers on such a peer.
 * Handlers run on the HTTP library's threads, so shared state is either fixed after construction,
 * atomic or under a mutex. SilentTcpPeer stands apart and serves raw sockets from a single poll
 * loop, which a pipe wakes for shutdown.
 */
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
#include <cerrno>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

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
  // tolower is undefined for negative values, which a plain char above 127 may be, hence the cast
  // to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string NotFoundPage() { return "<html><body><h1>FILE NOT FOUND</h1></body></html>"; }

// A session cookie no client can guess, made anew for every adapter.
std::string NewSession() {
  std::random_device random;
  return std::to_string(random()) + std::to_string(random());
}

}  // namespace

// The name must be given in lower case, since dispatch stores names that way. A missing header and
// an empty one both give an empty string, and a header sent twice gives just one of its values.
std::string PeerRequest::header(const std::string& lower_name) const {
  const auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

std::optional<TlsFiles> make_self_signed_certificate(const std::string& dir) {
  TlsFiles files{dir + "/adapter-cert.pem", dir + "/adapter-key.pem"};
  // -nodes leaves the key unencrypted, so the server can load it without a passphrase. The
  // certificate is valid for two days, and both files stay in dir for the caller to remove.
  const tessera::testkit::ChildRun run = tessera::testkit::run_child(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       files.key, "-out", files.certificate, "-days", "2", "-subj", "/CN=adapter"});
  if (run.exit_code != 0) return std::nullopt;
  return files;
}

// Keeps the HTTP library out of the header. ended is set once the listening loop has returned, so
// the constructor's wait for a running server also finishes when the loop gives up at once.
struct HttpPeer::Server {
  std::unique_ptr<httplib::Server> http;
  std::atomic<bool> ended{false};
};

HttpPeer::HttpPeer(std::string address, int port, std::optional<TlsFiles> tls)
    : address_(std::move(address)), port_(port), server_(std::make_unique<Server>()) {
  if (tls) {
    server_->http = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->key.c_str());
  } else {
    server_->http = std::make_unique<httplib::Server>();
  }
  httplib::Server& http = *server_->http;
  // An HTTPS server is invalid when its certificate or key can't be loaded; checking here gives
  // the caller an exception before anything is bound.
  if (!http.is_valid()) throw std::runtime_error("the HTTP peer could not be set up (certificate?)");
  const auto dispatch = [this](const httplib::Request& in, httplib::Response& out) {
    PeerRequest request;
    request.method = in.method;
    request.path = in.path;
    // The library's path leaves out the query, so the raw text is cut from the target: "/a?x=1"
    // gives "x=1".
    const std::size_t mark = in.target.find('?');
    if (mark != std::string::npos) request.query = in.target.substr(mark + 1);
    // For a parameter sent more than once, the last value stays; the raw query still holds them
    // all.
    for (const auto& [name, value] : in.params) request.params[name] = value;
    request.body = in.body;
    for (const auto& [name, value] : in.headers) request.headers.emplace(Lower(name), value);
    request.remote_port = in.remote_port;
    PeerHandler handler;
    {
      // The request is recorded before the lookup, so requests that end in a 404 are listed too.
      // The handler is copied out and called after the lock is released; it may therefore be slow,
      // or call requests(), without blocking other threads or itself.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      const auto route = routes_.find({request.method, request.path});
      if (route != routes_.end()) handler = route->second;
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
    out.set_content(response.body, response.content_type);
  };
  http.Get(".*", dispatch);
  http.Post(".*", dispatch);
  if (port_ == 0) {
    // Stores the port the system picked, so port() gives clients the real number instead of 0.
    port_ = http.bind_to_any_port(address_);
    if (port_ < 0) throw std::runtime_error("the HTTP peer cannot bind " + address_);
  } else if (!http.bind_to_port(address_, port_)) {
    throw std::runtime_error("the HTTP peer cannot bind " + address_ + ":" + std::to_string(port_));
  }
  Server& server = *server_;
  // Binding is already done on the caller's thread, where a failure can be thrown. The thread
  // refers to the Server object, which stays alive because the destructor joins the thread before
  // the members go.
  thread_ = std::thread([&server] {
    server.http->listen_after_bind();
    server.ended = true;
  });
  // A stop before the server loop runs would go unseen and leave the loop running.
  while (!http.is_running() && !server.ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpPeer::~HttpPeer() { stop(); }

void HttpPeer::route(const std::string& method, const std::string& path, PeerHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

void HttpPeer::stop() {
  server_->http->stop();
  // The joinable check lets the destructor run this again after an explicit stop.
  if (thread_.joinable()) thread_.join();
}

std::vector<PeerRequest> HttpPeer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

PeerHandler redirect_to(int status, std::string base) {
  return [status, base = std::move(base)](const PeerRequest& request) {
    PeerResponse response;
    response.status = status;
    response.body = "<html><body>Moved</body></html>";
    // A request for "/net.shtml" with query "a=1" is sent to base + "/net.shtml?a=1"; without a
    // query no "?" is added. The base should not end in a slash, as the path brings its own.
    response.headers.emplace_back("Location",
                                  base + request.path + (request.query.empty() ? "" : "?" + request.query));
    return response;
  };
}

std::string make_status_page(const StatusPageFields& fields) {
  // The four forms are two independent choices: how the label is written, and whether the value
  // cell carries a width. ScriptWide turns on both.
  const bool script = fields.form == MarkerForm::Script || fields.form == MarkerForm::ScriptWide;
  const bool wide = fields.form == MarkerForm::PlainWide || fields.form == MarkerForm::ScriptWide;
  // The plain label carries "&nbsp;" in the markup, while the script form passes an ordinary space
  // to _dw, so a reader of the raw page meets two spellings. Values go in unescaped: markup in a
  // field becomes part of the page.
  const auto row = [&](const char* plain, const char* written, const std::string& value) {
    std::string label = script ? std::string("<script>_dw(\"") + written + "\")</script>" : plain;
    return "<tr><td class=\"main\">" + label + "</td><td class=\"mainb\"" + (wide ? " width=\"100%\"" : "") +
           ">" + value + "</td></tr>\n";
  };
  std::string page = "<html><head>\n";
  if (!fields.charset.empty())
    page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + fields.charset + "\">\n";
  page += "<title>Network</title><script>function _dw(t){document.write(t);}</script></head><body>\n";
  // A padding of 3 adds "<p>xxx</p>"; large values push the table far into the body.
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
                                     std::string content_type)
    : StatusPageAdapter(address, PeerResponse{200, std::move(page), std::move(content_type), {}}, port) {}

StatusPageAdapter::StatusPageAdapter(const std::string& address, PeerResponse answer, int port)
    : peer_(address, port) {
  peer_.route("GET", "/net.shtml", [answer = std::move(answer)](const PeerRequest&) { return answer; });
}

// A negative port selects the default, 443 with tls and 80 without. The choice doesn't depend on
// which argument is built first, because an optional that has been moved from still reports that
// it holds a value. The handlers capture this, so the adapter must stay where it was built.
RestAdapter::RestAdapter(const std::string& address, RestAdapterConfig config, std::optional<TlsFiles> tls,
                         int port)
    : config_(std::move(config)),
      session_(NewSession()),
      peer_(address, port >= 0 ? port : (tls ? 443 : 80), std::move(tls)) {
  const auto json = [](int status, std::string body) {
    PeerResponse response;
    response.status = status;
    response.body = std::move(body);
    response.content_type = "application/json";
    return response;
  };
  // The helper returns a header name and its value; only the value is kept, to compare with what
  // the client sends.
  const std::string authorization =
      httplib::make_basic_authentication_header(config_.user, config_.password).second;
  // The documents and the login ask for HTTP authentication first when it is turned on.
  const auto authenticated = [this, json, authorization](PeerHandler handler) {
    return [this, json, authorization, handler](const PeerRequest& request) {
      if (config_.basic_authentication && request.header("authorization") != authorization) {
        PeerResponse challenge = json(401, R"({"error":"authenticate"})");
        challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"adapter\"");
        return challenge;
      }
      return handler(request);
    };
  };
  peer_.route("POST", "/api/login", authenticated([this, json](const PeerRequest& request) {
                Json::Value login;
                Json::CharReaderBuilder builder;
                const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
                std::string errors;
                // The order of the tests matters: members are looked up only once the body is
                // known to be an object, as JsonCpp rejects lookup by name on other kinds such as
                // arrays.
                const bool parsed =
                    reader->parse(request.body.data(), request.body.data() + request.body.size(), &login,
                                  &errors) &&
                    login.isObject() && login["userName"].isString() && login["password"].isString();
                if (!parsed || login["userName"].asString() != config_.user ||
                    login["password"].asString() != config_.password)
                  return json(401, R"({"error":"unauthorized"})");
                ++logins_;
                PeerResponse response = json(200, R"({"result":"ok"})");
                // Every accepted login gets the same cookie, so a later login doesn't end an
                // earlier session.
                response.headers.emplace_back("Set-Cookie", "session=" + session_ + "; Path=/; HttpOnly");
                return response;
              }));
  // Takes a pointer into config_ and reads the text at each request; config_ is declared before
  // peer_ and so outlives the server.
  const auto document = [this, json](const std::string* body) {
    return [this, json, body](const PeerRequest& request) {
      // Searches within the header, so the session is also found among other cookies, as in "a=1;
      // session=...".
      if (request.header("cookie").find("session=" + session_) == std::string::npos) {
        ++refused_;
        return json(401, R"({"error":"login first"})");
      }
      return json(200, *body);
    };
  };
  peer_.route("GET", "/api/system/info", authenticated(document(&config_.info)));
  peer_.route("GET", "/api/system/network/config", authenticated(document(&config_.network)));
}

UpdateServer::UpdateServer(const std::string& address, std::map<std::string, std::string> latest_by_device,
                           int port)
    : latest_(std::move(latest_by_device)), peer_(address, port) {
  peer_.route("GET", "/cgi-bin/krx_update.cgi", [this](const PeerRequest& request) {
    PeerResponse response;
    // Held for the whole answer, so a request sees either the old page or the new one from
    // set_page, never a mix.
    std::lock_guard<std::mutex> lock(mutex_);
    // Once a page is set it wins over the table for every later request, whatever its parameters.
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
    // Only a version of three or more digits gets a point, placed before its last two: "411"
    // becomes "4.11" and "42611" becomes "426.11". Something like "41" or "4.11" is echoed
    // unchanged.
    const bool digits = yours.size() >= 3 && yours.find_first_not_of("0123456789") == std::string::npos;
    if (digits) yours.insert(yours.size() - 2, ".");
    response.body =
        "<html><body><table>\n<tr><td class=\"main\"><b>Your version:</b></td><td class=\"mainb\">" + yours +
        "</td></tr>\n<tr><td class=\"main\"><b>Latest version:</b></td><td class=\"mainb\">" +
        latest->second + "</td></tr>\n</table></body></html>\n";
    return response;
  });
}

std::string UpdateServer::host() const { return peer_.address() + ":" + std::to_string(peer_.port()); }

void UpdateServer::set_page(std::string page, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  page_ = PeerResponse{status, std::move(page), "text/html", {}};
}

SilentTcpPeer::SilentTcpPeer(const std::string& address, int port, std::string prefix)
    : prefix_(std::move(prefix)) {
  // A constructor that throws gets no destructor call, so the listener is closed here. The error
  // number comes in as an argument, taken before close could change errno.
  const auto fail = [&](int error, const char* what) {
    if (listener_ >= 0) ::close(listener_);
    throw std::system_error(error, std::generic_category(),
                            std::string("silent TCP peer: ") + what + " " + address + ":" + std::to_string(port));
  };
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) fail(EINVAL, "not an IPv4 address:");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail(errno, "no socket for");
  // Lets a new peer bind the port while connections of an earlier one still linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) fail(errno, "cannot bind");
  if (::listen(listener_, 64) != 0) fail(errno, "cannot listen on");
  // Made before the thread starts, because the thread watches the read end from its first poll.
  if (::pipe2(wake_, O_CLOEXEC) != 0) fail(errno, "no wake-up pipe for");
  thread_ = std::thread([this] {
    // Slot 0 is the wake-up pipe, slot 1 the listener, and clients follow from slot 2; the loops
    // below rely on this layout.
    std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (;;) {
      // A failed poll, for example one interrupted by a signal, is simply tried again.
      if (::poll(watched.data(), watched.size(), -1) < 0) continue;
      if (watched[0].revents) break;
      if (watched[1].revents & POLLIN) {
        // Takes one connection per round; others stay queued and the next poll reports the
        // listener again.
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          ++connections_;
          // MSG_NOSIGNAL turns a client that has already gone into a failed send instead of a
          // SIGPIPE that would end the process.
          if (!prefix_.empty()) (void)!::send(client, prefix_.data(), prefix_.size(), MSG_NOSIGNAL);
          // Added with no events reported yet, so the loop below passes over it until the next
          // poll.
          watched.push_back({client, POLLIN, 0});
        }
      }
      for (std::size_t i = 2; i < watched.size(); ++i) {
        if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char sink[4096];
        // Input is read and dropped. After an end or error the socket is left open and no longer
        // watched for input; it is closed only when the loop ends.
        if (::recv(watched[i].fd, sink, sizeof sink, 0) <= 0) watched[i].events = 0;  // closed: keep quiet
      }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
  });
}

SilentTcpPeer::~SilentTcpPeer() { stop(); }

void SilentTcpPeer::stop() {
  // The byte wakes the poll, and the join comes before any descriptor is closed, so the thread
  // never polls a number the system may have given to something else. A second call finds no
  // thread and only descriptors already set to -1.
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
