// The probes and the update check against real HTTP(S) peers, in a private network
// namespace of the test process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "scanner/rest_probe.h"
#include "scanner/status_probe.h"
#include "scanner/tests/recorder.h"
#include "scanner/update_check.h"
#include "testbed/http_peer.h"
#include "tests/testkit/private_network.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tessera::testkit::PrivateNetwork;
using tessera::testkit::TempDir;
using testbed::HttpPeer;
using testbed::MarkerForm;
using testbed::PeerResponse;
using testbed::RestAdapter;
using testbed::RestAdapterConfig;
using testbed::StatusPageAdapter;
using testbed::StatusPageFields;
using testbed::UpdateServer;

constexpr const char* kAdapter = "127.0.0.2";
constexpr const char* kServer = "127.0.0.3";

// Common ground of the probe tests: an update server that runs from the start, and a status page
// adapter that exists only after ServeStatusPage. Members are destroyed in reverse order, so the
// peers end before the network they serve in.
class Probes : public ::testing::Test {
 protected:
  // Points the update check at the local server, so a probe that gets that far asks there. The
  // target is returned by value, and tests change time-outs, password or host on their own copy.
  ProbeTarget Target(const std::string& address = kAdapter) {
    ProbeSettings settings;
    settings.user = "admin";
    settings.password = "pw";
    settings.updateHost = updates.host();
    return ProbeTarget{address, settings, {}};
  }

  void ServeStatusPage(const std::string& page, const std::string& contentType = "text/html") {
    statusAdapter = std::make_unique<StatusPageAdapter>(kAdapter, page, 80, contentType);
  }

  std::vector<testbed::PeerRequest> UpdateRequests() { return updates.peer().requests(); }

  PrivateNetwork network;  // first: the peers serve inside it
  // Keyed by the dev parameter: a type number for status page devices, the name for REST devices.
  // "AX330 " with its blank is a separate key, needed by the RS485 row of UpdateCheck. A dev value
  // without an entry, such as 11, leads to "Info N/A".
  UpdateServer updates{kServer, {{"7", "4.30"}, {"14", "4.26"}, {"AX330", "4.20"}, {"AX330 ", "4.20"}}};
  std::unique_ptr<StatusPageAdapter> statusAdapter;
  TempDir dir;
};

// Runs the same expectations over four ways of marking up the cells, so the reader must find the
// same values in each.
class StatusPageForms : public Probes, public ::testing::WithParamInterface<MarkerForm> {};

// Follows one device through the whole path. The firmware text gives "4.26", "426" and oem "11",
// the oem is added to the manufacturer in brackets, and the name AX320 gives type 7. The server
// holds 4.30 for type 7, which is above 4.26, so an update is available.
TEST_P(StatusPageForms, DeviceIsReadAndChecked) {
  StatusPageFields fields;
  fields.form = GetParam();
  ServeStatusPage(testbed::make_status_page(fields));
  DeviceRecord record;
  ASSERT_TRUE(ProbeHtmlDevice(Target(), record));
  EXPECT_TRUE(record.valid);
  EXPECT_FALSE(record.rest);
  EXPECT_EQ(record.name, "AX320");
  EXPECT_EQ(record.mac, "00-11-22-33-44-55");
  EXPECT_EQ(record.firmware, "4.26");
  EXPECT_EQ(record.oem, "11");
  EXPECT_EQ(record.manufacturer, "Voltra (11)");
  EXPECT_EQ(record.location, "Server room");
  EXPECT_EQ(record.devId, 7);
  EXPECT_EQ(record.updateState, kUpdateAvailable);
  EXPECT_EQ(record.latestVersion, "4.30");
  EXPECT_EQ(record.updateText, "Available (4.30)");
  // An ASSERT, because the next line reads element 0 and must not run on an empty list.
  ASSERT_EQ(UpdateRequests().size(), 1u);
  EXPECT_EQ(UpdateRequests()[0].query, "ver=426&oem=11&dev=7");
}

INSTANTIATE_TEST_SUITE_P(Markers, StatusPageForms,
                         ::testing::Values(MarkerForm::Plain, MarkerForm::PlainWide, MarkerForm::Script,
                                           MarkerForm::ScriptWide));

struct CharsetCase {
  const char* name;
  std::string charset;      // named in the page's meta tag; empty: none
  std::string contentType;  // the answer's header
  std::size_t padding;
  std::string location;  // as sent
  std::string expected;  // as the record holds it
};

class PageCharsets : public Probes, public ::testing::WithParamInterface<CharsetCase> {};

// Only the location is compared, since it is the one field that carries characters outside ASCII
// here.
TEST_P(PageCharsets, RecordTextsAreUtf8) {
  const CharsetCase& c = GetParam();
  StatusPageFields fields;
  fields.charset = c.charset;
  fields.padding = c.padding;
  fields.location = c.location;
  ServeStatusPage(testbed::make_status_page(fields), c.contentType);
  DeviceRecord record;
  ASSERT_TRUE(ProbeHtmlDevice(Target(), record));
  EXPECT_EQ(record.location, c.expected);
}

