#pragma once
// CNetCfg, the settings dialog: subnet and host range, what to scan, the REST login and
// the start behaviour. Its checks live in settings_form.h; this window shows and forwards.
#include <QDialog>

#include <array>

#include "platform/message_box.h"
#include "scanner/scan_settings.h"
#include "scanner/settings_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// The IP-address control: four number fields of 0..254, any of which may be empty. A typed dot
// moves on to the next field; a pasted or dropped address fills the fields it names.
class IpAddressEdit : public QWidget {
 public:
  explicit IpAddressEdit(QWidget* parent = nullptr);
  void SetFields(const AddressFields& fields);
  AddressFields Fields() const;
  QLineEdit* Field(int n) const { return fields_[static_cast<std::size_t>(n)]; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceText(std::size_t field, const QString& text);

  std::array<QLineEdit*, 4> fields_{};
};

class CNetCfg : public QDialog {
 public:
  CNetCfg(const ScanSettings& settings, platform::MessageBoxes& boxes, QWidget* parent = nullptr);

  // The data exchange's check as the dialog opens: out-of-range values read from
  // lookout.ini are reported at once.
  void CheckOnOpen();
  const ScanSettings& Settings() const { return settings_; }

  // OnOK: stays open with a message when a check fails.
  void accept() override;

  // The controls, for the tests that fill in the dialog.
  QComboBox* storedEntries() const { return stored_; }
  IpAddressEdit* address() const { return address_; }
  QLineEdit* rangeEnd() const { return rangeEnd_; }
  QCheckBox* scanSubnet() const { return scanSubnet_; }
  QCheckBox* scan10() const { return scan10_; }
  QCheckBox* autoscan() const { return autoscan_; }
  QCheckBox* https() const { return https_; }
  QLineEdit* user() const { return user_; }
  QLineEdit* password() const { return password_; }

 private:
  void OnSubnetClicked();
  void OnStoredChanged();
  // Reads the check boxes and the login into settings_.
  void ReadPlainControls();
  void ShowFailure(const FormCheck& check);

  ScanSettings settings_;
  platform::MessageBoxes& boxes_;
  QComboBox* stored_;
  IpAddressEdit* address_;
  QLineEdit* rangeEnd_;
  QCheckBox* scanSubnet_;
  QCheckBox* scan10_;
  QCheckBox* autoscan_;
  QCheckBox* https_;
  QLineEdit* user_;
  QLineEdit* password_;
};
