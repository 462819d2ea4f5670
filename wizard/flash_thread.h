#pragma once
// The flash thread carries out one job (FlashProcedure): the image build, the boot-loader and
// file-system steps with their retries and reboot waits, and the clock; the gauge thread
// animates the page's progress bar meanwhile. Both reach the page only through FlashPage.
#include <chrono>

#include "support/result.h"
#include "support/thread.h"
#include "wizard/flash_job.h"

class CFlashThread : public vwin::CVThreadEx {
 public:
  CFlashThread();
  ~CFlashThread() override;

  // The page copies the whole job in before Start.
  void SetData(const FlashData& data) { data_ = data; }
  const FlashData& Data() const { return data_; }

  bool FlashProcedure();
  // Builds filesys.bin (also called by the multi-flash page once per relay-box run).
  bool CreateFilesys();
  bool CopyLoop(bool noRebootWait);
  bool CopyEbootToDevice(bool noRebootWait, bool lastTry);
  bool CopyFilesysToDevice(bool lastTry);
  bool SetDeviceTime();
  bool ReadSetTimeEntry(int* hours);
  // Removes filesys.bin from the program folder when it is there.
  void DeleteFilesys();

  bool bUserAbort = false;

  // How often the thread looks whether the page's reboot wait has ended; tests shorten it.
  std::chrono::milliseconds rebootPoll{100};

 protected:
  int OnInit() override { return 0; }
  int Run() override;
  int OnExit() override { return 0; }

 private:
  bool IsMultiFlash() const { return data_.bMultiFlash30 || data_.bMultiFlash56; }
  const std::string& Section() const { return data_.pAdapterType->section; }
  void Status(int stringId, ColorRef colour = STATUS_COLOR_NORMAL);
  // A failed step's status, with its cause below it when the failure names one; flash.log gets
  // the status text and what failed.
  void StatusFailed(int stringId, const Result& failure);
  void Color(ColorRef colour);
  // The error status of a failed step on the last try.
  void StepFailed(int logId, bool lastTry);
  // Waits through the page for the device's restart; true when it answered. A stop request
  // ends the wait, and a job stopped there writes nothing more and reports no failure.
  bool WaitForReboot(int tickLimit);

  FlashData data_;
  bool clockNotSet_ = false;
  // The job's latest reboot wait ended without an answer, and the device has not been heard
  // from since.
  bool silentAfterRestart_ = false;
};

class CGaugeThread : public vwin::CVThreadEx {
 public:
  CGaugeThread();
  ~CGaugeThread() override;

  FlashPage* pPage = nullptr;
  std::chrono::milliseconds step{30};

 protected:
  int OnInit() override { return 0; }
  int Run() override;
  int OnExit() override { return 0; }
};
