#include "tests/testkit/framed_display.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace tessera::testkit {

namespace {

constexpr const char* kServer = "/usr/bin/Xvfb";
constexpr const char* kManager = "/usr/bin/openbox";
constexpr const char* kReady = "window manager ready";

// Ends a child with SIGTERM and waits for it.
void end(std::unique_ptr<ChildProcess>& child) {
  if (!child) return;
  child->send_signal(SIGTERM);
  (void)child->wait_exit(Millis{10000});  // the destructor kills what is left
  child.reset();
}

}  // namespace

bool FramedDisplay::Installed() { return access(kServer, X_OK) == 0 && access(kManager, X_OK) == 0; }

FramedDisplay::FramedDisplay(int width, int height) {
  // The server picks a free display number itself and writes it to standard output; "-nolisten
  // tcp" keeps it off every network, so it also runs in a namespace without one.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  server_ = std::make_unique<ChildProcess>(
      kServer, std::vector<std::string>{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
  if (!server_->wait_for_output("\n", Millis{30000}))
    throw std::runtime_error("Xvfb did not start: " + server_->errors());
  name_ = ":" + server_->output().substr(0, server_->output().find('\n'));

  // openbox runs its start-up command once it manages the screen.
  ChildOptions options;
  options.env = {"DISPLAY=" + name_, "HOME=" + home_.path(), "XDG_CONFIG_HOME=" + home_.file("config"),
                 "XDG_CACHE_HOME=" + home_.file("cache")};
  manager_ = std::make_unique<ChildProcess>(
      kManager, std::vector<std::string>{"--sm-disable", "--startup", std::string("echo ") + kReady},
      options);
  if (!manager_->wait_for_output(kReady, Millis{30000})) {
    const std::string errors = manager_->errors();
    end(manager_);
    end(server_);
    throw std::runtime_error("openbox did not start on " + name_ + ": " + errors);
  }
}

void FramedDisplay::UseInThisProcess() const {
  setenv("DISPLAY", name_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

FramedDisplay::~FramedDisplay() {
  end(manager_);
  end(server_);
}

}  // namespace tessera::testkit
