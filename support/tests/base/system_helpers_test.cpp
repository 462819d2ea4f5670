/*
 * Checks the small system helpers: error texts, line-end cutting, the admin test and stepping
 * through a text. The admin answer hangs on the credentials of the process, so those cases fork a
 * child that gives up root, sets its own capabilities and hands the answer back as its exit code.
 */
#include "support/system_helpers.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(ErrorText, BoundedSystemTextWithoutLineBreak) {
  char buffer[10];
  // Ten bytes hold nine characters and the terminator, so the system text is cut after its ninth.
  EXPECT_STREQ(win32_error_text(ENOENT, buffer, sizeof buffer),
               std::string(std::strerror(ENOENT)).substr(0, 9).c_str());
  char large[128];
  EXPECT_STREQ(win32_error_text(ENOENT, large, sizeof large), std::strerror(ENOENT));
  EXPECT_STREQ(win32_error_text(999999, large, sizeof large), "");
  EXPECT_EQ(win32_error_text(ENOENT, nullptr, 10), nullptr);
}

TEST(CutLineEnd, DropsTrailingCrLf) {
  char text[] = "message\r\n";
  // The new length comes back: nine characters less CR and LF are 7.
  EXPECT_EQ(cut_line_end(text), 7);
  EXPECT_STREQ(text, "message");
  char plain[] = "none";
  EXPECT_EQ(cut_line_end(plain), 4);
}

// The answer of a child that gave up root and kept CAP_NET_ADMIN in its effective set or not.
int admin_answer_without_root(bool keep_net_admin) {
  // Exit codes from 90 up mark a failed setup, apart from the answers 0 and 1.
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    // Groups go first, because the user change clears the effective capabilities that setresgid
    // needs. PR_SET_KEEPCAPS has kept the permitted set, from which capset can raise CAP_NET_ADMIN
    // again below.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(90);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(91);
    data[0].effective = keep_net_admin ? (1u << CAP_NET_ADMIN) : 0;
    data[1].effective = 0;
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(92);
    ::_exit(is_user_admin() != 0 ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Admin, RootOrNetAdminCapability) {
  if (::geteuid() != 0) {
    // An ordinary process holds no capabilities unless its binary was given them.
    EXPECT_EQ(is_user_admin(), 0);
    GTEST_SKIP() << "the capability cases need root to give it up";
  }
  EXPECT_NE(is_user_admin(), 0);
  EXPECT_EQ(admin_answer_without_root(true), 1);
  EXPECT_EQ(admin_answer_without_root(false), 0);
}

TEST(NextChar, OneBytePerCharacter) {
  const char* text = "ab";
  EXPECT_EQ(next_char(text), text + 1);
  EXPECT_EQ(next_char(nullptr), nullptr);
}

}  // namespace
