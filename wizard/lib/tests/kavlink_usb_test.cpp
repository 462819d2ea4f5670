// kavlink's USB ports through a test double of the D2XX-shaped library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard/lib/kavlink.h"
#include "wizard/lib/kavlink_usb.h"
#include "wizard/lib/tests/kavlink_fixture.h"

namespace {

// The double's own functions, found in the same loaded library the port library uses.
class DoubleLibrary {
 public:
  // RTLD_NOW resolves the library's undefined functions at load, so one that is missing fails here
  // and not halfway through a test. RTLD_LOCAL keeps the names out of the global scope, so the
  // full and the partial double can be loaded side by side though both export the same
  // d2xx_double_ names.
  explicit DoubleLibrary(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error(::dlerror());
    reset = Find<void(int)>("d2xx_double_reset");
    log = Find<std::string()>("d2xx_double_log");
    written = Find<std::string()>("d2xx_double_written");
    feed = Find<void(const std::string&)>("d2xx_double_feed");
    set_modem = Find<void(unsigned long)>("d2xx_double_set_modem");
    // Comes after the lookups because it calls through a pointer they fill. With one device, index
    // 0 opens and index 1 does not.
    reset(1);
  }
  ~DoubleLibrary() { ::dlclose(handle_); }

  void (*reset)(int devices);
  std::string (*log)();
  std::string (*written)();
  void (*feed)(const std::string& bytes);
  void (*set_modem)(unsigned long bits);

 private:
  // dlsym knows names only, so the template argument must match the real signature; a wrong one
  // would still compile and go wrong at the call.
  template <class Function>
  Function* Find(const char* name) {
    auto* function = reinterpret_cast<Function*>(::dlsym(handle_, name));
    if (function == nullptr) throw std::runtime_error(std::string("test double lacks ") + name);
    return function;
  }
  void* handle_;
};

class UsbPortTest : public KavlinkFixture {
 protected:
  void SetUp() override {
    KavlinkFixture::SetUp();
    UseLibrary(KAVLINK_D2XX_DOUBLE);
  }

  // Starts from saved_ and not from the settings in force, so a second call replaces the library
  // path of the first.
  void UseLibrary(const std::string& path) {
    KvlSettings settings = saved_;
    settings.usb_library = path;
    KVLSetSettings(settings);
  }

