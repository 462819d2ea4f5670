// The window decisions of Lookout without a display: texts, the device list, the button
// rules, the status label and the settings dialog's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <set>

#include "scanner/device_list.h"
#include "scanner/lookout_texts.h"
#include "scanner/scan_view.h"
#include "scanner/scanner_texts.h"
#include "scanner/settings_form.h"

namespace {

// The selected language is shared by the whole process. Tests that switch it use this fixture, so
// that later tests which expect English texts do not depend on the order they run in.
class InLanguage : public testing::Test {
 protected:
  void TearDown() override { SelectLookoutLanguage("en_US.UTF-8"); }
};

// updateText, manufacturer, mac and location stay unset, so a test that looks at those columns
// fills them itself. The state does not bring a matching updateText with it.
DeviceRecord Device(const std::string& name, const std::string& ip, int state = kUpdateNone) {
  DeviceRecord device;
  device.name = name;
  device.ip = ip;
  device.firmware = "4.26";
  device.updateState = state;
  device.valid = true;
  return device;
}

// Reads the cells from top to bottom as the list holds them now, which makes the result show the
// current sort order. column has to be a valid index into the cells.
std::vector<std::string> Column(const DeviceList& list, int column) {
  std::vector<std::string> cells;
  for (const auto& row : list.Rows()) cells.push_back(row.cells[static_cast<std::size_t>(column)]);
  return cells;
}

// ---- texts

TEST_F(InLanguage, BothLanguagesCarryEveryText) {
  platform::TextTable& texts = LookoutTexts();
  ASSERT_EQ(texts.Languages(), (std::vector<std::string>{"de", "en"}));
  // Every id of one table is in the other: a missing German text would show English.
  const std::vector<int> ids = texts.Ids("en");
  EXPECT_EQ(texts.Ids("de"), ids);
  // Comparing the two id lists would also pass if both tables were empty or cut short; this lower
  // bound catches that.
  EXPECT_GE(ids.size(), 70u);
  // The same printf fields in the same order, so a translation cannot misread arguments.
  auto fields = [](const std::string& text) {
    // Collects the character after each percent sign: "Network from %s%d to %s%d" gives "sdsd".
    // The loop stops one short of the end so that ++i stays inside the text, and a field with a
    // width would be recorded by its first character alone.
    std::string found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '%') found += text[++i];
    }
    return found;
  };
  for (int id : ids) {
    SelectLookoutLanguage("de_DE.UTF-8");
    // Kept as a string of its own, because the language changes before the two texts are compared.
    // The locale "C" must lead to English.
    const std::string german = LookoutText(id);
    SelectLookoutLanguage("C");
    const std::string english = LookoutText(id);
    EXPECT_FALSE(german.empty()) << id;
    EXPECT_EQ(fields(german), fields(english)) << id;
  }
}

