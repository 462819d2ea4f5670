#pragma once
// Peers of Firmhand's network ports (wizard/lib/kavlink_net.h), on 127.0.0.1: the far end of a
// calling port (a data port and a control port that answers the control protocol by a script),
// and a TLS server that echoes what it receives. Each serves on a thread of its own from
// construction until destruction, and its constructor throws std::runtime_error with the reason
// when it cannot serve.
#include <atomic>
#include <map>
#include <mutex>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

class ControlPeer {
 public:
  // Listens on data_port and, unless 0, control_port; throws std::runtime_error when it cannot.
  ControlPeer(int data_port, int control_port);
  ~ControlPeer();
  ControlPeer(const ControlPeer&) = delete;
  ControlPeer& operator=(const ControlPeer&) = delete;

  // The next request with this command gets answer instead of the default ([command 'O' 'K'],
  // for 19 [19 3 0 0 0]); answers queue up per command. An empty answer stays silent.
  void Script(unsigned char command, const std::string& answer);
  // Every request so far, whole ([command, length, payload]).
  std::vector<std::string> Requests() const;
  std::string DataReceived() const;
  int DataAccepts() const;
  // Connections (data and control) the peer holds open.
  int OpenConnections() const;
  // Sends on the data connection; false without one.
  bool SendData(const std::string& bytes);
  // Closes the data connection; the next caller is accepted.
  void DropData();

 private:
  void Loop();
  void Serve(int& fd, std::string& buffer, bool control);

  mutable std::mutex mutex_;
  int data_listen_ = -1;
  int control_listen_ = -1;
  int data_fd_ = -1;     // guarded by mutex_
  int control_fd_ = -1;  // guarded by mutex_
  std::string control_buffer_;
  std::string data_received_;  // guarded by mutex_
  int data_accepts_ = 0;       // guarded by mutex_
  std::vector<std::string> requests_;                       // guarded by mutex_
  std::map<unsigned char, std::deque<std::string>> script_;  // guarded by mutex_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class TlsEchoPeer {
 public:
  // Serves TLS on port with the certificate and key (PEM files); throws when it cannot.
  TlsEchoPeer(int port, const std::string& certificate, const std::string& key);
  ~TlsEchoPeer();
  TlsEchoPeer(const TlsEchoPeer&) = delete;
  TlsEchoPeer& operator=(const TlsEchoPeer&) = delete;
  int Handshakes() const { return handshakes_.load(); }

 private:
  void Loop();
  int listen_fd_ = -1;
  void* context_ = nullptr;  // SSL_CTX
  std::atomic<int> handshakes_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testbed
