#pragma once
// The subcommands of kelvara-cli. Each group of commands lives in its own
// commands_*.cpp and hands its table to main.cpp, which dispatches by name.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::cli {

// Exit codes, the same for every command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNothingFound = 1;  // no volume, drive or file where one was asked for
inline constexpr int kExitNoAccess = 2;      // the volume is there but cannot be read
// The restore ended, but not every file came back whole: parts that could not
// be read are zeros, or a damaged record let only part of a file be written.
inline constexpr int kExitIncomplete = 3;
inline constexpr int kExitUsage = 64;  // bad command line (BSD EX_USAGE)
inline constexpr int kExitCannotWrite =
    73;  // an output file or folder could not be written (EX_CANTCREAT)
inline constexpr int kExitStopped = 130;  // stopped with Ctrl-C (128 + SIGINT)

struct CommandIo {
  std::ostream& Out;  // results
  std::ostream& Err;  // errors and hints
};

struct Command {
  std::string_view Name;
  std::string_view Arguments;  // for the usage line, "DRIVE|SOURCE [SOURCE...]"
  std::string_view Summary;    // one line for --help
  int (*Run)(const std::vector<std::string>& args, CommandIo io);
};

// The volume commands: list, info.
[[nodiscard]] std::span<const Command> VolumeCommands();

// The recovery commands: scan, restore, demo.
[[nodiscard]] std::span<const Command> RecoveryCommands();

// "kelvara-cli: " + message on the error stream; returns code.
int Fail(CommandIo io, int code, std::string_view message);

}  // namespace kelvara::cli
