/*
 * Runs the FTP server script as a Python child process and learns what it did from the text it
 * prints. The constructor takes the port from the first line; later queries go through
 * synced_output(), which signals the server, waits for its answer and returns the lines so far,
 * and then pick out the lines they need.
 */
#include "tests/testkit/ftp_peer.h"

#include <signal.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tessera::testkit {

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // the interpreter that carries pyftpdlib

std::vector<std::string> output_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string make_ftp_password() {
  std::random_device source;
  std::ostringstream text;
  // Each call gives an unsigned int written in hex without leading zeros, so the text has at most
  // 32 digits and may be shorter.
  for (int i = 0; i < 4; ++i) text << std::hex << source();
  return text.str();
}

FtpPeer::FtpPeer(FtpPeerOptions options)
    : options_(std::move(options)),
      password_(options_.password.empty() ? make_ftp_password() : options_.password) {
  std::vector<std::string> args{TESSERA_FTP_PEER_SCRIPT,
                                "--address",
                                options_.address,
                                "--port",
                                std::to_string(options_.port),
                                "--root",
                                options_.root,
                                "--user",
                                options_.user,
                                "--log"};
  for (const auto& fault : options_.faults) {
    args.push_back("--fault");
    args.push_back(fault);
  }
  ChildOptions child;
  // Passed through the environment, since the arguments of a process show in process listings.
  child.env.push_back("TESSERA_FTP_PASSWORD=" + password_);
  server_ = std::make_unique<ChildProcess>(kPython, args, child);
  // A newline means the first line is complete, so at(0) below finds it and the number in it is
  // not cut short.
  if (!server_->wait_for_output("\n", Millis{30000})) {
    throw std::runtime_error("the FTP test server did not start: " + server_->errors());
  }
  const std::string first = output_lines(server_->output()).at(0);
  // The line "port 40123" gives 40123. With options_.port at 0 this line is the only source of the
  // real port.
  if (first.rfind("port ", 0) != 0) throw std::runtime_error("the FTP test server said: " + first);
  port_ = std::stoi(first.substr(5));
}

FtpPeer::~FtpPeer() = default;

std::vector<std::string> FtpPeer::synced_output() {
  // The server answers the signal after all it printed before, so once its answer has been
  // read, so has everything the finished exchanges made it print.
  const std::string marker = "sync " + std::to_string(++syncs_) + "\n";
  // The count makes each marker new: "sync 1" left in the output from an earlier call cannot
  // satisfy the wait for "sync 2".
  server_->send_signal(SIGUSR1);
  if (!server_->wait_for_output(marker, Millis{30000}))
    throw std::runtime_error("the FTP test server did not answer");
  return output_lines(server_->output());
}

std::vector<std::string> FtpPeer::commands() {
  std::vector<std::string> result;
  for (const auto& line : synced_output()) {
    if (line.rfind("cmd ", 0) != 0) continue;
    std::string command = line.substr(4);
    // A command without an argument is printed with a space after it, so "cmd PWD " becomes "PWD".
    // At most one space goes.
    if (!command.empty() && command.back() == ' ') command.pop_back();
    result.push_back(command);
  }
  return result;
}

int FtpPeer::connections() {
  const auto lines = synced_output();
  // Compares whole lines, so a command that merely contains the word is not counted.
  return static_cast<int>(std::count(lines.begin(), lines.end(), "connect"));
}

}  // namespace tessera::testkit
