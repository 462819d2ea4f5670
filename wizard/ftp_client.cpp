#include "wizard/ftp_client.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

namespace {

CURL* handle(void* curl) { return static_cast<CURL*>(curl); }

constexpr int kPollMs = 10;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_line_break(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

Result refused(const std::string& what) {
  return Result::Failure(what + " holds a line break and is not sent");
}

Result not_connected(const std::string& what) { return Result::Failure(what, "not connected"); }

// A host text that cannot change the meaning of the URL it goes into.
bool plain_host(const std::string& host) {
  if (host.empty()) return false;
  for (const unsigned char c : host)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '_') return false;
  return true;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

FtpTimeouts& ftp_timeouts() {
  static FtpTimeouts timeouts;
  return timeouts;
}

// What one libcurl request carries besides the common options.
struct FtpConnection::Request {
  std::string what;  // the command, for the Result of a failure
  std::string url;
  std::vector<std::string> quote;  // command lines sent after the login, before any transfer
  const char* list = nullptr;      // a listing command
  bool nobody = false;             // log in (and quote) only
  bool download = false;           // a file's bytes, until the server ends the transfer
  bool text = false;
  const Sink* sink = nullptr;
  std::FILE* upload = nullptr;
  curl_off_t uploadSize = 0;
  // Filled while it runs.
  std::string replies;  // every reply line of the server
  bool dataStarted = false;
};

namespace {

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* request = static_cast<std::string*>(user);
  request->append(data, size * count);
  return size * count;
}

struct WriteTarget {
  const FtpConnection::Sink* sink;
  bool* started;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* target = static_cast<WriteTarget*>(user);
  *target->started = true;
  if (target->sink && *target->sink && !(*target->sink)(data, size * count)) return 0;
  return size * count;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(user));
}

// The last complete reply ("ddd text") among the server's reply lines; empty without one.
std::string last_reply(const std::string& replies) {
  std::string reply;
  std::istringstream in(replies);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[1])) &&
        std::isdigit(static_cast<unsigned char>(line[2])) && (line.size() == 3 || line[3] == ' '))
      reply = line;
  }
  return reply;
}

// A reply that says the server does not know the command at all.
bool unknown_command(int code) { return code == 500 || code == 502 || code == 504; }

std::string escape_component(CURL* curl, const std::string& component) {
  char* escaped = curl_easy_escape(curl, component.c_str(), static_cast<int>(component.size()));
  std::string result = escaped ? escaped : "";
  curl_free(escaped);
  return result;
}

}  // namespace

FtpConnection::FtpConnection() { global_init(); }

FtpConnection::~FtpConnection() { Close(); }

void FtpConnection::Close() {
  // The connection lives in the multi handle's pool; its clean-up logs out.
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  if (curl_) curl_easy_cleanup(handle(curl_));
  multi_ = nullptr;
  curl_ = nullptr;
  cwd_.assign(1, '/');  // not = "/": GCC 12 warns falsely of overlap (-Wrestrict) there
  known_ = {"/"};
  mlsd_ = Mlsd::Unknown;
}

std::string FtpConnection::Resolve(const std::string& path) const {
  std::vector<std::string> parts;
  const std::string full = (!path.empty() && path[0] == '/') ? path : cwd_ + "/" + path;
  std::istringstream in(full);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (const auto& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

std::string FtpConnection::BaseUrl() const {
  const bool literal6 = endpoint_.host.find(':') != std::string::npos;
  return "ftp://" + (literal6 ? "[" + endpoint_.host + "]" : endpoint_.host) + ":" +
         std::to_string(endpoint_.port) + "/";
}

std::string FtpConnection::UrlFor(const std::string& absolutePath, bool folder) const {
  // "%2F" makes the path absolute, whatever the login folder is.
  std::string url = BaseUrl() + "%2F";
  std::istringstream in(absolutePath);
  bool first = true;
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty()) continue;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) at a literal + a temporary string.
    if (!first) url += '/';
    url += escape_component(handle(curl_), part);
    first = false;
  }
  if (folder) url += "/";
  return url;
}

