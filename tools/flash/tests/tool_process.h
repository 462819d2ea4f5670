#pragma once
// Runs one of our programs as a child process and collects what it printed.
#include <string>
#include <vector>

namespace tessera::testing {

struct ToolRun {
  int exit_code = -1;   // -1: killed after the time limit
  std::string out;      // standard output
  std::string err;      // standard error
  double seconds = 0;   // wall time of the run
};

// Starts program (an absolute path) with args, standard input read from stdin_path and
// extra_env added to the environment, and waits for its end, for at most limit_seconds.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extra_env = {}, int limit_seconds = 60,
                 const std::string& stdin_path = "/dev/null");

// A fresh directory for one test's files, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file of that name and returns its full path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace tessera::testing