// Every entry of the string table and every text of the windows, byte for byte, in the
// language of a locale with a region of its own.
TEST_F(InLanguage, EveryTextInBothLanguages) {
  // Ids 101 to 135 are given as plain numbers. The texts of windows get their id from WindowText,
  // built from the template and the control, with kCaption for the title. The template matters:
  // control 2 is "Abbrechen" in the settings dialog but "Abbruch" in the firmware dialog. A
  // changed text has to be changed here as well.
  struct Case {
    int id;
    const char* english;
    const char* german;
  } cases[] = {
      {101, "&About Lookout...", "&Über Lookout..."},
      {102, "&Stop search", "&Suche anhalten"},
      {103, "&Start search", "&Suche starten"},
      {104,
       "A newer firmware update for this device is available:\n\nVersion on device is %s\nVersion on local "
       "disk is %s\nVersion on Norvane website is %s.\n\nIf you select \"Download\" the new firmware will be "
       "downloaded to your computer, if you select \"Update\" the Firmhand Update Tool will be spawned.",
       "Eine neue Firmwareversion ist für dieses Gerät verfügbar:\n\nVersion auf dem Gerät: %s\nLokal "
       "vorhandene Version: %s\nVersion auf der Norvane-Webseite: %s\n\nWenn Sie \"Download\" wählen wird "
       "die neue Firmware heruntergeladen, wählen Sie \"Update\" wird der Firmhand zum Update der "
       "vorhandenen Firmware gestartet."},
      {105, "Download firmware", "Download Firmware"},
      {106, "Download firmware %s", "Download Firmware %s"},
      {107, "Download or update firmware", "Download oder Update Firmware"},
      {108, "Update to firmware %s", "Update auf Firmware %s"},
      {109,
       "A newer firmware update for this device is available:\n\nVersion on device is %s\nVersion on Norvane "
       "website is %s.\n\nIf you select \"Download\" the new firmware will be downloaded to your computer.",
       "Eine neue Firmwareversion ist für dieses Gerät verfügbar:\n\nVersion auf dem Gerät: %s\nVersion auf "
       "der Norvane-Webseite: %s\n\nWenn Sie \"Download\" wählen wird die neue Firmware heruntergeladen."},
      {110,
       "After downloading unzip the file \"update%s.zip\" and restart SETUP.EXE in the directory where you "
       "have unpacked it.",
       "Entpacken Sie die Datei \"update%s.zip\" nach dem Herunterladen und starten Sie SETUP.EXE aus dem "
       "Verzeichnis, in das Sie die Dateien entpackt haben."},
      {111,
       "Warning!\n\nAre you sure that you want to replace the newer firmware version %s on the device with "
       "the older firmware version %s?",
       "Achtung!\n\nWollen Sie die neuere Firmware-Version %s auf dem Gerät wirklich mit der älteren "
       "Firmware-Version %s ersetzen?"},
      {112, "Update firmware", "Update Firmware"},
      {113, "Device", "Gerät"},
      {114, "Firmware", "Firmware"},
      {115, "Update", "Update"},
      {116, "Manufacturer (OEM)", "Hersteller (OEM)"},
      {117, "MAC Address", "MAC-Adresse"},
      {118, "IP Address", "IP-Adresse"},
      {119, "Location", "Ort"},
      {120, "Not possible", "Nicht möglich"},
      {121, "Info N/A", "Info N/A"},
      {122, "Available (%s)", "Verfügbar (%s)"},
      {123, "Up to date", "Nicht nötig"},
      {124, "No device found", "Kein Gerät gefunden"},
      {125, "Scan 10.10.10.10", "Scanne 10.10.10.10"},
      {126, " and ", " und "},
      {127, "Network from %s%d to %s%d", "Netzwerk von %s%d bis %s%d"},
      {128, "No search defined!", "Keine Suche definiert!"},
      {129, "  -  scanning ", "  -  scanne "},
      {130, "Invalid IP address", "Ungültige IP-Adresse"},
      {131, "%d.%d.%d.*", "%d.%d.%d.*"},
      {132,
       "Warning!\n\nAre you sure that you want to replace the firmware of OEM %d with the firmware of OEM "
       "%d?\n\nThe device may be broken after the update or can work incorrectly!",
       "Achtung!\n\nWollen Sie die Firmware des OEM %d mit der Firmware des OEM %d ersetzen?\n\nDas Gerät "
       "kann danach beschädigt sein bzw. nicht richtig funktionieren!"},
      {133, "Invalid IP range", "Ungültiger IP-Bereich."},
      {134, "Access denied!", "Zugriff verweigert!"},
      {135,
       "After downloading go to \"Setup/System/Update\" on the AX330 and drop the file \"update%s.tar.gz\" "
       "in the corresponding field.",
       "Gehen Sie auf dem AX330 nach dem Herunterladen der Datei auf die Seite \"Einrichtung/System/Update\" "
       "und ziehen Sie die Datei \"update%s.tar.gz\" in das entsprechende Feld."},
      {WindowText(kMainTemplate, kCaption), "Lookout", "Lookout"},
      {WindowText(kMainTemplate, 1), "&Exit", "&Beenden"},
      {WindowText(kMainTemplate, 1002), "Local network", "Local network"},
      {WindowText(kMainTemplate, 1003), "&Settings ...", "&Einstellungen ..."},
      {WindowText(kMainTemplate, 1004), "&Refresh List", "&Suche starten"},
      {WindowText(kMainTemplate, 1005), "&Configure Device", "Gerät &konfigurieren"},
      {WindowText(kMainTemplate, 1006), "&Visit Device", "Gerät &aufrufen"},
      {WindowText(kMainTemplate, 1007), "&Update Firmware", "&Update Firmware"},
      {WindowText(kSettingsTemplate, kCaption), "Settings for network scanning",
       "Einstellungen der Netzwerksuche"},
      {WindowText(kSettingsTemplate, 1004), "S&earch for 10.10.10.10", "&Suche nach 10.10.10.10"},
      {WindowText(kSettingsTemplate, 1005), "&Search on Subnet:", "&Durchsuche Subnetz:"},
      {WindowText(kSettingsTemplate, 1006), "&Autosearch at startup",
       "&Automatische Suche nach Programmstart"},
      {WindowText(kSettingsTemplate, 1007), "&Secure connection (HTTPS)", "&Sichere Verbindung (HTTPS)"},
      {WindowText(kSettingsTemplate, 2), "Cancel", "Abbrechen"},
      {WindowText(kSettingsTemplate, 9001), "Network", "Netzwerk"},
      {WindowText(kSettingsTemplate, 9003), "Stored entries:", "Vorhandene Einträge:"},
      {WindowText(kSettingsTemplate, 9004), "AX330 settings", "AX330-Einstellungen"},
      {WindowText(kSettingsTemplate, 9005), "&Username:", "Benutzer:"},
      {WindowText(kSettingsTemplate, 9006), "&Password:", "Kennwort:"},
      {WindowText(kFirmwareTemplate, kCaption), "Download Firmware", "Download Firmware"},
      {WindowText(kFirmwareTemplate, 2), "Cancel", "Abbruch"},
      {WindowText(kNoRouteTemplate, kCaption), "Information", "Information"},
      {WindowText(kNoRouteTemplate, 1010), "&Don't show this message again.",
       "&Diesen Hinweis nicht wieder anzeigen."},
      {WindowText(kNoRouteTemplate, 9001), "No route?", "Keine Route?"},
      {WindowText(kNoRouteTemplate, 9002), "Unable to scan device with IP address 10.10.10.10.",
       "Gerät mit der IP-Adresse 10.10.10.10 nicht auffindbar."},
      {WindowText(kNoRouteTemplate, 9003),
       "Restart Lookout with administrative rights: Right click on Lookout and choose \"Run as "
       "administrator\".",
       "Starten Sie Lookout mit administrativen Rechten erneut: Rechtsklick auf Lookout, dort \"Als "
       "Administrator "
       "ausführen\" auswählen."},
      {WindowText(kAboutTemplate, kCaption), "About Lookout", "Über Lookout"},
  };
  for (const Case& c : cases) {
    // The region must not matter: en_GB has to give the English table and de_AT the German one.
    SelectLookoutLanguage("en_GB.UTF-8");
    EXPECT_EQ(LookoutText(c.id), c.english) << c.id;
    SelectLookoutLanguage("de_AT.UTF-8");
    EXPECT_EQ(LookoutText(c.id), c.german) << c.id;
  }
}

