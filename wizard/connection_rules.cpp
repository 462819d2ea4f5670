/*
 * Turns the text of the address and port fields into checked values, words the output lines of a
 * device check, and keeps the adapter-type list and the run's temporary directory. The readers
 * write their out parameter only on success, so a caller's old value survives bad input. In the
 * type list a null entry marks the placeholder, which both InsertTypePlaceholder and ChooseType
 * rely on. RunTempDir uses an empty path to mean that there is no directory.
 */
#include "wizard/connection_rules.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/text_table.h"
#include "support/directory.h"
#include "support/paths.h"
#include "wizard/firmhand_strings.h"

std::uint32_t DeviceAddress::Number() const {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::string DeviceAddress::Text() const {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

bool DeviceAddress::IsDefault() const { return Text() == kDefaultDeviceAddress; }

DottedForm ReadDottedAddress(const std::string& text, DeviceAddress* address) {
  const std::string dotted = trim(text);
  if (string_token_count(dotted, ".", false) != 4) return DottedForm::NotDotted;
  std::array<int, 4> numbers{};
  for (int i = 0; i < 4; ++i) {
    const std::string field = trim(string_token(dotted, ".", i + 1, false));
    if (!is_digits(field.c_str())) return DottedForm::NotDotted;
    // Digits beyond the fourth can only make the number larger; counting stops there.
    int value = 0;
    // Stopping above 255 also keeps value from overflowing on long digit strings: "99999" is left
    // at 999 after three digits.
    for (std::size_t d = 0; d < field.size() && value <= 255; ++d) value = value * 10 + (field[d] - '0');
    numbers[static_cast<std::size_t>(i)] = value;
  }
  // Ranges are looked at only after all four fields proved to be digits, so "300.1.2.x" is a host
  // name and not an address out of range.
  for (int value : numbers)
    if (value > 255) return DottedForm::OutOfRange;
  if (address)
    for (std::size_t i = 0; i < 4; ++i) address->bytes[i] = static_cast<std::uint8_t>(numbers[i]);
  return DottedForm::Address;
}

Result ReadPortField(const std::string& text, int* port) {
  // Texts of the connection page that have no string-table id of their own.
  constexpr int kPortRangeText = 9101;
  constexpr int kNoIntegerText = 9102;
  std::string number = trim(text);
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is removed by hand.
  if (!number.empty() && number.front() == '+') number.erase(0, 1);
  long long value = 0;
  const char* end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  // Text left over after the digits, as in "80x", is no integer. A number too long for long long
  // is still one, so it falls through to the range message below, as "70000" and "-1" do.
  if (number.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
    return Result::Failure("port field: " + text,
                           firmhand::WindowString(kConnectionTemplate, kNoIntegerText));
  if (error == std::errc::result_out_of_range || value < 0 || value > kHighestPort)
    return Result::Failure(
        "port field: " + text,
        platform::FormatText(firmhand::WindowString(kConnectionTemplate, kPortRangeText), 0, kHighestPort));
  *port = static_cast<int>(value);
  return Result::Success();
}

std::string ReplyLine(const DeviceAddress& address) { return address.Text() + " replied\r\n"; }

std::string NoReplyLine(const DeviceAddress& address, int lastError) {
  return "Failed to connect to " + address.Text() + ", last error was: " + std::to_string(lastError) + "\r\n";
}

// Without a line end, so that PortCheckResult's text continues the same line: "Checking port 4000
// ... OK".
std::string PortCheckLine(int port) { return "Checking port " + std::to_string(port) + " ..."; }

std::string PortCheckResult(bool ok) { return ok ? " OK" : " FAILED"; }

std::vector<TypeListItem> FillTypeList(const std::vector<AdapterTypeEntry>& types) {
  std::vector<TypeListItem> items;
  // The items point into `types`, which must outlive them and must not be resized meanwhile.
  for (const AdapterTypeEntry& type : types) items.push_back({type.displayName, &type});
  return items;
}

void InsertTypePlaceholder(std::vector<TypeListItem>& items) {
  if (!items.empty() && !items.front().entry) return;
  items.insert(items.begin(), TypeListItem{firmhand::LoadString(firmhand::IDS_CHOOSE_MODEL), nullptr});
}

TypeChoice ChooseType(const TypeListItem* item) {
  TypeChoice choice;
  if (!item || !item->entry) return choice;
  choice.selectedType = item->entry;
  choice.description = item->entry->description;
  choice.showLink = !item->entry->info.empty();
  choice.nextEnabled = true;
  return choice;
}

Result RunTempDir::RenewResult() {
  constexpr int kNotCreatedText = 1349110;
  constexpr const char* kPrefix = "flash";
  Remove();
  path_.clear();  // an old tree that could not be removed is no longer the run's
  const std::string base = temp_base_directory();
  // The first name this call tries: the one the user is told of when none can be made.
  std::string first, name;
  (void)CXTempDir::MakeTempName(&first, &name, base.c_str(), kPrefix, nullptr,
                                maker_.nextNumber < maker_.maxNumber ? maker_.nextNumber : 1);
  // Cleared so that an older error is not reported as the reason; if it is still 0 after the
  // failure, EEXIST is reported.
  errno = 0;
  if (maker_.CreateUnique(base.c_str(), kPrefix, nullptr, name)) {
    path_ = join_path(base, name);
    return Result::Success();
  }
  // Every name failed alike; the last try's reason is theirs.
  const std::string reason = std::strerror(errno != 0 ? errno : EEXIST);
  return Result::Failure("create " + first + ": " + reason,
                         platform::FormatText(firmhand::LoadString(kNotCreatedText), first, reason));
}

// Goes by the stored path alone; whether the directory still exists on disk is not looked at.
Result RunTempDir::Ensure() { return path_.empty() ? RenewResult() : Result::Success(); }

void RunTempDir::Remove() {
  if (path_.empty()) return;
  CXDirEx tree;
  // The path is kept when removal fails, so a later Remove can try again.
  if (tree.RemoveTree(path_.c_str(), "*.*", true)) path_.clear();
}
