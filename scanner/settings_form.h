#pragma once
// What the settings dialog decides, without the widgets: the address control's content
// for a subnet and host, and the checks of its data exchange and of OK with their
// messages.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "scanner/scan_settings.h"
#include "support/result.h"

// The four fields of the IP-address control; an empty field has no value.
using AddressFields = std::array<std::optional<int>, 4>;

// SetSubnetAddress: the first three '.'-separated numbers of the subnet text (atoi, each
// kept as one byte) and the host.
AddressFields SubnetAddress(const std::string& subnet, int host);

// Where a text with dots that lands in field `field` of the address control goes (a paste or
// a drop; a typed dot only moves on to the next field): a whole address fills the four
// fields, fewer parts the fields from `field` on, each part whole. Nothing when a part is not
// a number of at most three digits or the parts do not fit. A text without dots is the
// field's own.
struct AddressParts {
  std::size_t first = 0;  // the field of the first part
  std::vector<std::string> parts;
};
std::optional<AddressParts> PlaceAddressText(const std::string& text, std::size_t field);

enum class FormField { None, RangeStart, RangeEnd, Address };

// A refusal's text is the message to show.
struct [[nodiscard]] FormCheck {
  Result result;
  FormField field = FormField::None;  // the control to give the focus
  std::size_t addressField = 3;       // with FormField::Address: the field of the address at fault
};

// Data exchange: the range start (0..254) and the end as typed into its edit (an integer
// in 1..254); on success the end is stored.
FormCheck ExchangeRanges(int rangeStart, const std::string& rangeEndText, ScanSettings& settings);

// OK: the data exchange with the start the address control shows, a complete address whose
// subnet numbers lie in 0..254 like the start, then an end not before the start. On success
// the subnet ("%d.%d.%d.*") and both range numbers are stored; otherwise the settings are
// left as they were.
FormCheck AcceptSettingsForm(const AddressFields& address, const std::string& rangeEndText,
                             ScanSettings& settings);

// The run's subnets at start: this PC's own first, then the stored ones not among them;
// the first of them is selected when lookout.ini names none.
void OfferLocalSubnets(const std::vector<std::string>& localSubnets, ScanSettings& run);

// The dialog's "Stored entries": the stored subnets and the selected one, sorted, each once.
std::vector<std::string> StoredEntries(const ScanSettings& run);

// OK in the settings dialog: the run takes everything edited but the list of subnets, which
// keeps its own and gains the chosen subnet when it is new.
void TakeEditedSettings(const ScanSettings& edited, ScanSettings& run);

// The end of a run: the settings go to lookout.ini in programDir. When the file cannot take
// them, the user is told which file it is.
void SaveSettingsAtExit(const std::string& programDir, const LookoutSettings& settings,
                        platform::MessageBoxes& boxes);
