#include "support/system_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(ErrorText, BoundedSystemTextWithoutLineBreak) {
  char buffer[10];
  EXPECT_STREQ(win32_error_text(ENOENT, buffer, sizeof buffer), std::string(std::strerror(ENOENT)).substr(0, 9).c_str());
  char large[128];
  EXPECT_STREQ(win32_error_text(ENOENT, large, sizeof large), std::strerror(ENOENT));
  EXPECT_STREQ(win32_error_text(999999, large, sizeof large), "");
  EXPECT_EQ(win32_error_text(ENOENT, nullptr, 10), nullptr);
}

TEST(CutLineEnd, DropsTrailingCrLf) {
  char text[] = "message\r\n";
  EXPECT_EQ(cut_line_end(text), 7);
  EXPECT_STREQ(text, "message");
  char plain[] = "none";
  EXPECT_EQ(cut_line_end(plain), 4);
}

TEST(Admin, MatchesRootOrNetAdminCapability) {
  if (::geteuid() == 0) {
    EXPECT_NE(is_user_admin(), 0);
  } else {
    // An ordinary process has no capabilities unless the binary was given them.
    EXPECT_EQ(is_user_admin() != 0, false);
  }
}

TEST(NextChar, OneBytePerCharacter) {
  const char* text = "ab";
  EXPECT_EQ(next_char(text), text + 1);
  EXPECT_EQ(next_char(nullptr), nullptr);
}

}  // namespace
