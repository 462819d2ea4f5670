/*
 * Tests which addresses count as web addresses and how programs are started on their own. The
 * successful start runs a real program and looks for the files it makes, since those show which
 * arguments reached it. Refusals need no waiting, as the call's own result carries them.
 */
#include "platform/desktop_shell.h"

#include "tests/testkit/temp_dir.h"
#include "tests/testkit/wait_until.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The scheme matches in either case but only at the start, so xhttp fails; a blank passes as %20
// but not as itself.
TEST(WebUrl, OnlyHttpAndHttpsWithAHostAndNoBlanks) {
  struct Case {
    const char* url;
    bool web;
  } cases[] = {
      {"http://192.168.1.17", true},
      {"https://10.10.10.10", true},
      {"HTTPS://updates.example.test/firmhand/update12.zip", true},
      {"http://h/p?q=%20x", true},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.test", false},
      {"javascript:alert(1)", false},
      {"ftp://192.168.1.17", false},
      {"http://", false},
      {"http:///path", false},
      {"192.168.1.17", false},
      {"", false},
      {"http://host name", false},
      {"http://host\nname", false},
      {"http://host\x7fname", false},
      {"xhttp://host", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsWebUrl(c.url), c.web) << c.url;
}

// The started program runs on its own, so its file may appear only after SpawnDetached has
// returned.
bool WaitForFile(const std::string& path) {
  struct stat info;
  return tessera::testkit::wait_until([&] { return stat(path.c_str(), &info) == 0; });
}

TEST(SpawnDetached, StartsAnAbsolutePathWithItsArgumentsUntouchedByAShell) {
  tessera::testkit::TempDir dir;
  // Each argument reaches the program as it is: a blank or a ';' starts nothing else.
  const std::string odd = dir.file("a b;c $(d) `e`");
  // touch makes one file for each argument; a shell would split odd at its blanks and ';', and no
  // file of that full name would appear.
  const Result started = platform::SpawnDetached("/usr/bin/touch", {dir.file("made"), odd});
  ASSERT_TRUE(started.ok) << started.failed;
  EXPECT_TRUE(WaitForFile(dir.file("made")));
  EXPECT_TRUE(WaitForFile(odd));
}

TEST(SpawnDetached, RefusesRelativePathsAndMissingPrograms) {
  EXPECT_FALSE(platform::SpawnDetached("touch", {"x"}).ok);
  EXPECT_FALSE(platform::SpawnDetached("", {}).ok);
  EXPECT_FALSE(platform::SpawnDetached("/nonexistent/firmhand", {"-ip", "10.10.10.10"}).ok);
}

}  // namespace
