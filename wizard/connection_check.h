#pragma once
// The connection page's work with the device, done off the window thread: the address field
// resolved, the default-address route, the four probes and the port check with the lines the
// page shows as they happen, and Next's FTP login test.
#include <cstdint>
#include <functional>
#include <string>

#include "support/result.h"
#include "support/thread.h"
#include "wizard/connection_rules.h"

// The route to the adapters' default address, added before the first check of 10.10.10.10
// and then never again in the run. A route that cannot be added is no error here (the probes
// then usually fail), and nothing tells the user of it.
class DefaultRoute {
 public:
  void AddFor(const DeviceAddress& address);
  bool Added() const { return added_; }

 private:
  bool added_ = false;
};

// ResolveAddress: the address field as a dotted address, else as a host name looked up. An
// empty field, a dotted address with a number above 255 or a name that does not resolve fail
// with message 106. On success the address is stored and the default route added when due.
Result ResolveAddress(const std::string& typed, DeviceAddress* address, DefaultRoute& route);

// The page's output box as a check fills it (called on the thread that runs the check).
class CheckOutput {
 public:
  virtual ~CheckOutput() = default;
  virtual void ClearOutput() = 0;
  virtual void AppendOutput(const std::string& text) = 0;
};
// False once the check is to end early (its thread is being stopped).
using KeepGoing = std::function<bool()>;

struct CheckRequest {
  std::string address;  // the address field's text
  std::uint16_t port = kDefaultUdpPort;
  bool withProbes = true;
  // The last, longer probe with firmhand.ini's UDPWait; expert and multi-flash runs skip it.
  bool portCheck = true;
  std::string exeDir;
};

struct CheckOutcome {
  bool resolved = false;  // the address field was resolved into address
  DeviceAddress address;
  Result result = Result::Failure("not checked");  // failures carry message 106
};

// CheckDevice: ResolveAddress, then (with probes) four probes, of which the last decides,
// then the port check when asked for. The output is emptied before the first probe and gets a
// line per probe and the port check's line.
CheckOutcome CheckDevice(const CheckRequest& request, DefaultRoute& route, CheckOutput& output,
                         const KeepGoing& keepGoing);

// The login test of Next, in the FTP mode of theApp.bFtpActive. A refused login fails with
// "FTP-Error: " and the reason, which also goes to flash.log.
Result TestFtpLogin(const std::string& host, const std::string& user, const std::string& password, int port);

// Next on the connection page.
enum class NextPage {
  Stay,        // the check failed: message 106, the page stays
  Info,        // on to the information page
  ConfigPage,  // repair: straight to the configuration page once the address resolves, no probe and no FTP
               // test
};

struct NextRequest {
  CheckRequest check;
  bool repair = false;
  bool checkPassed = false;      // a check since the page's activation passed: no second one ...
  DeviceAddress checkedAddress;  // ... and the FTP test goes to the address it found
  std::string ftpUser;
  std::string ftpPassword;
  int ftpPort = kDefaultFtpPort;
};

struct NextOutcome {
  NextPage page = NextPage::Stay;
  CheckOutcome check;
  bool checkPassed = false;
  bool ftpAvail = false;
  std::string message;  // the message box to show before the page changes (or stays); empty: none
};

NextOutcome RunNextStep(const NextRequest& request, DefaultRoute& route, CheckOutput& output,
                        const KeepGoing& keepGoing);

// What a connection thread tells its page; every call comes from the thread and returns once
// the page has handled it.
class ConnectionPageSink : public CheckOutput {
 public:
  // The last call of a run that was not stopped.
  virtual void CheckFinished(const NextOutcome& outcome) = 0;
};

// Runs the check button's CheckDevice or Next's step off the window thread. One run at a
// time: the page starts none while one runs.
class CConnectionThread : public vwin::CVThreadEx {
 public:
  CConnectionThread(ConnectionPageSink& page, DefaultRoute& route);
  ~CConnectionThread() override;

  // The check button: CheckDevice with probes; the outcome's page stays Stay.
  void SetCheck(const CheckRequest& request);
  // Next.
  void SetNext(const NextRequest& request);

 protected:
  int Run() override;

 private:
  ConnectionPageSink& page_;
  DefaultRoute& route_;
  bool next_ = false;
  NextRequest request_;
};
