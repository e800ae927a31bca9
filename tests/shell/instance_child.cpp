/*
 * Starts the running binary again as a separate process and talks to it over two pipes, one for
 * each direction. The constructor spawns the child, whose main hands over to RunEnterProgramChild;
 * that takes the program lock, reports on standard output and, if asked, blocks until its input
 * closes. The parent follows the child by reading its output and collects the exit status once,
 * after which the status is answered from memory.
 */
#include "tests/shell/instance_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "shell/startup.h"

extern char** environ;

namespace kelvara::testing {

int RunEnterProgramChild(int argc, char** argv) {
  const bool hold = argc >= 3 && std::strcmp(argv[2], "hold") == 0;
  // The lock stays in this local until the function returns, so a held child keeps it during the
  // whole read loop below.
  auto lock = shell::EnterProgram([](std::string_view text, std::string_view caption) {
    std::printf("%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                static_cast<int>(text.size()), text.data());
  });
  if (!lock) {
    return kRefusedExitCode;
  }
  std::printf("started\n");
  // Standard output is a pipe here and therefore fully buffered; without the flush a parent in
  // ReadLine would wait forever for a child that holds.
  std::fflush(stdout);
  if (hold) {
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  }
  return 0;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& env) {
  int input[2];
  int output[2];
  // Close-on-exec keeps these descriptors out of spawned programs; the dup2 copies on 0 and 1 do
  // not inherit the flag. A child that kept the write end of its own input would never see it
  // close.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);

  std::vector<std::string> all_arguments{"/proc/self/exe"};
  all_arguments.insert(all_arguments.end(), arguments.begin(), arguments.end());
  // The pointers refer into all_arguments, so that vector must be complete first; growing it later
  // could move the strings. The environment below follows the same order.
  std::vector<char*> argv;
  for (auto& argument : all_arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> environment(env);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);  // the first of equal names wins
  }
  std::vector<char*> envp;
  for (auto& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  const int result =
      posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends; while it still held output[1], ReadAll would never reach
  // the end of the output.
  close(input[0]);
  close(output[1]);
  to_child_ = input[1];
  from_child_ = output[0];
  if (result != 0) {
    reaped_ = true;
    throw std::runtime_error("posix_spawn");
  }
}

ChildProcess::~ChildProcess() {
  // Killing comes first because a holding child would not end by itself: its input is closed only
  // after Wait.
  Kill();
  Wait();
  close(to_child_);
  close(from_child_);
}

std::string ChildProcess::ReadLine() {
  std::string line;
  char c = 0;
  // Reads single bytes so that nothing past the newline is taken from a later ReadLine or ReadAll.
  while (read(from_child_, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  return line;
}

std::string ChildProcess::ReadAll() {
  std::string all;
  char buffer[256];
  ssize_t count = 0;
  while ((count = read(from_child_, buffer, sizeof buffer)) > 0) {
    all.append(buffer, static_cast<std::size_t>(count));
  }
  return all;
}

int ChildProcess::Wait() {
  if (!reaped_) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  // An exit code of 3 gives 3, death by SIGKILL (signal 9) gives -9.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
}

void ChildProcess::Kill() {
  // Once reaped, the process id may belong to another process, so no signal is sent.
  if (!reaped_) {
    kill(pid_, SIGKILL);
  }
}

}  // namespace kelvara::testing