// The scanner asks by its IDS_ names and must get the same tables as the windows, in the language
// selected at the time of the call. ScannerTextWith puts its argument in the place of the %s of
// the text.
TEST_F(InLanguage, TheScannersTextsComeFromTheTables) {
  SelectLookoutLanguage("de_DE.UTF-8");
  EXPECT_EQ(ScannerText(IDS_UPDATE_UP_TO_DATE), "Nicht nötig");
  EXPECT_EQ(ScannerTextWith(IDS_UPDATE_AVAILABLE, "4.30"), "Verfügbar (4.30)");
  EXPECT_EQ(ScannerText(IDS_ACCESS_DENIED), "Zugriff verweigert!");
  SelectLookoutLanguage("en_US.UTF-8");
  EXPECT_EQ(ScannerText(IDS_UPDATE_NOT_POSSIBLE), "Not possible");
}

// ---- device list

TEST(DeviceListOrder, EveryColumnBothWays) {
  // The three devices differ in every column, and no column has them in the order they are added,
  // or else an unsorted list could pass. Names and locations mix upper and lower case: by plain
  // byte order "ax320" would come after "KRX2 4MB" and "Roof" before "attic", so the expected
  // order proves that case is ignored.
  DeviceList list;
  DeviceRecord a = Device("ax320", "192.168.1.10");
  a.firmware = "4.30", a.updateText = "Up to date", a.manufacturer = "Velmor (12)",
  a.mac = "00:11:22:33:44:02", a.location = "cellar";
  DeviceRecord b = Device("AX310e", "192.168.1.9");
  b.firmware = "3.99", b.updateText = "Not possible", b.manufacturer = "ACME", b.mac = "00:11:22:33:44:01",
  b.location = "Roof";
  DeviceRecord c = Device("KRX2 4MB", "192.168.1.100");
  c.firmware = "4.26", c.updateText = "Info N/A", c.manufacturer = "zeta", c.mac = "00:11:22:33:44:03",
  c.location = "attic";
  for (const auto& d : {a, b, c}) list.Add(d);

  const std::vector<std::vector<std::string>> ascending = {
      {"AX310e", "ax320", "KRX2 4MB"},
      {"3.99", "4.26", "4.30"},
      {"Info N/A", "Not possible", "Up to date"},
      {"ACME", "Velmor (12)", "zeta"},
      {"00:11:22:33:44:01", "00:11:22:33:44:02", "00:11:22:33:44:03"},
      {"192.168.1.9", "192.168.1.10", "192.168.1.100"},  // host parts padded: 009 < 010 < 100
      {"attic", "cellar", "Roof"},
  };
  for (int column = 0; column < kColumnCount; ++column) {
    // The first call for a column sorts ascending, although the column before was left descending.
    // The second call for the same column turns the order round.
    list.SortBy(column);
    EXPECT_TRUE(list.SortAscending());
    EXPECT_EQ(Column(list, column), ascending[static_cast<std::size_t>(column)]) << column;
    list.SortBy(column);
    EXPECT_FALSE(list.SortAscending());
    auto descending = ascending[static_cast<std::size_t>(column)];
    // Reversing the ascending order is a fair expectation because no two devices share a value in
    // a column; with equal values the order among them would matter too.
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(Column(list, column), descending) << column;
  }
}

TEST(DeviceListOrder, ANewScanComesUnsorted) {
  DeviceList list;
  list.Add(Device("b", "192.168.1.2"));
  list.Add(Device("a", "192.168.1.1"));
  list.SortBy(0);
  list.SortBy(0);  // descending
  list.Clear();
  // After Clear no column counts as sorted, so the devices added next stay in the order of
  // arrival: a, c, b.
  EXPECT_EQ(list.SortColumn(), -1);
  list.Add(Device("a", "192.168.1.1"));
  list.Add(Device("c", "192.168.1.3"));
  list.Add(Device("b", "192.168.1.2"));
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a", "c", "b"}));  // as found
  list.SortBy(0);  // the same column as before the scan: ascending
  EXPECT_TRUE(list.SortAscending());
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a", "b", "c"}));
}