// A page stays as it is only if UTF-8 is declared, in the page or the header, and its bytes really
// are UTF-8. Otherwise the whole page is converted from Windows-1252. In the last row the single
// byte FC spoils the page, so even the well-formed C3 BC is converted byte by byte into C3 83 C2
// BC.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageCharsets,
    ::testing::Values(CharsetCase{"LongUtf8PageStaysAsItIs", "Utf-8", "text/html", 6000,
                                  "Z\xC3\xBCrich \xE2\x9C\x93", "Z\xC3\xBCrich \xE2\x9C\x93"},
                      CharsetCase{"Utf8DeclaredOnlyInTheHeaderStaysAsItIs", "", "text/html; charset=utf-8", 0,
                                  "\xC3\x84rger", "\xC3\x84rger"},
                      CharsetCase{"Windows1252PageBecomesUtf8", "windows-1252", "text/html", 0,
                                  "M\xFCnchen \x80", "M\xC3\xBCnchen \xE2\x82\xAC"},
                      CharsetCase{"UndeclaredPageIsWindows1252", "", "text/html", 0, "M\xFCnchen",
                                  "M\xC3\xBCnchen"},
                      CharsetCase{"PageThatIsNoUtf8IsWindows1252", "utf-8", "text/html", 0, "M\xFCnchen \x80",
                                  "M\xC3\xBCnchen \xE2\x82\xAC"},
                      CharsetCase{"HeaderThatClaimsUtf8WronglyIsWindows1252", "", "text/html; charset=utf-8",
                                  6000, "Z\xFCrich \xC3\xBC", "Z\xC3\xBCrich \xC3\x83\xC2\xBC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Probes, LongUtf8PageArrivesWholeWithoutRepeatedPieces) {
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>\n";
  // Each line carries its own number, so a piece that is lost, repeated or swapped changes the
  // text. The loop ends by size, and the page is a little over 9000 bytes long.
  for (int line = 0; page.size() < 9000; ++line)
    page += "<p>line " + std::to_string(line) + " \xC3\xA4\xE2\x82\xAC</p>\n";
  page += "</body></html>";
  ServeStatusPage(page);
  std::string got;
  EXPECT_TRUE(HttpGetPage(kAdapter, "net.shtml", got, HttpTimings{}, {}));
  EXPECT_EQ(got.size(), page.size());
  // Compared inside EXPECT_TRUE, so a failure prints this message and not two pages of 9000 bytes.
  EXPECT_TRUE(got == page) << "the page comes back byte for byte";
}

// A page made of the given rows in the plain narrow form, with nothing after the last one.
std::string RowsPage(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string page;
  // Adds no closing tag: a caller that wants the cell to end puts "</td>" into the value itself.
  for (const auto& [label, value] : rows) page += label + "</td><td class=\"mainb\">" + value;
  return page;
}

// The first three values bring their own "</td>", but nothing follows "Hall 7 east". The end of
// the page has to end that cell.
TEST_F(Probes, CellAtTheEndOfThePageRunsToItsEnd) {
  ServeStatusPage("<table><tr><td>" + RowsPage({{"AX310&nbsp;Hardware", "AX320</td></tr><tr><td>"},
                                                {"AX310&nbsp;Firmware", "AX310 v 4.26.11</td></tr><tr><td>"},
                                                {"MAC&nbsp;Address", "00-11</td></tr><tr><td>"},
                                                {"Location", "Hall 7 east"}}));
  DeviceRecord record;
  ASSERT_TRUE(ProbeHtmlDevice(Target(), record));
  EXPECT_EQ(record.location, "Hall 7 east");
  EXPECT_EQ(record.mac, "00-11");
}

// The hardware label stands at offset 0 here, while the test above puts "<table><tr><td>" before
// it. A match at offset 0 is treated like no match, so the hardware name stays unread and the page
// is rejected.
TEST_F(Probes, MarkerAtTheVeryStartOfThePageDoesNotCount) {
  // Has to exist before the probe runs, to catch the trace it writes.
  const scanner_test::TraceLog traces;
  ServeStatusPage(RowsPage({{"AX310&nbsp;Hardware", "AX320</td></tr><tr><td>"},
                            {"AX310&nbsp;Firmware", "AX310 v 4.26.11</td></tr><tr><td>"},
                            {"MAC&nbsp;Address", "00-11</td></tr>"}}));
  DeviceRecord record;
  EXPECT_FALSE(ProbeHtmlDevice(Target(), record)) << "no hardware name, so no device";
  EXPECT_FALSE(record.valid);
  EXPECT_EQ(traces.Count("Invalid data on 127.0.0.2\n"), 1);
  EXPECT_TRUE(UpdateRequests().empty());
}

// The location is optional, unlike the hardware name and the MAC address, without which a page is
// no device.
TEST_F(Probes, EmptyLocationIsStillADevice) {
  StatusPageFields fields;
  fields.location = "";
  ServeStatusPage(testbed::make_status_page(fields));
  DeviceRecord record;
  ASSERT_TRUE(ProbeHtmlDevice(Target(), record));
  EXPECT_TRUE(record.valid);
  EXPECT_EQ(record.location, "");
}

// The firmware text lacks "v ", so there is no version number to send. A status page device then
// ends as "Not possible" without a request, and with an empty oem the manufacturer gets no
// brackets.
TEST_F(Probes, FirmwareWithoutSeparatorIsTooOldToUpdate) {
  StatusPageFields fields;
  fields.firmware = "AX310 4.26.11";
  ServeStatusPage(testbed::make_status_page(fields));
  DeviceRecord record;
  ASSERT_TRUE(ProbeHtmlDevice(Target(), record));
  EXPECT_EQ(record.firmware, "?.?");
  EXPECT_EQ(record.oem, "");
  EXPECT_EQ(record.manufacturer, "Voltra");
  EXPECT_EQ(record.updateState, kUpdateNotPossible);
  EXPECT_EQ(record.updateText, "Not possible");
  EXPECT_TRUE(UpdateRequests().empty());
}

// The second page is a complete device page with "file not found" added, so that phrase alone
// rejects it, also in lower case. The third page lacks only the MAC address.
TEST_F(Probes, PagesWithoutADeviceAreNoDevice) {
  StatusPageFields noMac;
  noMac.mac = "";
  for (const std::string& page :
       {std::string("<html><body><h2>File Not Found</h2></body></html>"),
        testbed::make_status_page(StatusPageFields{}) + "file not found", testbed::make_status_page(noMac)}) {
    ServeStatusPage(page);
    DeviceRecord record;
    EXPECT_FALSE(ProbeHtmlDevice(Target(), record));
    EXPECT_FALSE(record.valid);
    // The hardware cell of the last two pages is readable, yet a rejected page must leave no name
    // in the record.
    EXPECT_EQ(record.name, "");
    // Frees the address and port 80 for the next round. ServeStatusPage builds the new adapter
    // before its assignment destroys the old one, so without this both would want the same port.
    statusAdapter.reset();
  }
}

// An answer whose status is no success is a failed request, whatever its page holds; the
// device probes follow no redirect.
class StatusPageAnswers : public Probes, public ::testing::WithParamInterface<int> {};

// Both the answer's own body and the page behind its Location header describe a complete device.
// Reading the body in spite of the status, or following the redirect, would therefore make the
// probe succeed.
TEST_P(StatusPageAnswers, WithoutSuccessAreNoDevice) {
  StatusPageAdapter elsewhere("127.0.0.5", testbed::make_status_page(StatusPageFields{}));
  statusAdapter = std::make_unique<StatusPageAdapter>(
      kAdapter, PeerResponse{GetParam(),
                             testbed::make_status_page(StatusPageFields{}),
                             "text/html",
                             {{"Location", "http://127.0.0.5/net.shtml"}}});
  DeviceRecord record;
  EXPECT_FALSE(ProbeHtmlDevice(Target(), record));
  EXPECT_FALSE(record.valid);
  EXPECT_EQ(record.name, "");
  EXPECT_TRUE(elsewhere.peer().requests().empty());
  EXPECT_TRUE(UpdateRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusPageAnswers, ::testing::Values(301, 302, 307, 403, 404, 500));

class UpdateAnswers : public Probes, public ::testing::WithParamInterface<int> {};

// The page holds two good cells, 4.26 and 4.30, which would mean "Available (4.30)" with a success
// status. The single request shows that the question was asked and that the status alone spoiled
// the answer.
TEST_P(UpdateAnswers, WithoutSuccessGiveInfoNA) {
  updates.set_page(
      "<b>Your version:</b></td><td class=\"mainb\">4.26</td>"
      "<b>Latest version:</b></td><td class=\"mainb\">4.30</td>",
      GetParam());
  DeviceRecord record;
  EXPECT_EQ(CheckFirmwareUpdate("AX320", record, "426", "11", Target()), "Info N/A");
  EXPECT_EQ(record.updateState, kUpdateNone);
  EXPECT_EQ(record.latestVersion, "");
  EXPECT_EQ(UpdateRequests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, UpdateAnswers, ::testing::Values(403, 404, 500, 503));

// A proxy of the environment would lead device traffic away from the device; this one is
// a closed port, so a request through it fails.
TEST_F(Probes, DeviceTrafficNeverGoesThroughAProxy) {
  ServeStatusPage(testbed::make_status_page(StatusPageFields{}));
  const auto tls = testbed::make_self_signed_certificate(dir.path());
  ASSERT_TRUE(tls);
  RestAdapter rest("127.0.0.4", RestAdapterConfig{"admin", "pw"}, tls);
  const std::string proxy = "http://127.0.0.9:9";
  // The environment belongs to the whole process, so the variables are set just for the two
  // probes. No ASSERT may stand between here and the unsetenv loop, because its early return would
  // leave the proxy set for later tests.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy"}) ::setenv(name, proxy.c_str(), 1);
  DeviceRecord statusPage, restApi;
  const bool statusFound = ProbeHtmlDevice(Target(), statusPage);
  const bool restFound = ProbeRestDevice(Target("127.0.0.4"), restApi);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy"}) ::unsetenv(name);
  // Only the device data is checked. The update column is left out, as the proxy rule covers the
  // traffic to the devices.
  EXPECT_TRUE(statusFound);
  EXPECT_EQ(statusPage.name, "AX320");
  EXPECT_TRUE(restFound);
  EXPECT_EQ(restApi.name, "AX330");
}

// The peer sends a status line and then nothing, so the connection succeeds and only the stall
// time-out can end the transfer.
TEST_F(Probes, HostThatNeverSendsAPageIsGivenUp) {
  testbed::SilentTcpPeer silent(kAdapter, 80, "HTTP/1.1 200 OK\r\n");
  ProbeTarget target = Target();
  target.settings.http.stallTimeoutMs = 300;
  DeviceRecord record;
  const auto start = Clock::now();
  EXPECT_FALSE(ProbeHtmlDevice(target, record));
  const auto took = Clock::now() - start;
  // The lower bound shows that the probe waited for the time-out and did not fail early for
  // another reason. The upper one is wide to allow for a loaded machine. The single connection
  // shows that there was no second try.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 20s);
  EXPECT_EQ(silent.connections(), 1);
}

TEST_F(Probes, StopRequestEndsATransferAtOnce) {
  testbed::SilentTcpPeer silent(kAdapter, 80);
  std::atomic<bool> stop{false};
  // Holds the clock's raw tick count, from which the time point is rebuilt for the comparison
  // below.
  std::atomic<Clock::time_point::rep> stoppedAt{0};
  ProbeTarget target = Target();
  target.settings.http.stallTimeoutMs = 60000;  // only the stop can end the transfer early
  target.stopRequested = [&] { return stop.load(); };
  std::thread stopper([&] {
    // Waits for the connection, so the stop meets a transfer under way and not a probe that has
    // yet to start.
    tessera::testkit::wait_until([&] { return silent.connections() > 0; });
    // Stored before the flag is set, so the measured time covers the whole reaction to the stop.
    stoppedAt = Clock::now().time_since_epoch().count();
    stop = true;
  });
  DeviceRecord record;
  // Must stay an EXPECT: an ASSERT would return while the thread is still joinable, and destroying
  // such a thread ends the process.
  EXPECT_FALSE(ProbeHtmlDevice(target, record));
  const auto returned = Clock::now();
  // Joined after the return time is taken, so the wait does not count, and before stoppedAt is
  // read and the captured locals go away.
  stopper.join();
  EXPECT_LT(returned - Clock::time_point(Clock::duration(stoppedAt.load())), 5s)
      << "the product's bound is 0.5 s (bench/scan measures it); a loaded machine gets room";
}

// Each probe makes one connection attempt that nobody answers, so the two together take at least
// 400 + 400 = 800 ms.
TEST_F(Probes, HostThatNeverAnswersRunsIntoTheConnectTimeOut) {
  network.add_silent_range("10.77.0.0/16");
  ProbeTarget target = Target("10.77.0.5");
  target.settings.http.connectTimeoutMs = 400;
  DeviceRecord record;
  const auto start = Clock::now();
  EXPECT_FALSE(ProbeHtmlDevice(target, record));
  EXPECT_FALSE(ProbeRestDevice(target, record));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 800ms) << "both requests waited for their connection";
  EXPECT_LT(took, 20s);
}

// Adds a REST adapter, started by Serve, on the address that Target uses by default.
class Rest : public Probes {
 protected:
  // Builds the adapter with a fresh certificate for HTTPS, or without one for plain HTTP on port
  // 80. ASSERT_TRUE returns from this function only and needs it to be void.
  void Serve(RestAdapterConfig config, bool https = true) {
    std::optional<testbed::TlsFiles> tls;
    if (https) {
      tls = testbed::make_self_signed_certificate(dir.path());
      ASSERT_TRUE(tls) << "openssl could not make a certificate";
    }
    // Matches the password in Target, so Serve({}) gives an adapter that accepts the default
    // login.
    if (config.password.empty()) config.password = "pw";
    rest = std::make_unique<RestAdapter>(kAdapter, std::move(config), tls);
  }
  std::unique_ptr<RestAdapter> rest;
};

// The login comes first and its cookie opens the two requests after it, three in all. AX330 is not
// among the numbered types, so devId stays -1 and the update server is asked by name. Version
// 4.10.12 is sent as ver=410 and oem=12, and the 4.20 on the server is newer.
TEST_F(Rest, DeviceIsReadOverHttpsOnOneConnection) {
  Serve({});
  DeviceRecord record;
  ASSERT_TRUE(ProbeRestDevice(Target(), record));
  EXPECT_TRUE(record.valid);
  EXPECT_TRUE(record.rest);
  EXPECT_EQ(record.name, "AX330");
  EXPECT_EQ(record.firmware, "4.10");
  EXPECT_EQ(record.oem, "12");
  EXPECT_EQ(record.manufacturer, "Voltra (12)");
  EXPECT_EQ(record.location, "Lab");
  EXPECT_EQ(record.mac, "00-0A-0B-0C-0D-0E");
  EXPECT_EQ(record.devId, -1);
  EXPECT_EQ(record.updateText, "Available (4.20)");
  EXPECT_EQ(rest->logins(), 1);
  EXPECT_EQ(rest->refused(), 0) << "the login's cookie goes with the later requests";
  const auto requests = rest->peer().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/api/login");
  EXPECT_EQ(requests[0].body, R"({"userName":"admin","password":"pw"})");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), "") << "nobody asked for HTTP authentication";
    EXPECT_EQ(request.header("content-type"), "application/json");
    // The same client port on each request means that all of them used one connection.
    EXPECT_EQ(request.remote_port, requests[0].remote_port) << request.path;
  }
  ASSERT_EQ(UpdateRequests().size(), 1u);
  EXPECT_EQ(UpdateRequests()[0].query, "ver=410&oem=12&dev=AX330");
}