  // As a member it is built before SetUp and closed after TearDown, so the double stays loaded for
  // the whole test and each test starts with one device.
  DoubleLibrary double_{KAVLINK_D2XX_DOUBLE};
};

TEST_F(UsbPortTest, OpensTheDeviceOfItsIndexAndCarriesBytes) {
  const int handle = Open("usb1:115200,n,8,1");
  ASSERT_EQ(handle, kKvlFirstDynamicSlot);
  // The port name counts from 1 and the library from 0, hence usb1 and FT_Open(0). The
  // characteristics are data bits, stop bits and parity; 0 stands for one stop bit and for no
  // parity.
  EXPECT_EQ(double_.log(),
            "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\nFT_SetFlowControl(0)\n"
            "FT_SetBaudRate(115200)\nFT_SetDataCharacteristics(8,0,0)\n");
  const unsigned char frame[] = {0xAA, 0x03, 0x00, 0x00, 0xAD};
  EXPECT_EQ(KVLWrite(handle, frame, 5), 5);
  // The frame holds zero bytes, so its length is passed; a string made from the pointer alone
  // would end after 0xAA 0x03.
  EXPECT_EQ(double_.written(), std::string(reinterpret_cast<const char*>(frame), 5));

  double_.feed("ok!");
  unsigned char bytes[3] = {};
  EXPECT_EQ(KVLRead(handle, bytes, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "ok!");
  double_.feed("xy");
  EXPECT_EQ(KVLAvail(handle), 2);
  double_.reset(1);
  double_.feed("z");
  EXPECT_EQ(KVLPurge(handle), 1);
  EXPECT_EQ(KVLAvail(handle), 0);

  EXPECT_EQ(KVLSetLines(handle, KVL_SET_DTR | KVL_CLR_RTS), 1);
  double_.set_modem(KVL_MS_CTS | KVL_MS_RLSD | 0x6000);  // line status bits above are not modem bits
  int bits = 0;
  // The first read reports both raised lines together with their change bits, the second, with the
  // lines as they were, only the lines. The 0x6000 bits show up in neither.
  ASSERT_EQ(KVLGetModemStatus(handle, &bits), 1);
  EXPECT_EQ(bits, KVL_MS_CTS | KVL_MS_RLSD | KVL_MS_CTS_CHANGED | KVL_MS_RLSD_CHANGED);
  ASSERT_EQ(KVLGetModemStatus(handle, &bits), 1);
  EXPECT_EQ(bits, KVL_MS_CTS | KVL_MS_RLSD);
  Close(handle);
  // Only the calls since the reset above are listed, so the list starts with the purge and not
  // with FT_Open.
  EXPECT_EQ(double_.log(), "FT_Purge(1)\nFT_SetDtr\nFT_ClrRts\nFT_Close\n");
}

struct UsbOpenCase {
  const char* name;
  const char* text;
  int flow;
  bool opens;
  const char* log;
  std::vector<std::string> traces;
};

class UsbOpenTest : public UsbPortTest, public ::testing::WithParamInterface<UsbOpenCase> {};

TEST_P(UsbOpenTest, FollowsTheSettings) {
  const UsbOpenCase& c = GetParam();
  EXPECT_EQ(Open(c.text, c.flow) != 0, c.opens);
  EXPECT_EQ(double_.log(), c.log);
  EXPECT_EQ(Traces(), c.traces);
  if (c.opens) return;
  KVL_PORT_CONFIG config{};
  // Parsing a USB name gives it a free dynamic slot, so a handle kept by the failed open would
  // show here as another number.
  ASSERT_EQ(KVLParsePortString("usb1", &config, nullptr), 1);
  EXPECT_EQ(config.port, kKvlFirstDynamicSlot);  // the failed open left its handle free
}

// The rejected settings show the order of work: flow control is set first, then the whole text is
// checked, and only then are baud rate and characteristics set. A bad parity therefore closes the
// device without any FT_SetBaudRate. Unsupported flow control only leaves a trace and the port
// still opens; with both hardware kinds asked for, RTS/CTS (256) wins over DTR/DSR (512).
INSTANTIATE_TEST_SUITE_P(
    Settings, UsbOpenTest,
    ::testing::Values(
        UsbOpenCase{"NoSettings", "FTDI1", 0, true, "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\nFT_SetFlowControl(0)\n", {}},
        UsbOpenCase{"SecondDeviceMissing", "usb2:9600,n,8,1", 0, false, "FT_Open(1)\n", {}},
        UsbOpenCase{"BaudOutsideTheList", "usb1:7200,n,8,1", 0, false,
                    "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\nFT_SetFlowControl(0)\nFT_Close\n",
                    {"kvlUSB: Unsupported baudrate(7200)\n"}},
        UsbOpenCase{"BlanksAreNotExpected", "usb1:9600, n, 8, 1", 0, false,
                    "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\nFT_SetFlowControl(0)\nFT_Close\n",
                    {"kvlUSB: Unsupported parity( )\n"}},
        UsbOpenCase{"Odd7Two", "usb1:14400,O,7,2", 0, true,
                    "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\nFT_SetFlowControl(0)\n"
                    "FT_SetBaudRate(14400)\nFT_SetDataCharacteristics(7,2,1)\n",
                    {}},
        UsbOpenCase{"DataBits", "usb1:9600,e,9,1", 0, false,
                    "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\nFT_SetFlowControl(0)\nFT_Close\n",
                    {"kvlUSB: Unsupported databits(9)\n"}},
        UsbOpenCase{"StopBits", "usb1:9600,e,8,3", 0, false,
                    "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\nFT_SetFlowControl(0)\nFT_Close\n",
                    {"kvlUSB: Unsupported stopbits(3)\n"}},
        UsbOpenCase{"DtrDsr", "usb1", KVL_FLOW_DTRDSR, true,
                    "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\nFT_SetFlowControl(512)\n",
                    {"kvlUSB: Unsupported flowctrl(dtr/dsr)\n"}},
        UsbOpenCase{"RtsCts", "usb1", KVL_FLOW_DTRDSR | KVL_FLOW_RTSCTS, true,
                    "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\nFT_SetFlowControl(256)\n",
                    {"kvlUSB: Unsupported flowctrl(dtr/dsr)\n"}},
        UsbOpenCase{"XonXoff", "usb1", KVL_FLOW_XONXOFF, true, "FT_Open(0)\nFT_ResetDevice\nFT_SetTimeouts(5000,1000)\n",
                    {"kvlUSB: Unsupported flowctrl(xon/xoff)\n"}}),
    [](const ::testing::TestParamInfo<UsbOpenCase>& info) { return std::string(info.param.name); });

TEST_F(UsbPortTest, AMissingFunctionAnswersOtherError) {
  // The partial double is a library of its own with its own device count; building this object
  // sets that count to 1, without which the open below would have no device to count on.
  DoubleLibrary partial(KAVLINK_D2XX_DOUBLE_PARTIAL);
  UseLibrary(KAVLINK_D2XX_DOUBLE_PARTIAL);
  D2xx* d2xx = D2xx::Acquire(KAVLINK_D2XX_DOUBLE_PARTIAL);
  ASSERT_NE(d2xx, nullptr);
  unsigned long status = 0;
  // The null device handle does no harm here, as the answer is given in place of the function the
  // library lacks.
  EXPECT_EQ(d2xx->GetModemStatus(nullptr, &status), FT_OTHER_ERROR);
  const int handle = Open("usb1:9600,n,8,1");
  ASSERT_NE(handle, 0);
  int bits = 0;
  EXPECT_EQ(KVLGetModemStatus(handle, &bits), 0);
  EXPECT_EQ(KVLWriteByte(handle, 'x'), 1);
  Close(handle);
  D2xx::Release();
}

TEST_F(UsbPortTest, AMissingLibraryFailsOnlyTheUsbPort) {
  UseLibrary("/nonexistent/libkavlink_d2xx.so");
  EXPECT_EQ(Open("usb1:9600,n,8,1"), 0);
  EXPECT_EQ(Traces().size(), 1u);
}

// Our shim over libftdi1 loads; the test machine has no converter, so nothing opens.
TEST_F(UsbPortTest, TheLibftdiShimLoadsAndFindsNoDevice) {
  UseLibrary(KAVLINK_D2XX);
  // Acquiring the library directly tells a failed load from a missing device, since Open answers 0
  // to both.
  D2xx* d2xx = D2xx::Acquire(KAVLINK_D2XX);
  ASSERT_NE(d2xx, nullptr) << (Traces().empty() ? "" : Traces().front());
  D2xx::Release();
  EXPECT_EQ(Open("usb1:9600,n,8,1"), 0);
}

}  // namespace