// The IP column compares by the host part. "10" has no dot at all and ".5" nothing ahead of it,
// and both must come out equal to a full address, as must a null device. The last argument is the
// direction: with it false, the sign for names "a" and "c" turns from negative to positive.
TEST(DeviceListOrder, AddressesWithoutAHostPartCompareEqual) {
  const DeviceRecord a = Device("a", "10");
  const DeviceRecord b = Device("b", ".5");
  const DeviceRecord c = Device("c", "192.168.1.5");
  EXPECT_EQ(CompareDevices(&a, &c, kIpColumn, true), 0);
  EXPECT_EQ(CompareDevices(&b, &c, kIpColumn, true), 0);
  EXPECT_EQ(CompareDevices(nullptr, &c, 0, true), 0);
  EXPECT_LT(CompareDevices(&a, &c, 0, true), 0);
  EXPECT_GT(CompareDevices(&a, &c, 0, false), 0);
}

// The selection belongs to the device and not to the row number. "c" starts in row 0, moves to row
// 2 when sorted ascending and back to row 0 when descending. A device added later goes to the end
// without a new sort, so it does not shift the selected row, and Clear drops the selection.
TEST(DeviceListSelection, FollowsItsDeviceThroughSortsAndNewRows) {
  DeviceList list;
  list.Add(Device("c", "192.168.1.3"));
  list.Add(Device("a", "192.168.1.1"));
  list.Add(Device("b", "192.168.1.2"));
  list.Select(0);  // "c"
  list.SortBy(0);
  ASSERT_NE(list.SelectedDevice(), nullptr);
  EXPECT_EQ(list.SelectedDevice()->name, "c");
  EXPECT_EQ(list.Selected(), 2);
  list.SortBy(0);  // descending
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_EQ(list.SelectedDevice()->name, "c");
  list.Add(Device("d", "192.168.1.4"));  // a late report appends, the selection stays
  EXPECT_EQ(list.SelectedDevice()->name, "c");
  list.Clear();
  EXPECT_EQ(list.Selected(), -1);
  EXPECT_EQ(list.SelectedDevice(), nullptr);
}

// Finish returns the row it selects, or -1 when no device is listed. In that case it adds a row
// with the given text in the first cell and no device behind it. Code that acts on a selection
// therefore has to ask SelectedDevice for null and not rely on the row number.
TEST(DeviceListEnd, NoDeviceRowOnlyWhileNoDeviceIsListed) {
  DeviceList list;
  EXPECT_EQ(list.Finish("No device found"), -1);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Rows()[0].cells[0], "No device found");
  EXPECT_FALSE(list.Rows()[0].device);
  list.Select(0);
  EXPECT_EQ(list.SelectedDevice(), nullptr);  // the row carries no device
  // A late probe: its device replaces the row.
  list.Add(Device("late", "192.168.1.7"));
  // Still one row: the device has taken the place of the message and does not stand below it. The
  // selection that lay on the message row is gone as well.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Rows()[0].cells[0], "late");
  EXPECT_EQ(list.Selected(), -1);
  // A finished list with rows and no selection selects row 0.
  EXPECT_EQ(list.Finish("No device found"), 0);
  EXPECT_EQ(list.SelectedDevice()->name, "late");
  EXPECT_EQ(list.Count(), 1);
}

// The third cell comes from updateText and not from the state. The order is the one the column
// numbers elsewhere rely on, with the address in column 5.
TEST(DeviceListCells, SevenColumnsInTheirOrder) {
  DeviceRecord d = Device("AX320", "192.168.1.5", kUpdateAvailable);
  d.updateText = "Available (4.30)", d.manufacturer = "Velmor (12)", d.mac = "mac", d.location = "loc";
  EXPECT_EQ(DeviceCells(d), (std::vector<std::string>{"AX320", "4.26", "Available (4.30)", "Velmor (12)",
                                                      "mac", "192.168.1.5", "loc"}));
}

// ---- UpdateButtons

TEST(ButtonRules, EnableTable) {
  // Visit and Configure depend on a row alone. Update has three cases: without a row it needs
  // Firmhand, which then starts without a device; with kUpdateNone it needs Firmhand too; with
  // kUpdateAvailable it works without, as a download is possible. kUpdateNotPossible switches it
  // off even when Firmhand is there.
  struct Case {
    bool row;
    int state;
    bool firmhand;
    bool visit, update;
  } cases[] = {
      {false, 0, false, false, false},
      {false, 0, true, false, true},
      {true, kUpdateNone, false, true, false},
      {true, kUpdateNone, true, true, true},
      {true, kUpdateAvailable, false, true, true},
      {true, kUpdateAvailable, true, true, true},
      {true, kUpdateNotPossible, false, true, false},
      {true, kUpdateNotPossible, true, true, false},
  };
  for (const Case& c : cases) {
    const DeviceRecord device = Device("d", "192.168.1.1", c.state);
    const DeviceButtons buttons = ButtonsFor(c.row ? &device : nullptr, c.firmhand);
    EXPECT_EQ(buttons.visit, c.visit) << c.row << c.state << c.firmhand;
    EXPECT_EQ(buttons.configure, c.visit);
    EXPECT_EQ(buttons.update, c.update) << c.row << c.state << c.firmhand;
  }
}