// With useHttps off, only the transport changes; the number of requests and the device read stay
// the same.
TEST_F(Rest, WithoutHttpsTheSameRequestsGoToPort80) {
  Serve({}, false);
  ProbeTarget target = Target();
  target.settings.useHttps = false;
  DeviceRecord record;
  ASSERT_TRUE(ProbeRestDevice(target, record));
  EXPECT_EQ(record.name, "AX330");
  EXPECT_EQ(rest->peer().requests().size(), 3u);
  EXPECT_EQ(rest->peer().port(), 80);
}

// The probe returns false, yet the record is valid and carries "Access denied!" as its name. A
// caller that wants to show this row must look at record.valid and not only at the return value.
// After the refusal no further request is sent.
TEST_F(Rest, RefusedLoginIsAnAccessDeniedRow) {
  Serve({});
  ProbeTarget target = Target();
  target.settings.password = "wrong";
  DeviceRecord record;
  EXPECT_FALSE(ProbeRestDevice(target, record));
  EXPECT_TRUE(record.valid);
  EXPECT_TRUE(record.rest);
  EXPECT_EQ(record.name, "Access denied!");
  EXPECT_EQ(record.updateText, "");
  EXPECT_EQ(rest->peer().requests().size(), 1u);
}

TEST_F(Rest, QuoteAndBackslashInThePasswordStillLogIn) {
  RestAdapterConfig config;
  // The password is p"w\x} with a quote, a backslash and a brace, which would break the JSON body
  // if it went in without escaping.
  config.password = "p\"w\\x}";
  Serve(config);
  ProbeTarget target = Target();
  target.settings.password = config.password;
  DeviceRecord record;
  EXPECT_TRUE(ProbeRestDevice(target, record));
  EXPECT_EQ(rest->logins(), 1);
}

