#include "engine/find_catalog.h"

#include <algorithm>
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

[[nodiscard]] bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

[[nodiscard]] char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The key index's first size, a power of two.
constexpr std::size_t kFirstKeySlots = 64;

// Where a key's probe starts: its hash mixed with its section.
[[nodiscard]] std::size_t SlotStart(std::uint64_t hash, std::size_t section) {
  const std::uint64_t mixed = (hash ^ (section * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
  return static_cast<std::size_t>(mixed ^ (mixed >> 31));
}

// FNV-1a over the upper-cased bytes.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

}  // namespace

std::size_t CaselessHash::operator()(std::string_view text) const {
  std::uint64_t hash = kFnvOffset;
  if (IsAscii(text)) {
    for (const char c : text) {
      hash = (hash ^ static_cast<unsigned char>(FoldAscii(c))) * kFnvPrime;
    }
  } else {
    for (const char c : platform::UpperCase(text)) {
      hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
    }
  }
  return static_cast<std::size_t>(hash);
}

bool CaselessEqual::operator()(std::string_view a, std::string_view b) const {
  if (IsAscii(a) && IsAscii(b)) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return FoldAscii(x) == FoldAscii(y);
           });
  }
  // Upper-casing may change the length of non-ASCII text: no size test first.
  return platform::UpperCase(a) == platform::UpperCase(b);
}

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
  std::size_t current = kNoSection;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') {
      continue;
    }
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      current = AddSection(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    if (current == kNoSection) {
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      AddLine(current, std::string(line));
    } else {
      std::string stored(Trim(line.substr(0, equals)));
      stored += '=';
      stored += Trim(line.substr(equals + 1));
      AddLine(current, std::move(stored));
    }
  }
}

bool FindCatalog::SectionExists(std::string_view section) const {
  const Section* found = Find(section);
  return found != nullptr && !found->Lines.empty();
}

void FindCatalog::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  std::size_t target = FindIndex(section);
  if (target == kNoSection) {
    target = AddSection(section);
  }

  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append("=").append(value);

  // A stored line's key ends at its first "=": a key holding "=" matches none
  // and its line is appended.
  if (key.find('=') == std::string_view::npos && !key_slots_.empty()) {
    const KeySlot& slot = key_slots_[KeySlotOf(target, key, CaselessHash{}(key))];
    if (slot.Line != kEmptySlot) {
      sections_[target].Lines[slot.Line] = std::move(line);
      return;
    }
  }
  AddLine(target, std::move(line));
}

std::string FindCatalog::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  const std::size_t found = FindIndex(section);
  if (found == kNoSection || key_slots_.empty()) {
    return std::string(default_value);
  }
  const KeySlot& slot = key_slots_[KeySlotOf(found, key, CaselessHash{}(key))];
  if (slot.Line == kEmptySlot) {
    return std::string(default_value);
  }
  // The value starts after the stored key and its "=" (the stored key may
  // differ from the asked one in letter case, and so in UTF-8 length).
  const std::string& line = sections_[found].Lines[slot.Line];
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
  last_section_ = kNoSection;
  sections_.clear();
  section_index_.clear();
  key_slots_.clear();
  keys_ = 0;
}

std::size_t FindCatalog::FindIndex(std::string_view section) const {
  if (last_section_ != kNoSection && section == last_name_) {
    return last_section_;
  }
  const auto it = section_index_.find(section);
  if (it == section_index_.end()) {
    return kNoSection;
  }
  last_name_.assign(section);
  last_section_ = it->second;
  return last_section_;
}

const FindCatalog::Section* FindCatalog::Find(std::string_view section) const {
  const std::size_t found = FindIndex(section);
  return found == kNoSection ? nullptr : &sections_[found];
}

std::size_t FindCatalog::AddSection(std::string_view name) {
  last_section_ = kNoSection;  // a repeated name now finds the new section
  const std::size_t added = sections_.size();
  section_index_.insert_or_assign(std::string(name), added);
  sections_.push_back(Section{std::string(name), {}});
  return added;
}

void FindCatalog::AddLine(std::size_t section, std::string line) {
  std::vector<std::string>& lines = sections_[section].Lines;
  std::string_view key;
  if (LineKey(line, key)) {
    if (2 * (keys_ + 1) > key_slots_.size()) {
      GrowKeyIndex();
    }
    const std::uint64_t hash = CaselessHash{}(key);
    KeySlot& slot = key_slots_[KeySlotOf(section, key, hash)];
    if (slot.Line == kEmptySlot) {
      ++keys_;
    }
    slot = KeySlot{hash, static_cast<std::uint32_t>(section),
                   static_cast<std::uint32_t>(lines.size())};
  }
  lines.push_back(std::move(line));
}

std::size_t FindCatalog::KeySlotOf(std::size_t section, std::string_view key,
                                   std::uint64_t hash) const {
  const std::size_t mask = key_slots_.size() - 1;
  std::size_t i = SlotStart(hash, section) & mask;
  while (true) {
    const KeySlot& slot = key_slots_[i];
    if (slot.Line == kEmptySlot) {
      return i;
    }
    if (slot.Hash == hash && slot.Section == section) {
      std::string_view stored;
      if (LineKey(sections_[section].Lines[slot.Line], stored) && CaselessEqual{}(stored, key)) {
        return i;
      }
    }
    i = (i + 1) & mask;
  }
}

void FindCatalog::GrowKeyIndex() {
  std::vector<KeySlot> old = std::move(key_slots_);
  key_slots_.assign(old.empty() ? kFirstKeySlots : 2 * old.size(), KeySlot{});
  const std::size_t mask = key_slots_.size() - 1;
  for (const KeySlot& slot : old) {
    if (slot.Line == kEmptySlot) {
      continue;
    }
    std::size_t i = SlotStart(slot.Hash, slot.Section) & mask;
    while (key_slots_[i].Line != kEmptySlot) {
      i = (i + 1) & mask;
    }
    key_slots_[i] = slot;
  }
}

}  // namespace kelvara::engine
