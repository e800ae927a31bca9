#include "engine/find_catalog.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/text.h"

namespace kelvara::engine {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";  // some editors put it in front of INI files

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlankOrControl(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The key of a stored line: its text before the first "=", or nothing when the
// line has no "=".
bool LineKey(std::string_view line, std::string_view& key) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return false;
  }
  key = line.substr(0, equals);
  return true;
}

}  // namespace

FindCatalog FindCatalog::CreateFromFile(const std::string& path) {
  FindCatalog catalog;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return catalog;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    return catalog;
  }
  catalog.LoadFromText(text.str());
  return catalog;
}

void FindCatalog::LoadFromText(std::string_view text) {
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    text.remove_prefix(kUtf8Bom.size());
  }
  Section* current = nullptr;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') {
      continue;
    }
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      current = &AddSection(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    if (current == nullptr) {
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      AddLine(*current, std::string(line));
    } else {
      std::string stored(Trim(line.substr(0, equals)));
      stored += '=';
      stored += Trim(line.substr(equals + 1));
      AddLine(*current, std::move(stored));
    }
  }
}

bool FindCatalog::SectionExists(std::string_view section) const {
  const Section* found = Find(section);
  return found != nullptr && !found->Lines.empty();
}

void FindCatalog::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  const auto it = section_index_.find(platform::UpperCase(section));
  Section& target = it != section_index_.end() ? sections_[it->second] : AddSection(section);

  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append("=").append(value);

  const auto key_it = target.KeyIndex.find(platform::UpperCase(key));
  if (key_it != target.KeyIndex.end()) {
    target.Lines[key_it->second] = std::move(line);
  } else {
    AddLine(target, std::move(line));
  }
}

std::string FindCatalog::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  const Section* found = Find(section);
  if (found == nullptr) {
    return std::string(default_value);
  }
  const auto it = found->KeyIndex.find(platform::UpperCase(key));
  if (it == found->KeyIndex.end()) {
    return std::string(default_value);
  }
  // The value starts after the stored key and its "=" (the stored key may
  // differ from the asked one in letter case, and so in UTF-8 length).
  const std::string& line = found->Lines[it->second];
  return line.substr(line.find('=') + 1);
}

std::vector<std::string> FindCatalog::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  const Section* found = Find(section);
  if (found == nullptr) {
    return keys;
  }
  keys.reserve(found->Lines.size());
  for (const std::string& line : found->Lines) {
    std::string_view key;
    keys.emplace_back(LineKey(line, key) ? key : std::string_view());
  }
  return keys;
}

std::vector<std::string> FindCatalog::ReadSections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) {
    names.push_back(section.Name);
  }
  return names;
}

void FindCatalog::Clear() {
  sections_.clear();
  section_index_.clear();
}

const FindCatalog::Section* FindCatalog::Find(std::string_view section) const {
  const auto it = section_index_.find(platform::UpperCase(section));
  return it == section_index_.end() ? nullptr : &sections_[it->second];
}

FindCatalog::Section& FindCatalog::AddSection(std::string_view name) {
  section_index_[platform::UpperCase(name)] = sections_.size();
  Section& added = sections_.emplace_back();
  added.Name = std::string(name);
  return added;
}

void FindCatalog::AddLine(Section& section, std::string line) {
  std::string_view key;
  if (LineKey(line, key)) {
    section.KeyIndex[platform::UpperCase(key)] = section.Lines.size();
  }
  section.Lines.push_back(std::move(line));
}

}  // namespace kelvara::engine