// ---- status label, probe count, "No route?", Visit

TEST_F(InLanguage, StatusLabelInBothLanguages) {
  ScanSettings s;
  s.subnet = "192.168.1.*";
  s.rangeStart = 1;
  s.rangeEnd = 254;
  struct Case {
    int scan10, scanSubnet;
    const char* suffix;
    const char* english;
    const char* german;
  } cases[] = {
      {1, 1, "192.168.1.17",
       "Scan 10.10.10.10 and Network from 192.168.1.1 to 192.168.1.254  -  scanning 192.168.1.17",
       "Scanne 10.10.10.10 und Netzwerk von 192.168.1.1 bis 192.168.1.254  -  scanne 192.168.1.17"},
      {1, 0, "", "Scan 10.10.10.10", "Scanne 10.10.10.10"},
      {0, 1, "", "Network from 192.168.1.1 to 192.168.1.254", "Netzwerk von 192.168.1.1 bis 192.168.1.254"},
      {0, 0, "10.10.10.10", "No search defined!", "Keine Suche definiert!"},
  };
  for (const Case& c : cases) {
    s.scan10 = c.scan10;
    s.scanSubnet = c.scanSubnet;
    SelectLookoutLanguage("en_US");
    EXPECT_EQ(FormatStatusLabel(s, c.suffix), c.english);
    SelectLookoutLanguage("de_DE");
    EXPECT_EQ(FormatStatusLabel(s, c.suffix), c.german);
  }
  SelectLookoutLanguage("en_US");
  s.scan10 = 0;
  s.scanSubnet = 1;
  // A subnet text without dots has no usable prefix, so the numbers stand alone.
  s.subnet = "nodots";
  EXPECT_EQ(FormatStatusLabel(s, ""), "Network from 1 to 254");
}

TEST(ScanView, ProbeCountMatchesTheEngine) {
  ScanSettings s;
  struct Case {
    int scan10, scanSubnet, start, end, count;
  } cases[] = {{0, 0, 1, 254, 0}, {1, 0, 1, 254, 1}, {1, 1, 1, 254, 255},  {0, 1, 5, 9, 5},
               {1, 1, 5, 9, 6},   {0, 1, 9, 5, 0},   {0, 1, -5, 300, 255}, {1, 1, 0, 0, 2}};
  for (const Case& c : cases) {
    s.scan10 = c.scan10, s.scanSubnet = c.scanSubnet, s.rangeStart = c.start, s.rangeEnd = c.end;
    EXPECT_EQ(ProbeCount(s), c.count) << c.start << ".." << c.end;
  }
}

TEST(ScanView, NoRouteOnlyWhenItCanHelp) {
  ScanSettings s;
  s.scan10 = 1;
  EXPECT_TRUE(NoRouteDue(s, false, false, false));
  EXPECT_FALSE(NoRouteDue(s, true, false, false));  // 10.10.10.10 answered
  EXPECT_FALSE(NoRouteDue(s, false, true, false));  // may add routes
  EXPECT_FALSE(NoRouteDue(s, false, false, true));  // switched off for this run
  s.scan10 = 0;
  EXPECT_FALSE(NoRouteDue(s, false, false, false));  // not scanned
}

// The device must be a REST one and HTTPS must be on. With either missing the address falls back
// to http, so the setting does not affect the older adapters.
TEST(ScanView, VisitUsesHttpsOnlyForRestDevicesWithHttpsOn) {
  DeviceRecord d = Device("AX330", "192.168.1.20");
  EXPECT_EQ(VisitAddress(d, true), "http://192.168.1.20");
  d.rest = true;
  EXPECT_EQ(VisitAddress(d, true), "https://192.168.1.20");
  EXPECT_EQ(VisitAddress(d, false), "http://192.168.1.20");
}

// The width of a text in a made-up font: each byte its own advance, as fonts add up the
// advances of their glyphs.
using Advances = std::function<int(unsigned char)>;
// Bytes above 127, as in the UTF-8 form of an umlaut, can be negative as plain char, and the
// isdigit family may not be called with such values; hence the cast. An umlaut counts as two
// bytes, in the widest texts and in the compared ones alike.
int Width(const std::string& text, const Advances& advance) {
  int width = 0;
  for (const char c : text) width += advance(static_cast<unsigned char>(c));
  return width;
}