FtpTransfer FtpConnection::Perform(Request& request) {
  std::unique_ptr<curl_slist, SlistDeleter> quote;
  for (const std::string& line : request.quote) {
    // The leading '*' keeps a refusal from ending the connection; the last reply decides.
    curl_slist* head = curl_slist_append(quote.get(), ("*" + line).c_str());
    if (!head) return {Result::Failure(request.what, "the FTP library ran out of memory"), false};
    if (!quote) quote.reset(head);
  }
  CURL* curl = handle(curl_);
  const FtpTimeouts& limits = ftp_timeouts();
  curl_easy_reset(curl);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(curl, CURLOPT_USERNAME, endpoint_.user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, endpoint_.password.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // device traffic never goes through a proxy
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.responseSec);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSec);
  curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  // Active mode offers the address of the control connection, never every interface.
  if (!endpoint_.passive) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &request.replies);
  WriteTarget target{request.sink, &request.dataStarted};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);

  if (quote) curl_easy_setopt(curl, CURLOPT_QUOTE, quote.get());
  if (request.nobody || quote) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (request.list) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.list);
  // The server's reply after the data tells whether a file came whole. Counting against the
  // size it asked for first, libcurl would drop the connection at a short transfer without
  // reading that reply, and the transfer's last reply would be the one that opened it.
  if (request.download) curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  if (request.text) curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 1L);
  if (request.upload) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl, CURLOPT_READDATA, request.upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, request.uploadSize);
  }

  const auto code = static_cast<CURLcode>(Run());
  Result replied{true, {}, {}, last_reply(request.replies)};
  // A reply 125 or 150 opened the transfer on the server, even when no byte followed.
  const bool dataStarted = request.dataStarted || request.replies.find("\n125 ") != std::string::npos ||
                           request.replies.find("\n150 ") != std::string::npos;
  if (code != CURLE_OK) {
    // A preliminary reply (1xx) only opened what then failed; it explains nothing.
    const int replyCode = replied.ReplyCode();
    const bool preliminary = replyCode >= 100 && replyCode < 200;
    std::string text = replied.reply;
    if (text.empty() || preliminary || code == CURLE_OPERATION_TIMEDOUT || code == CURLE_COULDNT_CONNECT)
      text = error[0] ? error : curl_easy_strerror(code);
    return {Result::Failure(request.what, text, replied.reply), dataStarted};
  }
  const int replyCode = replied.ReplyCode();
  if (!request.quote.empty() && (replyCode <= 0 || replyCode >= 400))
    return {Result::Failure(request.what, replied.reply, replied.reply), dataStarted};
  return {replied, dataStarted};
}

int FtpConnection::Run() {
  // Driven through the multi interface with a short poll: the data connection of a transfer
  // is not always among the sockets libcurl waits on, and a plain perform then sleeps until
  // its one-second timer before it sees the connection stand.
  auto* multi = static_cast<CURLM*>(multi_);
  CURL* curl = handle(curl_);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running) curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
  }
  CURLcode code = CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left))
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) code = message->data.result;
  curl_multi_remove_handle(multi, curl);
  return code;
}

Result FtpConnection::Open(const FtpEndpoint& endpoint) {
  Close();
  const std::string what = "login to " + endpoint.host;
  if (!plain_host(endpoint.host))
    return Result::Failure(what, "the host name '" + endpoint.host + "' is not valid");
  if (has_line_break(endpoint.user) || has_line_break(endpoint.password)) return refused("the login");
  endpoint_ = endpoint;
  curl_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (!curl_ || !multi_) {
    Close();
    return Result::Failure(what, "the FTP library could not start");
  }
  Request request;
  request.what = what;
  request.url = BaseUrl();
  request.nobody = true;
  Result result = Perform(request).result;
  if (!result.ok) Close();
  return result;
}

Result FtpConnection::Command(const std::string& command) {
  if (has_line_break(command)) return refused("the command");
  if (!curl_) return not_connected(command);
  Request request;
  request.what = command;
  request.url = BaseUrl();
  request.quote = {command};
  return Perform(request).result;
}

Result FtpConnection::ChangeDir(const std::string& path) {
  if (has_line_break(path)) return refused("the folder name");
  const std::string target = Resolve(path);
  // A folder seen on this connection is taken as it is: the tree operations change folders
  // for every file, and only this connection changes the device's tree meanwhile.
  if (known_.count(target)) {
    cwd_ = target;
    return Result::Success();
  }
  Result result = Command("CWD " + target);
  if (result.ok) {
    cwd_ = target;
    Known(target);
  }
  return result;
}

Result FtpConnection::MakeDir(const std::string& path) {
  if (has_line_break(path)) return refused("the folder name");
  const std::string target = Resolve(path);
  Result result = Command("MKD " + target);
  if (result.ok) Known(target);
  return result;
}

Result FtpConnection::RemoveDir(const std::string& path) {
  if (has_line_break(path)) return refused("the folder name");
  const std::string target = Resolve(path);
  Result result = Command("RMD " + target);
  if (result.ok) {
    for (auto it = known_.begin(); it != known_.end();) {
      const bool below = *it == target || it->rfind(target + "/", 0) == 0;
      it = below ? known_.erase(it) : std::next(it);
    }
  }
  return result;
}

void FtpConnection::Known(const std::string& folder) {
  // A folder's parents exist as well.
  for (std::string path = folder; !path.empty(); path = path.substr(0, path.rfind('/'))) known_.insert(path);
  known_.insert("/");
}

Result FtpConnection::Delete(const std::string& path) {
  if (has_line_break(path)) return refused("the file name");
  return Command("DELE " + Resolve(path));
}

Result FtpConnection::Rename(const std::string& from, const std::string& to) {
  if (has_line_break(from) || has_line_break(to)) return refused("the file name");
  const std::string what = "RNFR " + Resolve(from) + ", RNTO " + Resolve(to);
  if (!curl_) return not_connected(what);
  Request request;
  request.what = what;
  request.url = BaseUrl();
  request.quote = {"RNFR " + Resolve(from), "RNTO " + Resolve(to)};
  return Perform(request).result;
}

