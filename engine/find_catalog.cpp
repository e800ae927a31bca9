#include "engine/find_catalog.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "engine/find_ini.h"
#include "platform/text.h"

namespace kelvara::engine {
namespace {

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

constexpr std::string_view kEscapedEquals = "%3D";
constexpr std::string_view kEscapedPercent = "%25";

[[nodiscard]] bool NeedsEscape(std::string_view text) {
  return text.find('=') != std::string_view::npos || text.find('%') != std::string_view::npos;
}

// True when the two characters behind a "%" at at would read as an escape.
[[nodiscard]] bool LooksEscaped(std::string_view name, std::size_t at) {
  if (at + 2 >= name.size()) {
    return false;
  }
  const char first = name[at + 1];
  const char second = FoldAscii(name[at + 2]);
  return (first == '3' && second == 'D') || (first == '2' && second == '5');
}

void AppendKey(std::string& key, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '=') {
      key.append(kEscapedEquals);
    } else if (name[i] == '%' && LooksEscaped(name, i)) {
      key.append(kEscapedPercent);
    } else {
      key.push_back(name[i]);
    }
  }
}

// The key index's first size, a power of two.
constexpr std::size_t kFirstKeySlots = 64;

// Line text is stored in blocks of this size (a longer line gets a block of
// its own): large enough that a block holds thousands of entries.
constexpr std::size_t kTextBlockSize = std::size_t{256} << 10;

// The part of a key's caseless hash kept in its index slot: the slot stays
// small, and a table of a few million slots needs no more bits to spread.
[[nodiscard]] std::uint32_t KeyHash(std::string_view key) {
  return static_cast<std::uint32_t>(CaselessHash{}(key));
}