TEST_F(InLanguage, WidestColumnTextsAreAsWideAsEveryTextOfTheirForm) {
  // Fonts whose widest digit, hex letter and separator differ: upper-case letters widest and
  // digits of mixed widths; a narrow-digit font whose widest digit is 4 and whose lower-case
  // hex letters are wider than the upper-case ones.
  const Advances fonts[] = {
      [](unsigned char c) {
        // Digits are 5, 6 or 7 wide here by their remainder modulo 3, so 2, 5 and 8 are the
        // widest. D is the widest letter and a hyphen is narrower than a colon.
        return std::isdigit(c) ? 5 + (c - '0') % 3 : c == 'D' ? 9 : std::isupper(c) ? 8 : c == '-' ? 3 : 6;
      },
      [](unsigned char c) {
        return c == '4' ? 9 : std::isdigit(c) ? 4 : std::islower(c) ? 10 : c == ':' ? 5 : c == '.' ? 2 : 7;
      },
  };
  // These are real values of the columns with a fixed form: firmware, update, MAC address and IP
  // address. They vary in language, digits, separators and letter case, since a column sized by
  // one obvious sample could be too narrow for another value.
  struct Case {
    const char* locale;
    int column;
    std::string text;
  } cases[] = {
      {"en_US.UTF-8", 1, "4.26"},
      {"en_US.UTF-8", 1, "12.34"},
      {"en_US.UTF-8", 2, "Available (4.30)"},
      {"en_US.UTF-8", 2, "Available (10.74)"},
      {"en_US.UTF-8", 2, "Not possible"},
      {"en_US.UTF-8", 2, "Info N/A"},
      {"en_US.UTF-8", 2, "Up to date"},
      {"de_DE.UTF-8", 2, "Verfügbar (4.30)"},
      {"de_DE.UTF-8", 2, "Nicht möglich"},
      {"de_DE.UTF-8", 2, "Nicht nötig"},
      {"en_US.UTF-8", 4, "00-20-85-00-00-02"},
      {"en_US.UTF-8", 4, "DC-BE-EF-DD-AB-D1"},
      {"en_US.UTF-8", 4, "dc:be:ef:dd:ab:d1"},
      {"en_US.UTF-8", 4, "4F:44:A4:4a:bd:EE"},
      {"en_US.UTF-8", 5, "255.255.255.255"},
      {"en_US.UTF-8", 5, "10.10.10.10"},
      {"en_US.UTF-8", 5, "192.168.144.244"},
  };
  for (const Case& c : cases) {
    SelectLookoutLanguage(c.locale);
    // The language has to be selected first, because the texts of the update column are
    // translated.
    const std::vector<std::string> widest = WidestColumnTexts(c.column);
    ASSERT_FALSE(widest.empty()) << c.column;
    for (std::size_t font = 0; font < std::size(fonts); ++font) {
      int most = 0;
      // WidestColumnTexts may return several candidates, as the widest one depends on the font. It
      // is enough that one of them is as wide as the case's text.
      for (const std::string& text : widest) most = std::max(most, Width(text, fonts[font]));
      EXPECT_GE(most, Width(c.text, fonts[font])) << c.text << " in font " << font;
    }
  }
  // The columns of free texts have no widest form.
  for (const int column : {0, 3, 6}) EXPECT_TRUE(WidestColumnTexts(column).empty()) << column;
}

TEST(ScanView, ColumnWidthsTable) {
  // Least widths: Device and Location by their titles, Manufacturer's title wider than its
  // 130 px, the fixed-form columns by their widest texts. Together 680 px; the fixed-form
  // columns 450 px.
  const std::array<int, kColumnCount> least = {50, 80, 130, 140, 135, 105, 40};
  // The rows follow from the spare room above 680. Half of it, rounded down, goes to Device up to
  // 110 px, and Location gets the rest. A room of 850 leaves 170, so both gain 85: 135 and 125. At
  // 1216 Device stops at 160 and Location takes 466. Below 680 there is no spare room and the
  // least widths stay.
  struct Case {
    int room;
    std::array<int, kColumnCount> widths;
  } cases[] = {
      // Room for all: Device 160, Manufacturer its least, Location what is left.
      {1216, {160, 80, 130, 140, 135, 105, 466}},
      {900, {160, 80, 130, 140, 135, 105, 150}},
      // 50 px short: Device and Location give way alike (110 px each above their least).
      {850, {135, 80, 130, 140, 135, 105, 125}},
      // 49 px short: Device gives the pixel the halves leave, Location takes what is left.
      {851, {135, 80, 130, 140, 135, 105, 126}},
      {681, {50, 80, 130, 140, 135, 105, 41}},
      // Only the least widths fit, and then not even they: the columns reach past the room.
      {680, {50, 80, 130, 140, 135, 105, 40}},
      {600, {50, 80, 130, 140, 135, 105, 40}},
      {0, {50, 80, 130, 140, 135, 105, 40}},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnWidths(least, c.room), c.widths) << c.room;

  // Whatever the room, every column keeps its least width, the fixed-form columns no more,
  // and the columns fill the room exactly unless even the least widths do not fit it.
  for (int room = 0; room <= 1400; ++room) {
    // The table above checks chosen rooms; this loop runs through every pixel from 0 to 1400, so
    // that a rounding slip or a jump where the rules change cannot hide between them.
    const std::array<int, kColumnCount> widths = ColumnWidths(least, room);
    int sum = 0;
    for (std::size_t column = 0; column < widths.size(); ++column) {
      EXPECT_GE(widths[column], least[column]) << room;
      sum += widths[column];
    }
    for (const std::size_t fixed : {1u, 2u, 4u, 5u}) EXPECT_EQ(widths[fixed], least[fixed]) << room;
    // At 680 and below the sum stays 680; above that it equals the room, so no pixel is lost or
    // added when an odd rest is halved.
    EXPECT_EQ(sum, std::max(room, 680)) << room;
  }
}