// The first request goes out bare and is answered by a challenge. The login is then repeated with
// credentials, and the two later requests carry them from the start, which makes four.
TEST_F(Rest, LoginIsGivenToAServerThatAsksForHttpAuthentication) {
  RestAdapterConfig config;
  config.basic_authentication = true;
  Serve(config);
  DeviceRecord record;
  ASSERT_TRUE(ProbeRestDevice(Target(), record));
  EXPECT_EQ(record.name, "AX330");
  const auto requests = rest->peer().requests();
  ASSERT_EQ(requests.size(), 4u) << "one challenge, then three requests with the credentials";
  EXPECT_EQ(requests[0].header("authorization"), "") << "credentials only when asked for";
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_NE(requests[i].header("authorization"), "");
}

TEST_F(Rest, VersionWithoutVStillAsksTheUpdateServer) {
  RestAdapterConfig config;
  config.info = R"json({"version":"4.10.12","name":"AX330"})json";
  Serve(config);
  DeviceRecord record;
  ASSERT_TRUE(ProbeRestDevice(Target(), record));
  EXPECT_EQ(record.firmware, "?.?");
  EXPECT_EQ(record.oem, "");
  EXPECT_EQ(record.manufacturer, "");
  ASSERT_EQ(UpdateRequests().size(), 1u) << "REST devices are never \"Not possible\"";
  EXPECT_EQ(UpdateRequests()[0].params.at("ver"), "??");
  EXPECT_EQ(record.updateText, "Info N/A") << "\"??\" is no number to compare";
}

