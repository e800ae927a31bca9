#pragma once
// A second program instance for the single-instance tests: this test binary
// started again with kEnterProgramChildFlag. The child runs the program's
// entry checks with a message box that prints "<caption>: <text>", prints
// "started" when it may run, and then (with "hold") keeps running until its
// standard input closes. Exit code 0 = started, 3 = refused.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvara::testing {

inline constexpr const char* kEnterProgramChildFlag = "--enter-program-child";
inline constexpr int kRefusedExitCode = 3;

int RunEnterProgramChild(int argc, char** argv);

// A child process of this test binary with pipes to its standard input and
// output. It is killed and reaped when the object goes, so no process outlives
// its test.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of the child's output without its newline; empty at its end.
  std::string ReadLine();
  // Everything the child writes until it closes its output.
  std::string ReadAll();
  // Waits for the child to end; its exit code, or -signal when it was killed.
  int Wait();
  // Ends the child the hard way, as a crash would.
  void Kill();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace kelvara::testing
