#pragma once
// The one way Firmhand runs a console program: a child with pipes for its standard input,
// output and error, started by absolute path with an argument vector (never through a shell).
// Its standard output goes byte for byte to flash.log and, as text, to an optional sink.
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Receives each piece of a program's output as text (the wizard pages append it to their
// output box on the window thread).
using OutputSink = std::function<void(std::string_view text)>;

struct ChildPipes {
  int stdinWrite = -1;
  int stdoutRead = -1;
  int stderrRead = -1;  // -1 when standard error shares the output pipe
};

// Starts argv[0], which must be an absolute path. Returns the child's process id, or -1 when
// it cannot be started (no program, relative path, pipe or spawn failure).
pid_t CreateChildProcess(const std::vector<std::string>& argv, ChildPipes& pipes, bool separateStderr);

// Runs the program to its end and returns its exit code (128 plus the signal number when a
// signal ended it), or -1 when it cannot be started. With check and an expected text, the fail
// flag becomes 0 when the text occurs in the output (also across pieces) and 1 otherwise.
// The program's standard error is dropped, unless an error sink is given: then it goes byte
// for byte to flash.log too and, as text, to that sink (never to the output sink or the check).
int RunConsoleTool(const OutputSink& sink, const std::vector<std::string>& argv, bool check, int* failFlag,
                   const char* expected, int* exitCode, const OutputSink& errors = {});