// One pair of documents from the adapter and the record expected from it. The field valid stands
// for both the probe's return value and record.valid, which agree in every row here, unlike after
// a refused login.
struct DocumentCase {
  const char* name;
  std::string info;
  std::string network;
  bool valid;
  std::string deviceName, firmware, manufacturer, location, mac;
};

class RestDocuments : public Rest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(RestDocuments, AreReadWithoutThrowing) {
  const DocumentCase& c = GetParam();
  Serve({"admin", "pw", c.info, c.network});
  DeviceRecord record;
  EXPECT_EQ(ProbeRestDevice(Target(), record), c.valid);
  EXPECT_EQ(record.valid, c.valid);
  EXPECT_EQ(record.name, c.deviceName);
  EXPECT_EQ(record.firmware, c.firmware);
  EXPECT_EQ(record.manufacturer, c.manufacturer);
  EXPECT_EQ(record.location, c.location);
  EXPECT_EQ(record.mac, c.mac);
}

const std::string kInfo =
    R"json({"version":"AX330 V 4.10.12","name":"AX330","manufacturer":"M","location":"L"})json";
const std::string kNetwork = R"json({"ipv4":{"mac":"AA"}})json";
const std::string kReplaced = "\xEF\xBF\xBD";  // U+FFFD

// Missing members and numbers, arrays or objects in place of texts read as empty, but true becomes
// "true". A broken info document fails before any field is set. A broken network document fails
// later, so the record keeps the info fields although it is not valid.
INSTANTIATE_TEST_SUITE_P(
    Documents, RestDocuments,
    ::testing::Values(
        DocumentCase{"NoIpv4", kInfo, R"json({"ipv6":{"mac":"BB"}})json", true, "AX330", "4.10", "M (12)",
                     "L", ""},
        DocumentCase{"MembersOfOtherTypes",
                     R"json({"version":4.1,"name":["x"],"manufacturer":{"a":1},"location":true})json",
                     R"json({"ipv4":{"mac":12}})json", true, "", "?.?", "", "true", ""},
        DocumentCase{"NullMembers", R"json({"version":null,"name":null})json", R"json({"ipv4":null})json",
                     true, "", "?.?", "", "", ""},
        DocumentCase{"DocumentsThatAreNoObjects", "[1,2]", "\"text\"", true, "", "?.?", "", "", ""},
        DocumentCase{"Ipv4ThatIsNoObject", kInfo, R"json({"ipv4":[1]})json", true, "AX330", "4.10", "M (12)",
                     "L", ""},
        DocumentCase{"BrokenInfo", "{\"version\":", kNetwork, false, "", "", "", "", ""},
        DocumentCase{"BrokenNetworkKeepsTheInfo", kInfo, "{", false, "AX330", "4.10", "M (12)", "L", ""},
        DocumentCase{"TextsThatAreNoUtf8GetReplacementCharacters",
                     "{\"version\":\"AX330 V 4.10.1\xE2\x82\",\"name\":\"AX330\xC0\xAF\","
                     "\"manufacturer\":\"M\xFC\",\"location\":\"K\xC3\xB6ln \xED\xA0\x80\"}",
                     "{\"ipv4\":{\"mac\":\"00-0A\xF4\x90\"}}", true, "AX330" + kReplaced + kReplaced, "4.10",
                     "M" + kReplaced + " (1" + kReplaced + ")",
                     "K\xC3\xB6ln " + kReplaced + kReplaced + kReplaced, "00-0A" + kReplaced + kReplaced}),
    [](const auto& info) { return std::string(info.param.name); });

