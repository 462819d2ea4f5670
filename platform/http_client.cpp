/*
 * Runs HTTP requests over one libcurl easy handle that is driven through a multi handle, so the
 * calling thread keeps control between network events. Get and Post both go to Perform, which
 * makes one attempt and, after a Basic challenge, a second one with credentials. PerformOnce
 * drives the attempt while the callbacks fill a Transfer with the body, the time of the last data
 * and the challenge. Options set on the handle, cookies and credentials last from one request to
 * the next.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "support/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for network events lasts at most: the stop question is asked at least
// this often.
constexpr int kPollSliceMs = 50;

// Redirects followed at most by a client that follows them: enough for a move to https and
// a new host, few enough that a loop ends soon.
constexpr long kMaxRedirects = 5;

// libcurl's global set-up must come before any handle is made. However many clients are
// constructed, it runs once, and its counterpart runs at program exit.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atexit([] { curl_global_cleanup(); });
  });
}

// State of one attempt, shared by the three callbacks and the loop in PerformOnce. lastData starts
// at the beginning of the attempt, so time spent connecting counts towards the stall limit too.
struct Transfer {
  HttpResponse* response;
  Clock::time_point lastData;
  curl_off_t seenDown = 0;
  curl_off_t seenUp = 0;
  bool basicChallenge = false;  // an answer asked for Basic authentication
};

// libcurl takes a returned count other than the one it passed as a write error and ends the
// transfer, so the full size is returned.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->response->body.append(data, size * count);
  transfer->lastData = Clock::now();
  return size * count;
}

// Called once for each header line. For "WWW-Authenticate: Basic realm=x" the search starts at
// index 17, skips the blank and compares from index 18.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->lastData = Clock::now();
  const std::string line(data, size * count);
  const std::string challenge = "WWW-Authenticate:";
  if (starts_equal_nocase(line, challenge, challenge.size())) {
    const std::size_t scheme = line.find_first_not_of(' ', challenge.size());
    const std::string basic = "Basic";
    if (scheme != std::string::npos && starts_equal_nocase(line.substr(scheme), basic, basic.size()))
      transfer->basicChallenge = true;
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* transfer = static_cast<Transfer*>(user);
  // The callback also runs when nothing has moved, so only a changed counter renews lastData.
  // Counting uploads keeps a long Post from looking stalled while its body is still going out.
  if (down != transfer->seenDown || up != transfer->seenUp) {
    transfer->seenDown = down;
    transfer->seenUp = up;
    transfer->lastData = Clock::now();
  }
  return 0;
}

}  // namespace

// The easy handle is cleaned up before the multi handle. PerformOnce has detached it by then,
// whichever way the attempt ended.
struct HttpClient::Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  ~Handles() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

// Sets what holds for every request; what belongs to a single one is set in PerformOnce. If
// libcurl yields no handle, construction still succeeds and each request then fails with "no HTTP
// client".
HttpClient::HttpClient(const HttpTimings& timings, std::function<bool()> stopRequested)
    : timings_(timings), stopRequested_(std::move(stopRequested)), handles_(std::make_unique<Handles>()) {
  GlobalInit();
  handles_->easy = curl_easy_init();
  handles_->multi = curl_multi_init();
  if (CURL* easy = handles_->easy) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timings_.connectTimeoutMs));
    // libcurl calls the progress function only when this is switched off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  }
}

HttpClient::~HttpClient() = default;

void HttpClient::UseSystemProxy() {
  // Without the empty proxy setting libcurl takes the proxy from the environment.
  if (handles_->easy) curl_easy_setopt(handles_->easy, CURLOPT_PROXY, nullptr);
}

// The first option covers the issuer chain, the second the host name in the certificate. A
// self-signed certificate issued for another name passes only with both off.
void HttpClient::AcceptAnyCertificate() {
  if (!handles_->easy) return;
  curl_easy_setopt(handles_->easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(handles_->easy, CURLOPT_SSL_VERIFYHOST, 0L);
}

void HttpClient::KeepCookies() {
  // An empty file name turns the cookie engine on without reading or writing any file.
  if (handles_->easy) curl_easy_setopt(handles_->easy, CURLOPT_COOKIEFILE, "");
}

void HttpClient::FollowRedirects() {
  if (!handles_->easy) return;
  curl_easy_setopt(handles_->easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handles_->easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // CURLOPT_PROTOCOLS_STR limits the address first asked for; redirect targets have this limit of
  // their own.
  curl_easy_setopt(handles_->easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

HttpResponse HttpClient::Get(const std::string& url, const std::vector<std::string>& headers) {
  return Perform(url, nullptr, headers);
}

HttpResponse HttpClient::Post(const std::string& url, const std::string& body,
                              const std::vector<std::string>& headers) {
  return Perform(url, &body, headers);
}

// Only stores the pair; Perform gives it to libcurl after a challenge. An empty user means there
// are no credentials.
void HttpClient::SetCredentials(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
}

HttpResponse HttpClient::Perform(const std::string& url, const std::string* body,
                                 const std::vector<std::string>& headers) {
  bool challenged = false;
  HttpResponse response = PerformOnce(url, body, headers, challenged);
  // credentialsSent_ limits the repeat to one per client: if the server refuses the credentials,
  // the second 401 goes back to the caller. A repeated Post sends its whole body again.
  if (response.result.ok && response.status == 401 && challenged && !credentialsSent_ && !user_.empty()) {
    credentialsSent_ = true;
    curl_easy_setopt(handles_->easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(handles_->easy, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(handles_->easy, CURLOPT_PASSWORD, password_.c_str());
    response = PerformOnce(url, body, headers, challenged);
  }
  return response;
}

HttpResponse HttpClient::PerformOnce(const std::string& url, const std::string* body,
                                     const std::vector<std::string>& headers, bool& basicChallenge) {
  HttpResponse response;
  CURL* easy = handles_->easy;
  CURLM* multi = handles_->multi;
  if (!easy || !multi) {
    response.result = Result::Failure("no HTTP client");
    return response;
  }
  // The callbacks get pointers to this local object, so they are set anew for each attempt.
  Transfer transfer{&response, Clock::now()};
  curl_slist* header_list = nullptr;
  for (const std::string& header : headers) header_list = curl_slist_append(header_list, header.c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  if (body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    // libcurl does not copy the body. It must stay alive until the transfer ends, which holds
    // because this function waits for that. The explicit size lets it contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
  } else {
    // Puts the handle back to GET after an earlier Post.
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  curl_multi_add_handle(multi, easy);
  CURLcode code = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      response.result = Result::Failure("transfer error");
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        code = message->data.result;
        done = true;
      }
    }
    // Checked before the stop question and the stall limit, so an answer that is already complete
    // is not thrown away.
    if (done) break;
    if (stopRequested_ && stopRequested_()) {
      response.result = Result::Failure("stopped");
      break;
    }
    // With the default of 10000 ms, a slow download may last for minutes as long as no gap between
    // data exceeds ten seconds.
    if (Clock::now() - transfer.lastData > std::chrono::milliseconds(timings_.stallTimeoutMs)) {
      response.result = Result::Failure("no data for " + std::to_string(timings_.stallTimeoutMs) + " ms");
      break;
    }
    // Returns early when the connection has something to do; the slice only bounds the wait, so a
    // stop request is noticed after about 50 ms at most.
    curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr);
  }
  // Every way out of the loop comes through here. The handle must be detached before it can be
  // added again, and it must let go of the header list before the list is freed.
  curl_multi_remove_handle(multi, easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(header_list);

  basicChallenge = transfer.basicChallenge;
  if (done) {
    if (code == CURLE_OK) {
      response.result = Result::Success();
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
      // The string belongs to the handle, so it is copied. It is null when the server named no
      // type, and contentType then stays empty.
      const char* type = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = type;
    } else {
      response.result = Result::Failure(curl_easy_strerror(code));
    }
  }
  return response;
}

// Works on bytes, so a UTF-8 character becomes several groups: "é" gives %C3%A9. The reserve
// covers the worst case of three characters per byte.
std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}
