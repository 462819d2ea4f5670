// The HTTP(S) peers serve from their construction: one that cannot serve says why at once.
#include "testbed/http_peer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

struct UnservableCase {
  const char* label;
  std::function<void()> make;
};

class UnservablePeer : public testing::TestWithParam<UnservableCase> {};

// 192.0.2.1 (a documentation address) is on no interface, so binding it fails without any
// packet leaving.
TEST_P(UnservablePeer, ThrowsWithTheAddress) {
  try {
    GetParam().make();
    ADD_FAILURE() << "the peer served";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("192.0.2.1:8080"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, UnservablePeer,
    testing::Values(UnservableCase{"Http", [] { testbed::HttpPeer("192.0.2.1", 8080); }},
                    UnservableCase{"StatusPage", [] { testbed::StatusPageAdapter("192.0.2.1", "page", 8080); }},
                    UnservableCase{"SilentTcp", [] { testbed::SilentTcpPeer("192.0.2.1", 8080); }}),
    [](const testing::TestParamInfo<UnservableCase>& info) { return std::string(info.param.label); });

}  // namespace
