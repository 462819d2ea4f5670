#pragma once
// The flash page of the multi-flash modes (template 139): Next runs a relay-box run over all
// devices (wizard/multi_flash_job.h) on the window thread, which stays served meanwhile; every
// device shows its state as a coloured label, its MAC address and a button that reads it again
// or flashes it again. CMultiFlashPage30 and CMultiFlashPage56 fit it to the two relay boxes.
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "wizard/gui/flash_page.h"
#include "wizard/multi_flash_job.h"

class QLabel;
class QPushButton;

class CMultiFlashPage : public CFlashPage, public MultiFlashHost {
 public:
  ~CMultiFlashPage() override;

  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  // During a run Cancel asks the run to stop; the wizard closes once it has ended in order.
  bool OnQueryCancel() override;

  // MultiFlashHost: the run's window side.
  void Status(const std::string& text, ColorRef colour) override;
  void Log(const std::string& line) override;
  void ShowDevice(int device) override;
  void SetDeviceButton(int device, const DeviceButtonLook& look) override;
  void EnableDeviceButton(int device, bool enable) override;
  void Phase(MultiFlashPhase phase) override;
  void FirmwareSeen(const std::string& version) override;
  void Wait(int ms) override;
  Result BuildImage() override;
  Result RunFlashJob(int device) override;

  MultiFlashJob& Job() { return job_; }
  // The product's waits; tests shorten them before a run.
  MultiFlashTiming& Timing() { return timing_; }
  NetDeviceLink& Link() { return link_; }

  QPushButton* DeviceButtonOf(int device) const {
    return devices_.at(static_cast<std::size_t>(device)).button;
  }
  QLabel* DeviceLabel(int device) const { return devices_.at(static_cast<std::size_t>(device)).label; }
  QLabel* MacLabel(int device) const { return devices_.at(static_cast<std::size_t>(device)).mac; }
  QPushButton* StopButton() const { return stop_; }
  QPushButton* AllOffButton() const { return allOff_; }

 protected:
  // Makes the page's relay box on its port.
  using BoxMaker = std::unique_ptr<RelayBox> (*)(RelayPort& port, const MultiFlashTiming& timing);
  explicit CMultiFlashPage(BoxMaker makeBox);
  // Every device back to its start; the 30-output page also hides the devices it lacks.
  virtual void ResetDeviceList();
  void OnFlashStatus(int stringId, ColorRef colour) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  KavlinkRelayPort relayPort_;

 private:
  struct DeviceControls {
    QPushButton* button = nullptr;  // 1161 + i
    QLabel* label = nullptr;        // 1051 + i
    QLabel* mac = nullptr;          // 1382 + i
  };

  void OnDeviceCountChanged();
  void OnDeviceButton(int device);
  // The device's button had the focus: it gets it back, or the next one that is on, else "All
  // devices off".
  void FocusAfterDeviceButton(int device);
  void OnAllDevicesOff();
  void OnStop();
  void OnBlink();
  // The message a run, an "All devices off" or a device's button ended with, if any.
  void ShowOutcome(MultiFlashOutcome outcome);
  void ShowDeviceRows();

  MultiFlashTiming timing_;
  NetDeviceLink link_;
  MultiFlashJob job_;
  FlashData lastJob_;  // of the last run; the device buttons run it again
  std::vector<DeviceControls> devices_;
  QLineEdit* count_ = nullptr;     // 1276
  QPushButton* stop_ = nullptr;    // 1272
  QPushButton* allOff_ = nullptr;  // 1273
  QTimer blinkTimer_;              // 154
  int blink_ = 0;
  bool cancelAfterRun_ = false;
  bool stopHadFocus_ = false;  // Stop had the keyboard focus when it turned itself off
};

class CMultiFlashPage30 : public CMultiFlashPage {
 public:
  CMultiFlashPage30();

 protected:
  void ResetDeviceList() override;
};

class CMultiFlashPage56 : public CMultiFlashPage {
 public:
  CMultiFlashPage56();
};
