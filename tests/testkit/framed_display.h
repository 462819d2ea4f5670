#pragma once
// An X display of a test's own whose window manager draws frames, for the tests that must see
// a window with its frame as a user does (the offscreen platform has no window manager): Xvfb
// on a display number no one uses, reachable through its local socket only, and openbox in it.
// Both come from Debian's xvfb and openbox packages (scripts/setup.sh).
#include <memory>
#include <string>

#include "tests/testkit/child_process.h"
#include "tests/testkit/temp_dir.h"

namespace tessera::testkit {

class FramedDisplay {
 public:
  // Whether Xvfb and openbox are installed; a test without them skips and says so.
  static bool Installed();

  // Starts the display with one screen of width x height pixels and the window manager in it,
  // and waits until the window manager runs; throws std::runtime_error when either does not
  // start. The user's own displays are never touched.
  FramedDisplay(int width, int height);
  ~FramedDisplay();  // ends the window manager, then the display
  FramedDisplay(const FramedDisplay&) = delete;
  FramedDisplay& operator=(const FramedDisplay&) = delete;

  // The display's name for DISPLAY, e.g. ":3".
  const std::string& name() const { return name_; }
  // Makes the windows this process opens from now on go to the display (DISPLAY); with no
  // session bus of the user's (D-Bus), so that nothing reaches the user's desktop session.
  void UseInThisProcess() const;

 private:
  TempDir home_;  // the window manager's home: its cache and settings stay out of the user's
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> manager_;
  std::string name_;
};

}  // namespace tessera::testkit
