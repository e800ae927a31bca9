// kelvara-cli: the command-line front end of Kelvara.

#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"

namespace kelvara::cli {
namespace {

// Every group of commands, in the order --help shows them.
const std::array kCommandGroups = {VolumeCommands, RecoveryCommands};

// Takes the stream as an argument because the same text is an answer on standard output when asked
// for, and an error message on standard error when no command was given. The command list comes
// from the command tables, the rest is fixed text.
void PrintHelp(std::ostream& out) {
  out << "Usage: kelvara-cli COMMAND [ARGUMENTS...]\n"
         "\n"
         "Finds the files of an NTFS volume that was formatted by accident. The volume\n"
         "is only ever read. A SOURCE is a block device (/dev/sdb1) or an image file of\n"
         "a partition or a whole disk; the NTFS volumes get drive letters from C: on,\n"
         "block devices first, then the sources given, in the order given.\n"
         "\n"
         "Commands:\n";
  for (const auto group : kCommandGroups) {
    for (const Command& command : group()) {
      std::string line = "  " + std::string(command.Name) + " " + std::string(command.Arguments);
      // Summaries start in column 34. "  list [--search] [SOURCE...]" has 29 characters and is
      // padded with 5 spaces. A line of 34 or more puts its summary on the next line, indented by
      // 34; exactly 34 counts as too long because no space would be left between the two.
      if (line.size() < 34) {
        line.resize(34, ' ');
      } else {
        line += "\n" + std::string(34, ' ');
      }
      out << line << command.Summary << "\n";
    }
  }
  // The exit codes are spelled out by hand here, so a change to a kExit constant, or to when a
  // command returns it, has to be repeated in this text.
  out << "\n"
         "Exit status: 0 success, 1 nothing found (no such source, no NTFS volume,\n"
         "no deleted files), 2 the volume cannot be read (permission denied, or its\n"
         "boot sector and its backup are unreadable), 3 restored, but not every file\n"
         "came back whole (parts that could not be read are zeros, or a damaged record\n"
         "let only part of a file be written; the files are listed), 64 usage error\n"
         "(also a whole disk given to restore on which several volumes hold files:\n"
         "nothing is written, and the command for each volume is listed),\n"
         "73 the destination cannot be used (on the volume being recovered, holding\n"
         "its image, a file could not be created or written, or it went away during\n"
         "the restore: unmounted, removed or replaced), 130 stopped with\n"
         "Ctrl-C (a scan stopped with Ctrl-C after it found files keeps them and\n"
         "succeeds).\n"
         "\n"
         "A FOLDER is a path below the volume's root, \"Documents/Letters\" or as\n"
         "the CSV shows it, \"C:\\Documents\\Letters\\\"; \".\" stands for the files of\n"
         "the root folder (letter case counts). Restored folders are re-created\n"
         "below the DESTINATION; a name that cannot be created there is written as\n"
         "\"File N\", and a name that is taken as \"name (2).ext\": nothing that\n"
         "exists is ever overwritten. \"--\" ends the options.\n"
         "\n"
         "Lost volumes: \"list\" searches the whole disks and disk images named for\n"
         "old NTFS volumes that no partition lists any more (a re-created partition\n"
         "table) and lists them after today's, as \"disk.img@OFFSET\"; \"list --search\"\n"
         "searches every whole disk of the machine too. The search reads two sectors\n"
         "a MiB (minutes on a large disk) and shows its progress; Ctrl-C stops it and\n"
         "lists what was found. A disk that cannot be opened is named and skipped.\n"
         "\n"
         "Whole disks: \"scan disk.img\" and \"restore disk.img DESTINATION\" (a disk image\n"
         "or whole-disk device, no \"#N\" or \"@OFFSET\") search the disk the same way and\n"
         "list each of its volumes, today's and lost, with its letter, source, size\n"
         "and what it holds. \"scan\" prints the files of each volume that holds any,\n"
         "under its line; \"restore\" restores the one volume that holds files, or\n"
         "where several do, lists them with the command for each and exits 64. Exit 1\n"
         "when no volume of the disk holds deleted files.\n"
         "\n"
         "Reading a disk needs root or membership of the 'disk' group. Safer still:\n"
         "copy the disk to an image file with ddrescue and work on the image.\n";
}

// Gets the arguments without the program name, finds the command by its name and returns the
// command's result as the exit status.
int Main(const std::vector<std::string>& args) {
  // One pair of streams serves every command: results go to the first, messages to the second.
  const CommandIo io{std::cout, std::cerr};
  if (args.empty()) {
    PrintHelp(std::cerr);
    return kExitUsage;
  }
  // Looks at the first argument only. A request for help behind a command name is answered in the
  // loop below with that command's own usage.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp(std::cout);
    return kExitSuccess;
  }
  for (const auto group : kCommandGroups) {
    for (const Command& command : group()) {
      // The first match wins and returns, so a name used in two groups would reach only the
      // command of the earlier group.
      if (command.Name == args[0]) {
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        // All arguments are looked through before the command runs, so "list disk.img --help"
        // prints the usage without opening the disk. Left to the command, NamesOnly would refuse
        // "--help" as an unknown option.
        for (const std::string& arg : rest) {
          if (arg == "--help" || arg == "-h") {
            std::cout << "Usage: kelvara-cli " << command.Name << " " << command.Arguments << "\n"
                      << command.Summary << "\n";
            return kExitSuccess;
          }
        }
        // The command sees only what follows its name, so its args[0] is its own first argument.
        return command.Run(rest, io);
      }
    }
  }
  return Fail(io, kExitUsage, "unknown command '" + args[0] + "' (try kelvara-cli --help)");
}

}  // namespace

// Hands the code back unchanged so that a caller can report and leave in one statement, "return
// Fail(...)". It stands outside the unnamed namespace because the command files call it too. The
// message needs no line end or program name; both are added here.
int Fail(CommandIo io, int code, std::string_view message) {
  io.Err << "kelvara-cli: " << message << "\n";
  return code;
}

}  // namespace kelvara::cli

int main(int argc, char** argv) {
  // Skipping argv[0] makes the command name the first element, which Main relies on.
  return kelvara::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
