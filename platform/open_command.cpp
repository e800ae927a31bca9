#include "platform/open_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/text.h"

namespace kelvara::platform {

namespace {

// One word of an Exec line after quote removal, and whether it was nothing but
// field codes (such a word is dropped, a quoted "%f" is kept as text).
struct Word {
  std::string Text;
  bool OnlyFieldCodes = true;
};

// Splits an Exec line into words: blanks separate words outside double quotes;
// inside them a backslash takes the next character literally. "%%" is a plain
// "%", any other "%" with its letter is a field code and is removed.
std::vector<Word> SplitExecLine(std::string_view line) {
  std::vector<Word> words;
  Word current;
  bool in_word = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) {
        words.push_back(std::move(current));
        current = Word{};
        in_word = false;
      }
      continue;
    }
    in_word = true;
    if (c == '"') {
      quoted = !quoted;
      current.OnlyFieldCodes = false;
    } else if (quoted && c == '\\' && i + 1 < line.size()) {
      current.Text += line[++i];
      current.OnlyFieldCodes = false;
    } else if (!quoted && c == '%' && i + 1 < line.size()) {
      if (line[++i] == '%') {
        current.Text += '%';
        current.OnlyFieldCodes = false;
      }
    } else {
      current.Text += c;
      current.OnlyFieldCodes = false;
    }
  }
  if (in_word) {
    words.push_back(std::move(current));
  }
  return words;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& program, std::string_view search_path) {
  while (!search_path.empty()) {
    const auto colon = search_path.find(':');
    const std::string_view folder = search_path.substr(0, colon);
    search_path =
        colon == std::string_view::npos ? std::string_view{} : search_path.substr(colon + 1);
    // An empty entry would mean the current folder, which an open command
    // must never depend on.
    if (folder.empty() || folder.front() != '/') {
      continue;
    }
    std::string candidate{folder};
    if (candidate.back() != '/') {
      candidate += '/';
    }
    candidate += program;
    if (IsExecutableFile(candidate)) {
      return candidate;
    }
  }
  return {};
}

// Programs that run the file they are given rather than show it: Windows
// program loaders, Java and .NET runtimes, shells and script interpreters,
// and launchers of desktop entries and program images. Names as
// ProgramBaseName gives them.
constexpr std::array<std::string_view, 34> kProgramLoaders = {
    "wine",
    "wine-stable",
    "wine-development",
    "wine-staging",
    "winelauncher",
    "bottles",
    "bottles-cli",
    "java",
    "javaw",
    "jexec",
    "mono",
    "dotnet",
    "sh",
    "bash",
    "dash",
    "zsh",
    "ksh",
    "csh",
    "tcsh",
    "fish",
    "python",
    "pypy",
    "perl",
    "ruby",
    "node",
    "nodejs",
    "php",
    "lua",
    "pwsh",
    "cscript",
    "wscript",
    "gtk-launch",
    "dex",
    "appimagelauncher",
};

// The name of a program word without its folder, in lower case and without a
// version suffix: "/usr/bin/python3.11" -> "python", "wine64" -> "wine",
// "java-17" -> "java".
std::string ProgramBaseName(std::string_view word) {
  if (const auto slash = word.rfind('/'); slash != std::string_view::npos) {
    word.remove_prefix(slash + 1);
  }
  std::string name = AsciiLowerCase(word);
  while (!name.empty() &&
         (std::string_view{"0123456789.-_"}.find(name.back()) != std::string_view::npos)) {
    name.pop_back();
  }
  return name;
}

bool IsLoaderName(std::string_view name) {
  return std::find(kProgramLoaders.begin(), kProgramLoaders.end(), name) != kProgramLoaders.end();
}

}  // namespace

bool IsProgramLoaderCommand(std::string_view command) {
  std::vector<std::string> words;
  for (auto& word : SplitExecLine(Trim(command, TrimSet::ControlsAndDelete))) {
    if (!word.OnlyFieldCodes) {
      words.push_back(std::move(word.Text));
    }
  }
  auto next = words.begin();
  // "env NAME=value -u NAME program ...": the program comes after the settings.
  if (next != words.end() && ProgramBaseName(*next) == "env") {
    ++next;
    while (next != words.end() &&
           (next->find('=') != std::string::npos || next->starts_with('-'))) {
      const bool takes_value = *next == "-u" || *next == "-C";  // a name, a folder
      ++next;
      if (takes_value && next != words.end()) {
        ++next;
      }
    }
  }
  if (next == words.end()) {
    return false;
  }
  const std::string program = ProgramBaseName(*next);
  if (program == "flatpak") {
    // "flatpak run [options] org.winehq.Wine ...": the application's own name.
    auto run = std::find(next, words.end(), "run");
    while (run != words.end() && (*run == "run" || run->starts_with('-'))) {
      ++run;
    }
    if (run == words.end()) {
      return false;
    }
    const auto dot = run->rfind('.');
    return IsLoaderName(ProgramBaseName(dot == std::string::npos ? *run : run->substr(dot + 1)));
  }
  return IsLoaderName(program);
}

std::string CleanOpenCommand(std::string_view command) {
  const char* path = std::getenv("PATH");
  return CleanOpenCommand(command, path == nullptr ? std::string_view{} : std::string_view{path});
}

std::string CleanOpenCommand(std::string_view command, std::string_view search_path) {
  for (auto& word : SplitExecLine(Trim(command, TrimSet::ControlsAndDelete))) {
    if (word.OnlyFieldCodes) {
      continue;
    }
    if (word.Text.find('/') != std::string::npos) {
      return std::move(word.Text);
    }
    return SearchPath(word.Text, search_path);
  }
  return {};
}

}  // namespace kelvara::platform
