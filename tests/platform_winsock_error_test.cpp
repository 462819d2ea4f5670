/*
 * Checks winsock_error_from_errno against a table of errno values with its stream argument left
 * out, then the two connection errors with stream set to true.
 */
#include "platform/winsock_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct Case {
  int err;
  int wsa;
};

class WinsockErrorTest : public ::testing::TestWithParam<Case> {};

TEST_P(WinsockErrorTest, MapsErrnoToWindowsSocketsNumber) {
  EXPECT_EQ(platform::winsock_error_from_errno(GetParam().err), GetParam().wsa);
}

// EAGAIN and EINPROGRESS share 10035, so the number does not lead back to one errno; 0 stays 0.
INSTANTIATE_TEST_SUITE_P(Table, WinsockErrorTest,
                         ::testing::Values(Case{ECONNREFUSED, 10054},  // ICMP port unreachable
                                           Case{ECONNRESET, 10054}, Case{ENOTCONN, 10057},
                                           Case{ETIMEDOUT, 10060}, Case{EINPROGRESS, 10035},
                                           Case{EALREADY, 10037}, Case{EISCONN, 10056}, Case{EAGAIN, 10035},
                                           Case{EADDRINUSE, 10048}, Case{0, 0}));

// The flag changes ECONNREFUSED from 10054 to 10061 and leaves ECONNRESET at 10054.
TEST(WinsockError, RefusedStreamConnectionIsNotAReset) {
  EXPECT_EQ(platform::winsock_error_from_errno(ECONNREFUSED, /*stream=*/true), 10061);
  EXPECT_EQ(platform::winsock_error_from_errno(ECONNRESET, /*stream=*/true), 10054);
}

}  // namespace