// One call of CheckFirmwareUpdate: device, rest and numeric go in; text, state, devId and dev are
// what must come out.
struct CheckCase {
  const char* name;
  std::string device;
  bool rest;
  std::string numeric;
  std::string text;
  int state;
  int devId;
  std::string dev;  // the dev parameter sent; empty: no request
};

class UpdateCheck : public Probes, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UpdateCheck, GivesTheUpdateColumn) {
  const CheckCase& c = GetParam();
  DeviceRecord record;
  // An input to the check: it decides whether the lower limit of 400 applies and whether dev is a
  // type number or the name.
  record.rest = c.rest;
  EXPECT_EQ(CheckFirmwareUpdate(c.device, record, c.numeric, "11", Target()), c.text);
  EXPECT_EQ(record.updateState, c.state);
  EXPECT_EQ(record.devId, c.devId);
  const auto requests = UpdateRequests();
  if (c.dev.empty()) {
    EXPECT_TRUE(requests.empty());
  } else {
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].params.at("dev"), c.dev);
    EXPECT_EQ(requests[0].params.at("ver"), c.numeric);
    EXPECT_EQ(requests[0].params.at("oem"), "11");
  }
}

// Below 400 a status page device is "Not possible" before its type is looked up, so 399 leaves
// devId at -1, while 400 asks. REST devices skip that limit. " RS485" is cut down to its blank,
// which is trimmed for the type lookup but sent along for REST, as "AX330 ". Equal versions and
// newer devices, such as 430 against 4.26, are up to date.
INSTANTIATE_TEST_SUITE_P(
    Devices, UpdateCheck,
    ::testing::Values(
        CheckCase{"Firmware399IsNotPossible", "AX320", false, "399", "Not possible", 2, -1, ""},
        CheckCase{"Firmware400Asks", "AX320", false, "400", "Available (4.30)", 1, 7, "7"},
        CheckCase{"RestBelow400StillAsks", "AX330", true, "350", "Available (4.20)", 1, -1, "AX330"},
        CheckCase{"Rs485IsCutOff", "AX320 RS485", false, "426", "Available (4.30)", 1, 7, "7"},
        CheckCase{"RestNameKeepsItsBlankBeforeRs485", "AX330 RS485", true, "420", "Up to date", 0, -1,
                  "AX330 "},
        CheckCase{"NameIsTrimmed", "  AX320 ", false, "426", "Available (4.30)", 1, 7, "7"},
        CheckCase{"LowerCaseNameIsUnknown", "ax320", false, "426", "Info N/A", 0, -1, ""},
        CheckCase{"EqualCellsAreUpToDate", "AX310e", false, "426", "Up to date", 0, 14, "14"},
        CheckCase{"NewerDeviceIsUpToDate", "AX310e", false, "430", "Up to date", 0, 14, "14"},
        CheckCase{"UnknownTypeOnTheServer", "Roomsentry 4MB", false, "426", "Info N/A", 0, 11, "11"}),
    [](const auto& info) { return std::string(info.param.name); });

