#pragma once
// The one HTTP(S) client of both programs, over libcurl: one connection per client that its
// requests share, explicit connect and stall time-outs, and a stop question asked while a
// transfer runs, so that a stop request ends the transfer at once. Redirects are followed
// only where asked for; credentials never go into URLs or messages.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/result.h"

struct HttpTimings {
  int connectTimeoutMs = 3000;  // per connection attempt
  int stallTimeoutMs = 10000;   // a transfer without any data for this long is given up
};

struct [[nodiscard]] HttpResponse {
  Result result;     // ok: a complete answer arrived (any status); else why none did
  long status = 0;   // of the last answer when redirects were followed
  std::string body;  // what arrived, also when the transfer failed part-way
  std::string contentType;
};

class HttpClient {
 public:
  // `stopRequested` (may be empty) is asked every few milliseconds while a transfer runs;
  // true ends the transfer as failed.
  HttpClient(const HttpTimings& timings, std::function<bool()> stopRequested);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Device traffic never goes through a proxy; other servers may use the system's one
  // (the proxy environment variables).
  void UseSystemProxy();
  // Adapters carry self-signed certificates: TLS then accepts any certificate.
  void AcceptAnyCertificate();
  // Cookies set by an answer go with this client's later requests; kept in memory only.
  void KeepCookies();
  // The HTTP credentials of the connection: sent only when the server asks for them (a
  // 401 answer challenging for Basic authentication), then with every later request of
  // this client. Never sent anywhere else, since such a client follows no redirects.
  void SetCredentials(const std::string& user, const std::string& password);
  // Follows a few redirects, to http and https addresses only; for clients without
  // credentials and cookies, whose requests carry nothing a new address may not see.
  void FollowRedirects();

  HttpResponse Get(const std::string& url, const std::vector<std::string>& headers = {});
  HttpResponse Post(const std::string& url, const std::string& body,
                    const std::vector<std::string>& headers = {});

 private:
  struct Handles;
  HttpResponse Perform(const std::string& url, const std::string* body,
                       const std::vector<std::string>& headers);

  HttpResponse PerformOnce(const std::string& url, const std::string* body,
                           const std::vector<std::string>& headers, bool& basicChallenge);

  HttpTimings timings_;
  std::function<bool()> stopRequested_;
  std::string user_;
  std::string password_;
  bool credentialsSent_ = false;
  std::unique_ptr<Handles> handles_;
};

// The text percent-encoded for a URL query value or path segment: only letters, digits
// and "-._~" stay as they are.
std::string UrlEncode(const std::string& text);
