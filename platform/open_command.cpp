#include "platform/open_command.h"

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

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