// The latest version reads "soon", so nothing can be compared, and that text must not reach
// latestVersion either.
TEST_F(Probes, CellThatIsNoNumberGivesInfoNA) {
  updates.set_page(
      "<td class=\"x\"><b>Your version:</b></td><td class=\"mainb\">4.26</td>"
      "<b>Latest version:</b></td><td class=\"mainb\">soon</td>");
  DeviceRecord record;
  EXPECT_EQ(CheckFirmwareUpdate("AX320", record, "426", "", Target()), "Info N/A");
  EXPECT_EQ(record.updateState, kUpdateNone);
  EXPECT_EQ(record.latestVersion, "");
}

// The trace shows the name after RS485 was cut off but with both outer blanks still there, hence
// "< AX999 >". A status page device of unknown type causes no request.
TEST_F(Probes, UnknownHardwareNameIsTracedAsSeenBeforeTrimming) {
  const scanner_test::TraceLog traces;
  DeviceRecord record;
  EXPECT_EQ(CheckFirmwareUpdate(" AX999 RS485", record, "426", "11", Target()), "Info N/A");
  EXPECT_EQ(record.devId, -1);
  EXPECT_EQ(traces.Count("DevID not found: < AX999 >\n"), 1);
  EXPECT_TRUE(UpdateRequests().empty());
}

// The type lookup comes before the test for an empty host, so devId is filled in although no
// request follows.
TEST_F(Probes, WithoutUpdateHostNoQuestionIsAsked) {
  ProbeTarget target = Target();
  target.settings.updateHost.clear();
  DeviceRecord record;
  EXPECT_EQ(CheckFirmwareUpdate("AX320", record, "426", "11", target), "Info N/A");
  EXPECT_EQ(record.devId, 7) << "the type is still known for the hand-over";
  EXPECT_TRUE(UpdateRequests().empty());
}

TEST_F(Probes, UnreachableUpdateServerGivesInfoNA) {
  ProbeTarget target = Target();
  // Nothing listens on this address and port, so the connection fails and the check must still
  // return its normal text.
  target.settings.updateHost = "127.0.0.99:9";
  DeviceRecord record;
  EXPECT_EQ(CheckFirmwareUpdate("AX320", record, "426", "11", target), "Info N/A");
  EXPECT_EQ(record.updateState, kUpdateNone);
}

// Update servers that send the question on, each on port 80 of its own address.
class UpdateRedirects : public Probes {
 protected:
  // Answers only GET requests for the update path. Each peer is held by a unique_ptr, so the
  // returned reference stays valid when a further redirector makes the vector grow.
  HttpPeer& Redirector(const std::string& address, testbed::PeerHandler handler) {
    redirectors.push_back(std::make_unique<HttpPeer>(address, 80));
    HttpPeer& peer = *redirectors.back();
    peer.route("GET", "/cgi-bin/krx_update.cgi", std::move(handler));
    return peer;
  }
  // Asks with the same device and versions each time, so "Available (4.30)" means that the
  // question reached the real update server.
  std::string Ask(const std::string& host) {
    ProbeTarget target = Target();
    target.settings.updateHost = host;
    DeviceRecord record;
    return CheckFirmwareUpdate("AX320", record, "426", "11", target);
  }
  std::vector<std::unique_ptr<HttpPeer>> redirectors;
};