// Where a key's probe starts: its hash mixed with its section.
[[nodiscard]] std::size_t SlotStart(std::uint32_t hash, std::size_t section) {
  const std::uint64_t mixed = (hash ^ (section * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
  return static_cast<std::size_t>(mixed ^ (mixed >> 31));
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;  // times a byte: it in every byte
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Upper-cases the letters a-z among eight ASCII bytes at once: a byte gets
// its 0x20 bit cleared when it is at least "a" and not above "z". No byte
// carries into the next, as each stays below 0x80 + 0x80.
[[nodiscard]] std::uint64_t FoldAsciiWord(std::uint64_t word) {
  const std::uint64_t at_least_a = (word + kEveryByte * (0x80 - 'a')) & kHighBits;
  const std::uint64_t above_z = (word + kEveryByte * (0x80 - 'z' - 1)) & kHighBits;
  return word ^ ((at_least_a & ~above_z) >> 2);
}

// The eight bytes at at, or the count (fewer) bytes left at the end of a
// text with the rest zero.
[[nodiscard]] std::uint64_t LoadWord(const char* at, std::size_t count) {
  std::uint64_t word = 0;
  if (count >= sizeof(word)) {
    std::memcpy(&word, at, sizeof(word));
    return word;
  }
  for (std::size_t i = 0; i < count; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
  }
  return word;
}

constexpr std::uint64_t kHashSeed = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kHashMultiplier = 0xBF58476D1CE4E5B9ULL;

[[nodiscard]] std::uint64_t MixWord(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * kHashMultiplier;
  return hash ^ (hash >> 29);
}

// The hash of text taken eight bytes at a time, the letters a-z folded when
// fold is set; nullopt when fold is set and a byte is not ASCII.
[[nodiscard]] std::optional<std::uint64_t> HashWords(std::string_view text, bool fold) {
  std::uint64_t hash = kHashSeed ^ text.size();
  for (std::size_t i = 0; i < text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = LoadWord(text.data() + i, text.size() - i);
    if (fold) {
      if ((word & kHighBits) != 0) {
        return std::nullopt;
      }
      word = FoldAsciiWord(word);
    }
    hash = MixWord(hash, word);
  }
  return hash ^ (hash >> 32);
}

}  // namespace

std::string CatalogKey(std::string_view name) {
  std::string key;
  if (!NeedsEscape(name)) {
    key.assign(name);
    return key;
  }
  key.reserve(name.size() + 8);
  AppendKey(key, name);
  return key;
}

std::string CatalogName(std::string_view key) {
  std::string name;
  if (key.find('%') == std::string_view::npos) {
    name.assign(key);
    return name;
  }
  name.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const std::string_view rest = key.substr(i, kEscapedEquals.size());
    if (rest == kEscapedEquals) {
      name.push_back('=');
      i += kEscapedEquals.size() - 1;
    } else if (rest == kEscapedPercent) {
      name.push_back('%');
      i += kEscapedPercent.size() - 1;
    } else {
      name.push_back(key[i]);
    }
  }
  return name;
}

std::size_t CaselessHash::operator()(std::string_view text) const {
  // Plain ASCII text is folded as it is hashed; other text is hashed in its
  // upper-cased form, which folds ASCII letters the same way.
  if (const std::optional<std::uint64_t> hash = HashWords(text, true)) {
    return static_cast<std::size_t>(*hash);
  }
  return static_cast<std::size_t>(*HashWords(platform::UpperCase(text), false));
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

FindCatalog::SectionId FindCatalog::AddSection(std::string_view name) {
  last_section_ = kNoSection;  // a repeated name now finds the new section
  const SectionId added = sections_.size();
  section_index_.insert_or_assign(std::string(name), added);
  sections_.push_back(Section{std::string(name)});
  return added;
}

void FindCatalog::AppendStoredLine(SectionId section, std::string_view key,
                                   std::optional<std::string_view> value) {
  Line line = StoreLine(key, value);
  if (value) {
    line.Entry = EntryFromIniValue(*value);
  }
  AddLine(section, line);
}

std::vector<std::string_view> FindCatalog::StoredLines(SectionId section) const {
  std::vector<std::string_view> lines;
  for (std::uint32_t i = sections_[section].FirstLine; i != kNoLine; i = lines_[i].Next) {
    lines.push_back(lines_[i].Text());
  }
  return lines;
}

bool FindCatalog::SectionExists(std::string_view section) const {
  const SectionId found = FindSection(section);
  return found != kNoSection && HasLines(found);
}

void FindCatalog::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  WriteString(FindOrAddSection(section), key, value);
}

void FindCatalog::WriteString(SectionId section, std::string_view name, std::string_view value) {
  const std::string_view key = StoredKey(name);
  const std::uint32_t hash = KeyHash(key);
  KeySlot& slot = key_slots_[SlotForWrite(section, key, hash)];
  if (slot.Line == kEmptySlot) {
    Line line = StoreLine(key, value);
    line.Entry = EntryFromIniValue(value);
    AddLine(section, line, slot, hash);
    return;
  }
  Line& line = lines_[slot.Line];
  const std::uint32_t next = line.Next;
  if (key.size() + 1 + value.size() <= line.Length) {
    line = WriteLine(line.Data, key, value);  // the new line fits where the old one lies
  } else {
    line = StoreLine(key, value);
  }
  line.Next = next;
  line.Entry = EntryFromIniValue(value);
}

bool FindCatalog::AddString(SectionId section, std::string_view name, std::string_view value) {
  return AddEntry(section, name, value, EntryFromIniValue(value));
}

bool FindCatalog::AddEntry(SectionId section, std::string_view name, std::string_view value,
                           const CatalogEntry& entry) {
  const std::string_view key = StoredKey(name);
  const std::uint32_t hash = KeyHash(key);
  KeySlot& slot = key_slots_[SlotForWrite(section, key, hash)];
  if (slot.Line != kEmptySlot) {
    return false;
  }
  Line line = StoreLine(key, value);
  line.Entry = entry;
  AddLine(section, line, slot, hash);
  return true;
}

void FindCatalog::ReserveKeys(std::size_t more) {
  std::size_t slots = key_slots_.empty() ? kFirstKeySlots : key_slots_.size();
  while (slots < 2 * (keys_ + more)) {
    slots *= 2;
  }
  if (slots > key_slots_.size()) {
    RebuildKeyIndex(slots);
  }
  lines_.reserve(lines_.size() + more);
}

bool FindCatalog::HasLines(SectionId section) const {
  return sections_[section].FirstLine != kNoLine;
}

const FindCatalog::Line* FindCatalog::FindLine(std::string_view section,
                                               std::string_view name) const {
  const SectionId found = FindSection(section);
  if (found == kNoSection || key_slots_.empty()) {
    return nullptr;
  }
  const std::string_view key = StoredKey(name);
  const KeySlot* slot = &key_slots_[KeySlotOf(found, key, KeyHash(key))];
  if (slot->Line == kEmptySlot && key != name) {
    // A key of a find.ini that this program did not escape ("100%25.txt"),
    // which ReadSection gives as it stands.
    slot = &key_slots_[KeySlotOf(found, name, KeyHash(name))];
  }
  return slot->Line == kEmptySlot ? nullptr : &lines_[slot->Line];
}

std::string FindCatalog::ReadString(std::string_view section, std::string_view name,
                                    std::string_view default_value) const {
  const Line* line = FindLine(section, name);
  if (line == nullptr) {
    return std::string(default_value);
  }
  // The value starts after the stored key and its "=" (the stored key may
  // differ from the asked one in letter case, and so in UTF-8 length).
  return std::string(line->Text().substr(line->KeyLength + 1));
}

const CatalogEntry* FindCatalog::FindEntry(std::string_view section, std::string_view name) const {
  const Line* line = FindLine(section, name);
  return line == nullptr ? nullptr : &line->Entry;
}

std::string FindCatalog::NameOfKey(std::string_view key) {
  std::string name = CatalogName(key);
  // A key this program would not have written for that name (from a
  // find.ini) is taken as it stands.
  if (name.size() != key.size() && CatalogKey(name) != key) {
    name.assign(key);
  }
  return name;
}

std::vector<NamedEntry> FindCatalog::ReadEntries(std::string_view section) const {
  std::vector<NamedEntry> entries;
  const Section* found = Find(section);
  if (found == nullptr) {
    return entries;
  }
  for (std::uint32_t i = found->FirstLine; i != kNoLine; i = lines_[i].Next) {
    NamedEntry& entry = entries.emplace_back();
    entry.Name = NameOfKey(lines_[i].Key());
    // The line ReadString finds under this name: of two equal keys the later.
    const Line* line = FindLine(section, entry.Name);
    if (line != nullptr) {
      entry.Value = line->Text().substr(line->KeyLength + 1);
      entry.Entry = line->Entry;
    }
  }
  return entries;
}

std::vector<std::string> FindCatalog::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  const Section* found = Find(section);
  if (found == nullptr) {
    return keys;
  }
  for (std::uint32_t i = found->FirstLine; i != kNoLine; i = lines_[i].Next) {
    keys.push_back(NameOfKey(lines_[i].Key()));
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
  lines_.clear();
  section_index_.clear();
  key_slots_.clear();
  keys_ = 0;
  text_blocks_.clear();
  block_used_ = 0;
  block_size_ = 0;
}

FindCatalog::SectionId FindCatalog::FindSection(std::string_view section) const {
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

FindCatalog::SectionId FindCatalog::FindOrAddSection(std::string_view section) {
  const SectionId found = FindSection(section);
  return found != kNoSection ? found : AddSection(section);
}

std::string_view FindCatalog::StoredKey(std::string_view key) const {
  if (!NeedsEscape(key)) {
    return key;
  }
  escaped_.clear();
  AppendKey(escaped_, key);
  return escaped_;
}

const FindCatalog::Section* FindCatalog::Find(std::string_view section) const {
  const SectionId found = FindSection(section);
  return found == kNoSection ? nullptr : &sections_[found];
}

FindCatalog::Line FindCatalog::WriteLine(char* data, std::string_view key,
                                         std::optional<std::string_view> value) {
  key.copy(data, key.size());
  Line line;
  line.Data = data;
  line.Length = key.size();
  line.KeyLength = kNoKey;
  if (value) {
    data[key.size()] = '=';
    value->copy(data + key.size() + 1, value->size());
    line.Length += 1 + value->size();
    // The line's key ends at its first "=", which may lie inside key.
    line.KeyLength = std::min(key.find('='), key.size());
  }
  return line;
}

FindCatalog::Line FindCatalog::StoreLine(std::string_view key,
                                         std::optional<std::string_view> value) {
  const std::size_t length = key.size() + (value ? 1 + value->size() : 0);
  if (text_blocks_.empty() || length > block_size_ - block_used_) {
    block_size_ = std::max(length, kTextBlockSize);
    text_blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
    block_used_ = 0;
  }
  char* data = text_blocks_.back().get() + block_used_;
  block_used_ += length;
  return WriteLine(data, key, value);
}

void FindCatalog::AddLine(SectionId section, Line line) {
  if (line.KeyLength == kNoKey) {
    AppendLine(section, line);
    return;
  }
  const std::string_view key = line.Key();
  const std::uint32_t hash = KeyHash(key);
  AddLine(section, line, key_slots_[SlotForWrite(section, key, hash)], hash);
}

void FindCatalog::AddLine(SectionId section, Line line, KeySlot& slot, std::uint32_t hash) {
  if (slot.Line == kEmptySlot) {
    ++keys_;
  }
  // Of two lines with equal keys the later one is found.
  slot = KeySlot{hash, static_cast<std::uint32_t>(section), AppendLine(section, line)};
}

std::uint32_t FindCatalog::AppendLine(SectionId section, Line line) {
  const auto added = static_cast<std::uint32_t>(lines_.size());
  line.Next = kNoLine;
  lines_.push_back(line);
  Section& owner = sections_[section];
  if (owner.LastLine == kNoLine) {
    owner.FirstLine = added;
  } else {
    lines_[owner.LastLine].Next = added;
  }
  owner.LastLine = added;
  return added;
}

std::size_t FindCatalog::SlotForWrite(SectionId section, std::string_view key, std::uint32_t hash) {
  if (2 * (keys_ + 1) > key_slots_.size()) {
    RebuildKeyIndex(key_slots_.empty() ? kFirstKeySlots : 2 * key_slots_.size());
  }
  return KeySlotOf(section, key, hash);
}

std::size_t FindCatalog::KeySlotOf(SectionId section, std::string_view key,
                                   std::uint32_t hash) const {
  const std::size_t mask = key_slots_.size() - 1;
  std::size_t i = SlotStart(hash, section) & mask;
  while (true) {
    const KeySlot& slot = key_slots_[i];
    if (slot.Line == kEmptySlot) {
      return i;
    }
    if (slot.Hash == hash && slot.Section == section) {
      const Line& line = lines_[slot.Line];
      if (CaselessEqual{}(line.Key(), key)) {
        return i;
      }
    }
    i = (i + 1) & mask;
  }
}

void FindCatalog::RebuildKeyIndex(std::size_t slots) {
  std::vector<KeySlot> old = std::move(key_slots_);
  key_slots_.assign(slots, KeySlot{});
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
