#pragma once
// The base of the fixtures of window tests and of tests of Qt's events: the test program's one
// Qt application (qt_test_app.h) is there before the suite's first test. A suite on other
// screens, or one that talks to test hosts, hides SetUpTestSuite with its own that calls
// SetUpQt or SetUpQtInPrivateNetwork. Header only, so that the kit's Qt library needs no
// GoogleTest.
#include <gtest/gtest.h>

#include "tests/testkit/private_network.h"
#include "tests/testkit/qt_test_app.h"

namespace tessera::testkit {

class QtFixture : public testing::Test {
 public:
  static void SetUpTestSuite() { SetUpQt(); }

 protected:
  // The application on that platform (EnsureQtApplication).
  static void SetUpQt(const char* platform = "offscreen") { EnsureQtApplication(platform); }
  // The test's private network first, then the application: the threads Qt starts later
  // share the namespace.
  static void SetUpQtInPrivateNetwork(const char* platform = "offscreen") {
    const PrivateNetwork network;
    EnsureQtApplication(platform);
  }
};

// The same for a suite run once per parameter.
template <class Param>
class QtFixtureWithParam : public QtFixture, public testing::WithParamInterface<Param> {};

}  // namespace tessera::testkit