// ---- settings dialog

TEST(SettingsAddress, SubnetNumbersAndHost) {
  EXPECT_EQ(SubnetAddress("192.168.1.*", 17), (AddressFields{192, 168, 1, 17}));
  // One byte holds 300 as 300 - 256 = 44. In the empty text below, the missing numbers read as 0
  // and the host is still set.
  EXPECT_EQ(SubnetAddress("10.0.300.*", 0), (AddressFields{10, 0, 44, 0}));  // one byte each
  EXPECT_EQ(SubnetAddress("", 1), (AddressFields{0, 0, 0, 1}));
}

// The table goes through the outcomes of OK: accepted, end before start, end out of range or not a
// number, an empty address field, and address fields above 254. Blanks around the end are allowed.
// The message and the focus are both checked, because the dialog uses them together.
TEST_F(InLanguage, SettingsChecksTable) {
  struct Case {
    AddressFields address;
    const char* end;
    bool ok;
    const char* message;
    FormField field;
    // Rows that leave this out expect the default of FormCheck. The host is reported as
    // RangeStart, so it keeps the 3 as well, while the three subnet fields name their own index.
    std::size_t addressField = 3;
  } cases[] = {
      {{192, 168, 1, 0}, "254", true, "", FormField::None},
      {{192, 168, 1, 100}, "50", false, "Invalid IP range", FormField::RangeEnd},
      {{192, 168, 1, 1}, "255", false, "Enter an integer between 1 and 254.", FormField::RangeEnd},
      {{192, 168, 1, 1}, "0", false, "Enter an integer between 1 and 254.", FormField::RangeEnd},
      {{192, 168, 1, 1}, "abc", false, "Please enter an integer.", FormField::RangeEnd},
      {{192, 168, 1, 1}, "", false, "Please enter an integer.", FormField::RangeEnd},
      {{192, 168, std::nullopt, 1}, "254", false, "Invalid IP address", FormField::Address, 2},
      {{10, 1, 2, 254}, " 254 ", true, "", FormField::None},
      // Every field of the address takes 0..254 only.
      {{255, 168, 1, 1}, "254", false, "Enter an integer between 0 and 254.", FormField::Address, 0},
      {{999, 168, 1, 1}, "254", false, "Enter an integer between 0 and 254.", FormField::Address, 0},
      {{127, 255, 1, 1}, "254", false, "Enter an integer between 0 and 254.", FormField::Address, 1},
      {{127, 999, 1, 1}, "254", false, "Enter an integer between 0 and 254.", FormField::Address, 1},
      {{127, 0, 255, 1}, "254", false, "Enter an integer between 0 and 254.", FormField::Address, 2},
      {{127, 0, 999, 1}, "254", false, "Enter an integer between 0 and 254.", FormField::Address, 2},
      {{127, 0, 0, 255}, "254", false, "Enter an integer between 0 and 254.", FormField::RangeStart},
      {{127, 0, 0, 999}, "254", false, "Enter an integer between 0 and 254.", FormField::RangeStart},
  };
  for (const Case& c : cases) {
    // Builds a label such as "192.168.-.1 end 254", with "-" for an empty field, so that a failure
    // tells which row it came from.
    testing::Message row;
    for (std::size_t n = 0; n < c.address.size(); ++n)
      row << (n > 0 ? "." : "") << (c.address[n] ? std::to_string(*c.address[n]) : "-");
    SCOPED_TRACE(row << " end " << c.end);
    ScanSettings s;
    // The starting values differ from those of the rows, so a value that was stored by mistake
    // shows up in the checks below.
    s.subnet = "172.16.0.*";
    s.rangeStart = 7;
    s.rangeEnd = 9;
    const FormCheck check = AcceptSettingsForm(c.address, c.end, s);
    EXPECT_EQ(check.result.ok, c.ok);
    EXPECT_EQ(check.result.text, c.message);
    EXPECT_EQ(check.field, c.field);
    EXPECT_EQ(check.addressField, c.addressField);
    if (c.ok) {
      EXPECT_EQ(s.subnet, std::to_string(*c.address[0]) + "." + std::to_string(*c.address[1]) + "." +
                              std::to_string(*c.address[2]) + ".*");
      EXPECT_EQ(s.rangeStart, *c.address[3]);
      // The accepted rows both type 254 as the end. A new accepted row with another end would need
      // this number taken from the row.
      EXPECT_EQ(s.rangeEnd, 254);
    } else {
      // Nothing is taken over from a form that stays open.
      EXPECT_EQ(s.subnet, "172.16.0.*");
      EXPECT_EQ(s.rangeStart, 7);
      EXPECT_EQ(s.rangeEnd, 9);
    }
  }
  SelectLookoutLanguage("de_DE.UTF-8");
  ScanSettings s;
  // The same refusals in German: the message is made when the check runs, in the language selected
  // then. Only the text is compared here, as the table has covered the rest.
  EXPECT_EQ(AcceptSettingsForm({192, 168, 1, 100}, "50", s).result.text, "Ungültiger IP-Bereich.");
  EXPECT_EQ(AcceptSettingsForm({192, 168, 1, 1}, "255", s).result.text,
            "Geben Sie eine ganze Zahl zwischen 1 und 254 ein.");
  EXPECT_EQ(AcceptSettingsForm({127, 0, 999, 1}, "254", s).result.text,
            "Geben Sie eine ganze Zahl zwischen 0 und 254 ein.");
}