class UpdateRedirectStatuses : public UpdateRedirects, public ::testing::WithParamInterface<int> {};

// Each status must lead to one request at the first server and one at the second, and the query
// has to arrive there unchanged.
TEST_P(UpdateRedirectStatuses, AreFollowed) {
  HttpPeer& first = Redirector("127.0.0.5", testbed::redirect_to(GetParam(), "http://" + updates.host()));
  EXPECT_EQ(Ask("127.0.0.5"), "Available (4.30)");
  EXPECT_EQ(first.requests().size(), 1u);
  ASSERT_EQ(UpdateRequests().size(), 1u);
  EXPECT_EQ(UpdateRequests()[0].query, "ver=426&oem=11&dev=7");
}

INSTANTIATE_TEST_SUITE_P(Statuses, UpdateRedirectStatuses, ::testing::Values(301, 302, 303, 307, 308));

// Three redirects with mixed statuses, from .5 over .6 and .7 to the update server, must stay
// below the limit for following them.
TEST_F(UpdateRedirects, AChainOfAFewIsFollowed) {
  Redirector("127.0.0.5", testbed::redirect_to(302, "http://127.0.0.6"));
  Redirector("127.0.0.6", testbed::redirect_to(301, "http://127.0.0.7"));
  Redirector("127.0.0.7", testbed::redirect_to(307, "http://" + updates.host()));
  EXPECT_EQ(Ask("127.0.0.5"), "Available (4.30)");
}

// At least two requests show that the redirect was followed, and at most ten that the number of
// hops is limited. Reaching the limit counts as a failed check.
TEST_F(UpdateRedirects, ALoopEndsAfterAFew) {
  HttpPeer& loop = Redirector("127.0.0.5", testbed::redirect_to(302, "http://127.0.0.5"));
  EXPECT_EQ(Ask("127.0.0.5"), "Info N/A");
  EXPECT_GE(loop.requests().size(), 2u);
  EXPECT_LE(loop.requests().size(), 10u);
}

TEST_F(UpdateRedirects, CarryNoCookies) {
  Redirector("127.0.0.5", [this](const testbed::PeerRequest& request) {
    // redirect_to returns a handler, which is called at once with this request; the cookie is then
    // added to its answer.
    PeerResponse moved = testbed::redirect_to(302, "http://" + updates.host())(request);
    moved.headers.emplace_back("Set-Cookie", "session=1; Path=/");
    return moved;
  });
  EXPECT_EQ(Ask("127.0.0.5"), "Available (4.30)");
  ASSERT_EQ(UpdateRequests().size(), 1u);
  EXPECT_EQ(UpdateRequests()[0].header("cookie"), "");
  EXPECT_EQ(UpdateRequests()[0].header("authorization"), "");
}

// The update server's https address is reached; its certificate is checked as any server's
// (this test's peer never answers, so the check ends with the stall time-out, long enough for
// the redirect's own answer on a loaded machine).
TEST_F(UpdateRedirects, HttpsTargetIsReached) {
  testbed::SilentTcpPeer https("127.0.0.6", 443);
  Redirector("127.0.0.5", testbed::redirect_to(301, "https://127.0.0.6"));
  ProbeTarget target = Target();
  target.settings.updateHost = "127.0.0.5";
  target.settings.http.stallTimeoutMs = 2000;
  DeviceRecord record;
  EXPECT_EQ(CheckFirmwareUpdate("AX320", record, "426", "11", target), "Info N/A");
  EXPECT_TRUE(tessera::testkit::wait_until([&] { return https.connections() >= 1; }));
}

// The text is the same whether the redirect is refused or fails later. Only the count of zero
// connections shows that the ftp address was never tried.
TEST_F(UpdateRedirects, OtherSchemesAreNotFollowed) {
  testbed::SilentTcpPeer ftp("127.0.0.6", 21, "220 ready\r\n");
  Redirector("127.0.0.5", testbed::redirect_to(301, "ftp://127.0.0.6"));
  EXPECT_EQ(Ask("127.0.0.5"), "Info N/A");
  EXPECT_EQ(ftp.connections(), 0);
}

// The server sees the decoded parameters: oem holds the whole text "11&dev=14", and dev is still
// the 7 that belongs to AX320.
TEST_F(Probes, OemTextCannotAddAParameter) {
  DeviceRecord record;
  CheckFirmwareUpdate("AX320", record, "426", "11&dev=14", Target());
  ASSERT_EQ(UpdateRequests().size(), 1u);
  EXPECT_EQ(UpdateRequests()[0].params.at("oem"), "11&dev=14");
  EXPECT_EQ(UpdateRequests()[0].params.at("dev"), "7");
}

}  // namespace
