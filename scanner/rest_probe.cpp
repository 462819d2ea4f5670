/*
 * Reads one adapter over its JSON REST API. A single HTTP client logs in, then fetches the system
 * and the network answer; both are parsed into the caller's record, and the firmware version found
 * there goes on to the update check. A failed step ends the probe with false, so the record's
 * valid flag matters too: a refused login sets it although the probe gives false.
 */
#include "scanner/rest_probe.h"

#include <json/json.h>

#include <memory>

#include "platform/http_client.h"
#include "scanner/page_text.h"
#include "scanner/scanner_texts.h"
#include "scanner/status_probe.h"
#include "scanner/update_check.h"
#include "support/debug_report.h"

namespace {

const std::vector<std::string> kJsonHeader = {"Content-Type: application/json"};

bool ParseJson(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

// A member as text: a string as it is (its bytes that are no UTF-8 replaced, as the record
// promises UTF-8), a boolean as "true" or "false"; anything else (missing, null, a number,
// an array, an object, or no object to look in) as "".
std::string MemberText(const Json::Value& object, const char* name) {
  // JsonCpp throws on a member lookup in a value that is neither an object nor null, such as an
  // array, so this test comes first.
  if (!object.isObject()) return {};
  const Json::Value& member = object[name];
  if (member.isString()) return ReplaceInvalidUtf8(member.asString());
  if (member.isBool()) return member.asBool() ? "true" : "false";
  return {};
}

bool RestLogin(HttpClient& client, const std::string& base, const ProbeTarget& target, DeviceRecord& record) {
  const HttpResponse answer = client.Post(
      base + "/api/login", RestLoginBody(target.settings.user, target.settings.password), kJsonHeader);
  if (!answer.result.ok) return false;
  if (answer.status == 200) return true;
  if (answer.status == 401) {
    record.valid = true;
    record.rest = true;
    record.name = ScannerText(IDS_ACCESS_DENIED);
  }
  return false;
}

// Appends to body, so the caller passes an empty string; a failed request or a status other than
// 200 leaves it as it was.
bool RestGet(HttpClient& client, const std::string& url, std::string& body) {
  HttpResponse answer = client.Get(url, kJsonHeader);
  if (!answer.result.ok || answer.status != 200) return false;
  body += answer.body;
  return true;
}

}  // namespace

// Quoting escapes the values: the user a"b is sent as "a\"b", which keeps the body valid JSON.
std::string RestLoginBody(const std::string& user, const std::string& password) {
  return "{\"userName\":" + Json::valueToQuotedString(user.c_str()) +
         ",\"password\":" + Json::valueToQuotedString(password.c_str()) + "}";
}

bool ReadRestAnswers(const std::string& info, const std::string& network, DeviceRecord& record,
                     std::string& numeric, std::string& oem) {
  Json::Value root;
  if (!ParseJson(info, root)) return false;
  const std::string version = MemberText(root, "version");
  std::string manufacturer = MemberText(root, "manufacturer");
  std::string display;
  (void)SplitFirmwareVersion(version, "V", &oem, &numeric, &display);  // false only without its outputs
  // With manufacturer "A" and OEM text "B" the record shows "A (B)"; without an OEM text it shows
  // "A".
  if (!oem.empty()) manufacturer += " (" + oem + ")";
  record.name = MemberText(root, "name");
  record.firmware = display;
  record.oem = oem;
  record.manufacturer = manufacturer;
  record.location = MemberText(root, "location");
  // The fields set above stay in the record even when this parse fails; valid is left to the
  // caller.
  if (!ParseJson(network, root)) return false;
  // A missing "ipv4" yields a null value, from which MemberText makes an empty MAC address.
  record.mac = MemberText(root.isObject() ? root["ipv4"] : Json::Value(), "mac");
  return true;
}

bool ProbeRestDevice(const ProbeTarget& target, DeviceRecord& record) {
  try {
    HttpClient client(target.settings.http, target.stopRequested);
    client.AcceptAnyCertificate();
    // The login's cookies must reach both reads, hence one client for all three requests.
    client.KeepCookies();
    client.SetCredentials(target.settings.user, target.settings.password);
    const std::string base = (target.settings.useHttps ? "https://" : "http://") + target.address;
    if (!RestLogin(client, base, target, record)) return false;
    // Both answers are fetched before either is parsed, so a failed read leaves the record
    // untouched.
    std::string info, network;
    if (!RestGet(client, base + "/api/system/info", info) ||
        !RestGet(client, base + "/api/system/network/config", network))
      return false;
    std::string numeric, oem;
    if (!ReadRestAnswers(info, network, record, numeric, oem)) return false;
    record.updateState = kUpdateNone;
    record.devId = -1;
    record.valid = true;
    record.rest = true;
    // Runs last because it takes the name and version details that ReadRestAnswers has filled in.
    record.updateText = CheckFirmwareUpdate(record.name, record, numeric, oem, target);
    return true;
  } catch (const std::exception& e) {
    YDbgTrace("REST probe of %s: %s\n", target.address.c_str(), e.what());
    return false;
  }
}
