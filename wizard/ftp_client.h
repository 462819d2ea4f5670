#pragma once
// Firmhand's FTP client: one control connection to a device, opened once and kept for every
// command and transfer of an operation (libcurl keeps it alive between requests).
//
// Remote paths use '/' and are absolute ("/flash/version.txt") or relative to the client's
// current folder. The client keeps that folder itself and sends absolute paths only, so no
// command depends on where an earlier one left the server. A path or command holding CR, LF
// or NUL is refused before anything is sent: it would smuggle in a command of its own.
// User and password go to libcurl as options; they never appear in a URL or a message.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/result.h"

struct FtpEndpoint {
  std::string host;
  std::string user;
  std::string password;
  int port = 21;
  bool passive = true;
};

// The limits of every exchange. The defaults are the product's; tests shorten them.
struct FtpTimeouts {
  long connectMs = 15000;      // connection and login
  long responseSec = 30;       // the longest wait for one reply of the server
  long stallSec = 30;          // a transfer that moves no byte for this long is abandoned
  long listRetryGapMs = 2000;  // between the tries of the listing that ends an FTP mirror
};
FtpTimeouts& ftp_timeouts();

// Every operation's Result names the command that failed, shows the server's reply or the
// link error, and keeps the server's last reply line (whose code is the reply code).

// A download's Result, and whether its data began to flow (the server opened the file).
struct [[nodiscard]] FtpTransfer {
  Result result;
  bool dataStarted = false;
};

struct FtpEntry {
  std::string name;
  bool folder = false;
  std::optional<std::uint64_t> size;  // a file's size, where the listing tells it
};

class FtpConnection {
 public:
  FtpConnection();
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  // Connects and logs in; the current folder becomes "/".
  Result Open(const FtpEndpoint& endpoint);
  bool IsOpen() const { return curl_ != nullptr; }
  // Logs out and closes; also done by the destructor.
  void Close();

  const std::string& CurrentDir() const { return cwd_; }
  // The absolute form of path; "." and ".." are resolved, the root has no parent.
  std::string Resolve(const std::string& path) const;

  Result ChangeDir(const std::string& path);
  Result MakeDir(const std::string& path);
  Result RemoveDir(const std::string& path);
  Result Delete(const std::string& path);
  // Renames a file, replacing one that has the new name where the server allows it.
  Result Rename(const std::string& from, const std::string& to);
  // One command line without a data connection, sent as it is.
  Result Command(const std::string& command);

  // The entries of a folder ("." and ".." left out): from MLSD where the server offers it,
  // else from LIST in the Unix or the DOS form.
  Result List(const std::string& path, std::vector<FtpEntry>* entries);

  // Receives the file's bytes in order; a sink that returns false aborts the transfer.
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  FtpTransfer Retrieve(const std::string& path, bool text, const Sink& sink);
  Result Store(const std::string& path, const std::string& localFile);

 private:
  struct Request;
  FtpTransfer Perform(Request& request);
  int Run();
  Result ListWith(const char* command, const std::string& path, std::string* listing);
  std::string BaseUrl() const;
  std::string UrlFor(const std::string& absolutePath, bool folder) const;

  void* curl_ = nullptr;
  void* multi_ = nullptr;
  FtpEndpoint endpoint_;
  void Known(const std::string& folder);

  std::string cwd_ = "/";
  std::set<std::string> known_{"/"};  // folders that exist on the device
  enum class Mlsd { Unknown, Offered, Refused } mlsd_ = Mlsd::Unknown;
};

// The entries of one MLSD or LIST answer.
std::vector<FtpEntry> parse_mlsd(const std::string& listing);
std::vector<FtpEntry> parse_list(const std::string& listing);