// The start arrives as a number and may be out of range when it does not come from the address
// control, so 300 and -1 are refused here and not cut to fit. The end is text from its edit. The
// field tells which of the two to correct.
TEST(SettingsChecks, RangesFromTheFileAreReportedWhenTheDialogOpens) {
  ScanSettings s;
  EXPECT_TRUE(ExchangeRanges(1, "254", s).result.ok);
  EXPECT_EQ(ExchangeRanges(300, "254", s).field, FormField::RangeStart);
  EXPECT_EQ(ExchangeRanges(-1, "254", s).field, FormField::RangeStart);
  EXPECT_EQ(ExchangeRanges(1, "300", s).field, FormField::RangeEnd);
}

TEST(SettingsSubnets, ThisPcsOwnFirstThenTheStoredOnes) {
  ScanSettings run;
  // "192.168.7.*" is both stored and local. It must appear once, in the place of the local ones,
  // ahead of "10.1.2.*", which is stored only.
  run.storedSubnets = {"10.1.2.*", "192.168.7.*"};
  OfferLocalSubnets({"192.168.7.*", "172.16.0.*"}, run);
  EXPECT_EQ(run.storedSubnets, (std::vector<std::string>{"192.168.7.*", "172.16.0.*", "10.1.2.*"}));
  EXPECT_EQ(run.subnet, "192.168.7.*");  // none was selected

  // A subnet that is already selected stays selected, and it is not added to the list, although
  // the list lacks it. StoredEntries brings it in when the dialog shows its entries.
  ScanSettings chosen;
  chosen.subnet = "10.1.2.*";
  OfferLocalSubnets({"192.168.7.*"}, chosen);
  EXPECT_EQ(chosen.subnet, "10.1.2.*");
  EXPECT_EQ(chosen.storedSubnets, std::vector<std::string>{"192.168.7.*"});

  ScanSettings none;
  // Without any local or stored subnet there is no first entry to select, so the selection has to
  // stay empty.
  OfferLocalSubnets({}, none);
  EXPECT_TRUE(none.storedSubnets.empty());
  EXPECT_EQ(none.subnet, "");
}

// The stored list may hold a subnet twice, and the selected one may be missing from it. Here
// "192.168.7.*" shrinks to one entry and "172.16.0.*" is added. In the second part the selected
// subnet is stored already and must not show twice.
TEST(SettingsSubnets, StoredEntriesAreSortedOnceWithTheSelectedOne) {
  ScanSettings run;
  run.storedSubnets = {"192.168.7.*", "10.1.2.*", "192.168.7.*"};
  run.subnet = "172.16.0.*";
  EXPECT_EQ(StoredEntries(run), (std::vector<std::string>{"10.1.2.*", "172.16.0.*", "192.168.7.*"}));
  run.subnet = "10.1.2.*";
  EXPECT_EQ(StoredEntries(run), (std::vector<std::string>{"10.1.2.*", "192.168.7.*"}));
}

TEST(SettingsSubnets, OkTakesTheEditedValuesAndRemembersANewSubnet) {
  ScanSettings run;
  run.storedSubnets = {"192.168.7.*"};
  ScanSettings edited;
  edited.subnet = "10.1.2.*";
  // The list in the edited settings is a decoy: it must not replace the run's own list, which
  // gains nothing but the chosen subnet, at its end.
  edited.storedSubnets = {"not", "taken"};
  edited.rangeStart = 3;
  edited.rangeEnd = 9;
  edited.scan10 = 0;
  edited.scanSubnet = 1;
  edited.autoscan = 0;
  edited.user = "operator";
  edited.password = "typed";
  edited.useHttps = 0;
  TakeEditedSettings(edited, run);
  EXPECT_EQ(run.subnet, "10.1.2.*");
  EXPECT_EQ(run.rangeStart, 3);
  EXPECT_EQ(run.rangeEnd, 9);
  EXPECT_EQ(run.scan10, 0);
  EXPECT_EQ(run.scanSubnet, 1);
  EXPECT_EQ(run.autoscan, 0);
  EXPECT_EQ(run.user, "operator");
  EXPECT_EQ(run.password, "typed");
  EXPECT_EQ(run.useHttps, 0);
  EXPECT_EQ(run.storedSubnets, (std::vector<std::string>{"192.168.7.*", "10.1.2.*"}));

  // Choosing a known subnet neither adds it a second time nor moves it.
  edited.subnet = "192.168.7.*";  // known already: the list stays
  TakeEditedSettings(edited, run);
  EXPECT_EQ(run.storedSubnets, (std::vector<std::string>{"192.168.7.*", "10.1.2.*"}));
}

}  // namespace
