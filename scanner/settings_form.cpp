/*
 * Checks what was entered in the settings dialog and carries subnets between the edited settings
 * and the run's. AcceptSettingsForm works on a copy: ExchangeRanges checks the range, then the
 * four address parts are tested, and the copy replaces the caller's settings once everything
 * passes. A failure names the field it belongs to. The functions after it maintain the subnet list
 * and report a failed save.
 */
#include "scanner/settings_form.h"

#include <algorithm>
#include <cstdlib>

#include "scanner/lookout_texts.h"
#include "support/paths.h"
#include "support/token.h"

namespace {

constexpr std::size_t kAddressDigits = 3;

FormCheck Failed(std::string message, FormField field) {
  return FormCheck{Result::Failure(std::move(message)), field};
}

FormCheck RangeFailure(int low, int high, FormField field) {
  return Failed(LookoutFormat(WindowText(kSettingsTemplate, kRangeMessage), low, high), field);
}

FormCheck AtAddressField(FormCheck check, std::size_t field) {
  check.addressField = field;
  return check;
}

// An integer as the class library's data exchange reads one: optional blanks and sign, digits.
std::optional<int> ParseInteger(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything but blanks after the digits refuses the whole text: "12 " gives 12, "12x" gives
  // nothing.
  if (*end != '\0' || value < -2147483647L || value > 2147483647L) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<AddressParts> PlaceAddressText(const std::string& text, std::size_t field) {
  AddressParts placed{field, {}};
  std::size_t begin = 0;
  for (;;) {
    const std::size_t dot = text.find('.', begin);
    std::string part = text.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
    if (part.size() > kAddressDigits || part.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    placed.parts.push_back(std::move(part));
    if (dot == std::string::npos) break;
    begin = dot + 1;
  }
  const std::size_t fields = std::tuple_size_v<AddressFields>;
  if (placed.parts.size() == fields) placed.first = 0;
  // Parts that would run past the last field refuse the whole text: "1.2" for field 3 would need a
  // fifth field.
  if (placed.first + placed.parts.size() > fields) return std::nullopt;
  return placed;
}

AddressFields SubnetAddress(const std::string& subnet, int host) {
  AddressFields fields;
  for (int n = 0; n < 3; ++n) {
    const std::string field = CVToken::GetField(subnet.c_str(), n + 1, ".", false).substr(0, 7);
    // Text that is no number gives 0, and the cast keeps the low eight bits, so 300 becomes 44.
    fields[static_cast<std::size_t>(n)] = static_cast<unsigned char>(std::atoi(field.c_str()));
  }
  fields[3] = static_cast<unsigned char>(host);
  return fields;
}

// Checks both ends but stores the end alone; the caller sets the start. The end must be at least
// 1, while the start may be 0.
FormCheck ExchangeRanges(int rangeStart, const std::string& rangeEndText, ScanSettings& settings) {
  if (rangeStart < 0 || rangeStart > 254) return RangeFailure(0, 254, FormField::RangeStart);
  const std::optional<int> end = ParseInteger(rangeEndText);
  if (!end) return Failed(WindowString(kSettingsTemplate, kIntegerMessage), FormField::RangeEnd);
  if (*end < 1 || *end > 254) return RangeFailure(1, 254, FormField::RangeEnd);
  settings.rangeEnd = *end;
  return FormCheck{Result::Success()};
}

FormCheck AcceptSettingsForm(const AddressFields& address, const std::string& rangeEndText,
                             ScanSettings& settings) {
  ScanSettings accepted = settings;
  // An empty host field borrows the present start, so that the range check has a number to work
  // on; the loop below still refuses the empty field.
  const int shownStart = address[3].value_or(accepted.rangeStart);
  if (FormCheck exchange = ExchangeRanges(shownStart, rangeEndText, accepted); !exchange.result.ok)
    return exchange;
  // Must run before the code below, which reads all four optionals without testing them again.
  for (std::size_t n = 0; n < address.size(); ++n) {
    if (!address[n]) return AtAddressField(Failed(LookoutText(IDS_INVALID_ADDRESS), FormField::Address), n);
  }
  // The subnet's numbers take what the host number takes: one beyond would make a subnet text
  // that the scan resolves as host names.
  for (std::size_t n = 0; n < 3; ++n) {
    if (*address[n] < 0 || *address[n] > 254)
      return AtAddressField(RangeFailure(0, 254, FormField::Address), n);
  }
  accepted.subnet = LookoutFormat(IDS_SUBNET_FORMAT, *address[0], *address[1], *address[2]);
  accepted.rangeStart = *address[3];
  // Equal ends are accepted and mean one host: 5 to 5 passes, 6 to 5 fails.
  if (accepted.rangeEnd < accepted.rangeStart)
    return Failed(LookoutText(IDS_INVALID_RANGE), FormField::RangeEnd);
  settings = accepted;
  return FormCheck{Result::Success()};
}

// Local subnets come first and stored ones follow unless already listed: local A with stored B and
// A gives A, B. With no subnet selected, the first of the list is taken, a local one if there is
// any.
void OfferLocalSubnets(const std::vector<std::string>& localSubnets, ScanSettings& run) {
  std::vector<std::string> subnets = localSubnets;
  for (const auto& stored : run.storedSubnets) {
    if (std::find(subnets.begin(), subnets.end(), stored) == subnets.end()) subnets.push_back(stored);
  }
  run.storedSubnets = std::move(subnets);
  if (run.subnet.empty() && !run.storedSubnets.empty()) run.subnet = run.storedSubnets.front();
}

std::vector<std::string> StoredEntries(const ScanSettings& run) {
  std::vector<std::string> entries = run.storedSubnets;
  entries.push_back(run.subnet);
  std::sort(entries.begin(), entries.end());
  // std::unique removes equal neighbours only, so the list has to be sorted first.
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

void TakeEditedSettings(const ScanSettings& edited, ScanSettings& run) {
  // Moved out before the assignment, which would replace the run's list with the edited one. The
  // run keeps its own list and gains at most the selected subnet.
  std::vector<std::string> subnets = std::move(run.storedSubnets);
  run = edited;
  run.storedSubnets = std::move(subnets);
  if (std::find(run.storedSubnets.begin(), run.storedSubnets.end(), run.subnet) == run.storedSubnets.end()) {
    run.storedSubnets.push_back(run.subnet);
  }
}

void SaveSettingsAtExit(const std::string& programDir, const LookoutSettings& settings,
                        platform::MessageBoxes& boxes) {
  // The message box names the file; the reason held in the Result is not shown.
  if (SaveSettings(programDir, settings).ok) return;
  boxes.Show(
      LookoutFormat(WindowText(kSettingsTemplate, kNotSavedMessage), join_path(programDir, kLookoutIni)),
      platform::BoxButtons::Ok, platform::BoxIcon::Exclamation);
}
