/*
 * Finds out, on a thread of its own, whether the device at the typed address answers, and carries
 * out the step behind Next. CConnectionThread::Run hands its stored request to CheckDevice or
 * RunNextStep, and the address is resolved first unless an earlier check already supplied it.
 * Output lines reach the page as they arise, while a failure's text ends up as the outcome's
 * message. Stopping is cooperative: the loops poll KeepGoing, and a stopped run delivers no final
 * outcome. The request has to be set before the thread starts, as nothing locks it.
 */
#include "wizard/connection_check.h"

#include <chrono>
#include <thread>

#include "support/paths.h"
#include "wizard/firmhand_app.h"
#include "wizard/firmhand_strings.h"
#include "wizard/ftp_ops.h"
#include "wizard/net_ops.h"
#include "wizard/udp_requests.h"

namespace {

constexpr int kProbeCount = 4;
constexpr int kProbeWaitMs = 1000;
constexpr std::chrono::milliseconds kPauseAfterReply{500};
constexpr std::chrono::milliseconds kPauseStep{10};

Result CheckFailed(const std::string& what) {
  return Result::Failure(what, firmhand::LoadString(firmhand::IDS_CHECK_FAILED));
}

// The pause after an answer, ended early when the check is to stop.
void PauseAfterReply(const KeepGoing& keepGoing) {
  // Sleeping in 10 ms steps lets a stop cut the 500 ms pause short after about one step instead of
  // holding the thread for all of it.
  for (auto waited = std::chrono::milliseconds(0); waited < kPauseAfterReply && keepGoing();
       waited += kPauseStep)
    std::this_thread::sleep_for(kPauseStep);
}

}  // namespace

// added_ is set only when adding succeeded, so after a failure the next check of the default
// address tries again.
void DefaultRoute::AddFor(const DeviceAddress& address) {
  if (!address.IsDefault() || added_) return;
  if (add_device_route(kDefaultDeviceAddress)) added_ = true;
}

Result ResolveAddress(const std::string& typed, DeviceAddress* address, DefaultRoute& route) {
  const std::string text = trim(typed);
  if (text.empty()) return CheckFailed("no address");
  DeviceAddress found;
  switch (ReadDottedAddress(text, &found)) {
    case DottedForm::Address:
      break;
    case DottedForm::OutOfRange:
      return CheckFailed("address out of range: " + text);
    case DottedForm::NotDotted: {
      std::string dotted;
      // The looked-up text goes through the same reader as typed text, so a lookup counts only if
      // it yields four numbers in range.
      if (!host_to_ip_text(text, &dotted) || ReadDottedAddress(dotted, &found) != DottedForm::Address)
        return CheckFailed("unknown host: " + text);
      break;
    }
  }
  route.AddFor(found);
  *address = found;
  return Result::Success();
}

CheckOutcome CheckDevice(const CheckRequest& request, DefaultRoute& route, CheckOutput& output,
                         const KeepGoing& keepGoing) {
  CheckOutcome outcome;
  outcome.result = ResolveAddress(request.address, &outcome.address, route);
  if (!outcome.result) return outcome;
  outcome.resolved = true;
  if (!request.withProbes) return outcome;

  output.ClearOutput();
  const std::string host = outcome.address.Text();
  bool answered = false;
  for (int attempt = 0; attempt < kProbeCount && keepGoing(); ++attempt) {
    int lastError = 0;
    // Each try overwrites the one before: three replies and a silent fourth count as no answer.
    answered = probe_adapter(host, request.port, kProbeWaitMs, true, &lastError);
    if (answered) {
      output.AppendOutput(ReplyLine(outcome.address));
      PauseAfterReply(keepGoing);
    } else {
      const std::string line = NoReplyLine(outcome.address, lastError);
      output.AppendOutput(line);
      theApp.Log(line);
    }
  }
  if (answered && request.portCheck && keepGoing()) {
    output.AppendOutput(PortCheckLine(request.port));
    answered = check_adapter_port(request.exeDir, host, request.port);
    output.AppendOutput(PortCheckResult(answered));
  }
  // A stop turns even a reply already received into a failure, so an interrupted check does not
  // count as passed.
  outcome.result = answered && keepGoing() ? Result::Success() : CheckFailed("no answer from " + host);
  return outcome;
}

Result TestFtpLogin(const std::string& host, const std::string& user, const std::string& password, int port) {
  std::string reason;
  if (test_ftp_login(host, user, password, port, &reason)) return Result::Success();
  const std::string text = "FTP-Error: " + reason;
  theApp.Log(text);
  return Result::Failure("FTP login to " + host, text);
}

NextOutcome RunNextStep(const NextRequest& request, DefaultRoute& route, CheckOutput& output,
                        const KeepGoing& keepGoing) {
  NextOutcome next;
  next.checkPassed = request.checkPassed;
  if (request.repair) {
    // A broken device is not probed, but its address is checked as for any other: the later
    // pages read and flash the device there.
    CheckRequest resolveOnly = request.check;
    resolveOnly.withProbes = false;
    next.check = CheckDevice(resolveOnly, route, output, keepGoing);
    if (!next.check.result) {
      next.message = next.check.result.text;
      return next;
    }
    next.page = NextPage::ConfigPage;
    return next;
  }
  if (!next.checkPassed) {
    CheckRequest withProbes = request.check;
    withProbes.withProbes = true;
    next.check = CheckDevice(withProbes, route, output, keepGoing);
    next.checkPassed = static_cast<bool>(next.check.result);
    if (!next.checkPassed) {
      next.message = next.check.result.text;
      return next;
    }
  } else {
    // Only the address is carried over; check.result keeps its initial failure on this path, so
    // checkPassed is what tells the check's state.
    next.check.address = request.checkedAddress;
  }
  const Result login =
      TestFtpLogin(next.check.address.Text(), request.ftpUser, request.ftpPassword, request.ftpPort);
  next.ftpAvail = login.ok;
  if (!login) {
    // A refused login clears checkPassed and sets a message, yet the page still becomes Info.
    next.checkPassed = false;
    next.message = login.text;
  }
  next.page = NextPage::Info;
  return next;
}

CConnectionThread::CConnectionThread(ConnectionPageSink& page, DefaultRoute& route)
    : vwin::CVThreadEx("ConnectionThread"), page_(page), route_(route) {}

// Stopped here because Run uses request_, page_ and route_, which are gone by the time the base
// class destructor runs.
CConnectionThread::~CConnectionThread() { Stop(); }

void CConnectionThread::SetCheck(const CheckRequest& request) {
  next_ = false;
  // Starting from an empty request drops the FTP login and the repair flag of an earlier Next.
  request_ = NextRequest{};
  request_.check = request;
}

void CConnectionThread::SetNext(const NextRequest& request) {
  next_ = true;
  request_ = request;
}

int CConnectionThread::Run() {
  const KeepGoing keepGoing = [this] { return IsRunning(); };
  NextOutcome outcome;
  if (next_) {
    outcome = RunNextStep(request_, route_, page_, keepGoing);
  } else {
    outcome.check = CheckDevice(request_.check, route_, page_, keepGoing);
    outcome.checkPassed = outcome.check.result.ok;
    if (!outcome.check.result) outcome.message = outcome.check.result.text;
  }
  if (IsRunning()) page_.CheckFinished(outcome);
  return 0;
}