Result FtpConnection::ListWith(const char* command, const std::string& path, std::string* listing) {
  Request request;
  request.what = std::string(command) + " " + path;
  request.url = UrlFor(path, true);
  request.list = command;
  const Sink collect = [listing](const char* data, std::size_t size) {
    listing->append(data, size);
    return true;
  };
  request.sink = &collect;
  return Perform(request).result;
}

Result FtpConnection::List(const std::string& path, std::vector<FtpEntry>* entries) {
  if (has_line_break(path)) return refused("the folder name");
  const std::string target = Resolve(path);
  if (!curl_) return not_connected("LIST " + target);
  std::string listing;
  if (mlsd_ != Mlsd::Refused) {
    Result result = ListWith("MLSD", target, &listing);
    if (result.ok) {
      mlsd_ = Mlsd::Offered;
      if (entries) *entries = parse_mlsd(listing);
      return result;
    }
    if (mlsd_ == Mlsd::Offered || !unknown_command(result.ReplyCode())) return result;
    mlsd_ = Mlsd::Refused;
    listing.clear();
  }
  Result result = ListWith("LIST", target, &listing);
  if (result.ok && entries) *entries = parse_list(listing);
  return result;
}

FtpTransfer FtpConnection::Retrieve(const std::string& path, bool text, const Sink& sink) {
  if (has_line_break(path)) return {refused("the file name"), false};
  const std::string target = Resolve(path);
  if (!curl_) return {not_connected("RETR " + target), false};
  Request request;
  request.what = "RETR " + target;
  request.url = UrlFor(target, false);
  request.download = true;
  request.text = text;
  request.sink = &sink;
  return Perform(request);
}

Result FtpConnection::Store(const std::string& path, const std::string& localFile) {
  if (has_line_break(path)) return refused("the file name");
  const std::string target = Resolve(path);
  if (!curl_) return not_connected("STOR " + target);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(localFile.c_str(), "rb"), std::fclose);
  if (!file) return Result::Failure("STOR " + target, "cannot read '" + localFile + "'");
  std::fseek(file.get(), 0, SEEK_END);
  const long size = std::ftell(file.get());
  std::fseek(file.get(), 0, SEEK_SET);
  Request request;
  request.what = "STOR " + target;
  request.url = UrlFor(target, false);
  request.upload = file.get();
  request.uploadSize = size < 0 ? -1 : size;
  return Perform(request).result;
}

namespace {

// A size written in decimal digits; none for any other text.
std::optional<std::uint64_t> size_of(const std::string& digits) {
  std::uint64_t size = 0;
  const char* end = digits.data() + digits.size();
  const auto [at, error] = std::from_chars(digits.data(), end, size);
  if (digits.empty() || error != std::errc() || at != end) return std::nullopt;
  return size;
}

}  // namespace

std::vector<FtpEntry> parse_mlsd(const std::string& listing) {
  std::vector<FtpEntry> entries;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string facts = ";";
    facts.append(line, 0, space);  // not ";" + substr: GCC 12 warns falsely (-Wrestrict) there
    for (auto& c : facts) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string name = line.substr(space + 1);
    if (name.empty() || name == "." || name == "..") continue;
    if (facts.find(";type=dir;") != std::string::npos) {
      entries.push_back({name, true, std::nullopt});
    } else if (facts.find(";type=file;") != std::string::npos) {
      const auto at = facts.find(";size=");
      const auto value = at == std::string::npos ? std::string() : facts.substr(at + 6);
      entries.push_back({name, false, size_of(value.substr(0, value.find(';')))});
    }
  }
  return entries;
}

namespace {

// Field n (from 1) of line, whose fields are separated by runs of blanks; empty when it has fewer.
std::string nth_field(const std::string& line, int n) {
  std::istringstream in(line);
  std::string field;
  for (int i = 0; i < n; ++i)
    if (!(in >> field)) return {};
  return field;
}

// The rest of line after n fields separated by runs of blanks; empty when it has fewer.
std::string after_fields(const std::string& line, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) return {};
    at = line.find(' ', at);
    if (at == std::string::npos) return {};
  }
  at = line.find_first_not_of(' ', at);
  return at == std::string::npos ? std::string() : line.substr(at);
}

}  // namespace

std::vector<FtpEntry> parse_list(const std::string& listing) {
  std::vector<FtpEntry> entries;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string name;
    bool folder = false;
    std::string size;
    if (std::isdigit(static_cast<unsigned char>(line[0]))) {
      // DOS form: date, time, "<DIR>" or the size, name.
      size = nth_field(line, 3);
      folder = size == "<DIR>";
      name = after_fields(line, 3);
    } else if (line[0] == 'd' || line[0] == '-') {
      // Unix form: mode, links, owner, group, size, month, day, year or time, name.
      folder = line[0] == 'd';
      size = nth_field(line, 5);
      name = after_fields(line, 8);
    } else {
      continue;  // totals, links and devices
    }
    if (name.empty() || name == "." || name == "..") continue;
    entries.push_back({name, folder, folder ? std::nullopt : size_of(size)});
  }
  return entries;
}
