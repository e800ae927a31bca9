#include "engine/catalog/find_catalog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <optional>

#include "engine/catalog/find_ini.h"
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

// Names are stored in blocks of this size (a longer name gets a block of its
// own): large enough that a block holds thousands of names.
constexpr std::size_t kNameBlockSize = std::size_t{64} << 10;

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

// Revisions are drawn from one count for the whole program, so that a
// catalogue assigned anew (a new scan) never repeats the revision an older
// one had.
std::atomic<std::uint64_t> revisions{0};

[[nodiscard]] std::uint64_t NextRevision() {
  return revisions.fetch_add(1, std::memory_order_relaxed) + 1;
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

std::string CaselessFold(std::string_view text) {
  std::string folded;
  AppendCaselessFold(folded, text);
  return folded;
}

void AppendCaselessFold(std::string& out, std::string_view text) {
  if (!IsAscii(text)) {
    out.append(platform::UpperCase(text));
    return;
  }
  const std::size_t start = out.size();
  out.append(text);
  for (std::size_t i = start; i < out.size(); ++i) {
    out[i] = FoldAscii(out[i]);
  }
}

std::size_t CaselessHash::operator()(std::string_view text) const noexcept {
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

std::size_t FindCatalog::FileKeyHash::operator()(const FileKey& key) const noexcept {
  const std::uint64_t mixed =
      (CaselessHash{}(key.Name) ^ (key.Section * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
  return static_cast<std::size_t>(mixed ^ (mixed >> 31));
}

bool FindCatalog::FileKeyEqual::operator()(const FileKey& a, const FileKey& b) const {
  return a.Section == b.Section && CaselessEqual{}(a.Name, b.Name);
}

FindCatalog::SectionId FindCatalog::AddSection(std::string_view name) {
  last_section_ = kNoSection;  // a repeated name now finds the new section
  revision_ = NextRevision();
  const SectionId added = sections_.size();
  if (!section_index_.insert_or_assign(std::string(name), added).second) {
    sections_shadowed_ = true;
  }
  sections_.push_back(Section{std::string(name)});
  return added;
}

FindCatalog::SectionId FindCatalog::FindFolderSection(std::string_view folder) const {
  const SectionId found = FindSection(folder);
  return found != kNoSection && sections_[found].Name == folder ? found : kNoSection;
}

FindCatalog::SectionId FindCatalog::FindOrAddFolderSection(std::string_view folder) {
  const SectionId found = FindFolderSection(folder);
  if (found != kNoSection) {
    return found;
  }
  const auto it = section_index_.find(folder);
  if (it == section_index_.end()) {
    return AddSection(folder);
  }
  // A folder whose name differs from another's in letter case alone: the
  // index finds the new section, and the one it found before stays behind
  // it, found by its exact name.
  last_section_ = kNoSection;
  revision_ = NextRevision();
  const SectionId added = sections_.size();
  section_same_fold_.emplace(added, it->second);
  it->second = added;
  sections_.push_back(Section{std::string(folder)});
  return added;
}

void FindCatalog::AppendStoredLine(SectionId section, std::string_view key,
                                   std::optional<std::string_view> value) {
  TextLine line;
  line.Line.assign(key);
  line.KeyLength = kNoKey;
  File file;
  if (value) {
    line.Line.append("=").append(*value);
    // The line's key ends at its first "=", which may lie inside key.
    line.KeyLength = std::min(key.find('='), key.size());
    file.Entry = EntryFromIniValue(*value);
    file.Name = StoreName(NameOfKey(key.substr(0, line.KeyLength)));
  }
  file.Text = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(std::move(line));
  Append(section, file, value.has_value());
}

std::vector<FindCatalog::StoredLine> FindCatalog::StoredLines(SectionId section) const {
  std::vector<StoredLine> lines;
  for (std::uint32_t i = sections_[section].First; i != kNone; i = files_[i].Next) {
    const File& file = files_[i];
    if (file.Text != kNone) {
      lines.push_back(StoredLine{texts_[file.Text].Line, {}, nullptr});
    } else {
      lines.push_back(StoredLine{{}, file.Name, &file.Entry});
    }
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
  const auto it = file_index_.find(FileKey{static_cast<std::uint32_t>(section), name});
  if (it == file_index_.end()) {
    (void)AddString(section, name, value);
    return;
  }
  revision_ = NextRevision();
  const std::uint32_t at = ExactOrFound(it->second, name);
  File& file = files_[at];
  file.Name = StoreName(name);
  file.Entry = EntryFromIniValue(value);
  file.Text = StoreText(name, value);
  if (at != it->second) {
    return;  // a letter-case twin of the indexed file, its name unchanged
  }
  // The index holds the name it was found under: the new one, equal but for
  // letter case, takes its place.
  file_index_.erase(it);
  file_index_.emplace(FileKey{static_cast<std::uint32_t>(section), file.Name}, at);
}

bool FindCatalog::AddString(SectionId section, std::string_view name, std::string_view value) {
  if (file_index_.contains(FileKey{static_cast<std::uint32_t>(section), name})) {
    return false;
  }
  File file;
  file.Name = StoreName(name);
  file.Entry = EntryFromIniValue(value);
  file.Text = StoreText(name, value);
  Append(section, file, true);
  return true;
}

bool FindCatalog::AddEntry(SectionId section, std::string_view name, const CatalogEntry& entry) {
  const auto it = file_index_.find(FileKey{static_cast<std::uint32_t>(section), name});
  File file;
  file.Entry = entry;
  if (it == file_index_.end()) {
    file.Name = StoreName(name);
    Append(section, file, true);
    return true;
  }
  if (files_[ExactOrFound(it->second, name)].Name == name) {
    return false;  // the very name is there
  }
  // Names that differ only in letter case are two files on NTFS (POSIX
  // names) and on Linux: the new one joins the chain of its letter-case
  // twins, each found by its exact name.
  file.Name = StoreName(name);
  const std::uint32_t earlier = it->second;
  // Indexed below, through its twins: a look-up of its exact name finds it.
  Append(section, file, false, true);
  const auto added = static_cast<std::uint32_t>(files_.size() - 1);
  same_fold_.emplace(added, earlier);
  it->second = added;
  return true;
}

std::uint32_t FindCatalog::ExactOrFound(std::uint32_t found, std::string_view name) const {
  if (same_fold_.empty()) {
    return found;
  }
  for (std::uint32_t i = found;;) {
    if (files_[i].Name == name) {
      return i;
    }
    const auto earlier = same_fold_.find(i);
    if (earlier == same_fold_.end()) {
      return found;
    }
    i = earlier->second;
  }
}

std::uint32_t FindCatalog::IndexedFile(SectionId section, std::string_view name) const {
  const auto it = file_index_.find(FileKey{static_cast<std::uint32_t>(section), name});
  return it == file_index_.end() ? kNone : ExactOrFound(it->second, name);
}

void FindCatalog::ReserveKeys(std::size_t more) {
  file_index_.reserve(file_index_.size() + more);
  files_.reserve(files_.size() + more);
}

bool FindCatalog::HasLines(SectionId section) const {
  return sections_[section].First != kNone;
}

const FindCatalog::File* FindCatalog::FindFile(std::string_view section,
                                               std::string_view name) const {
  const SectionId found = FindSection(section);
  if (found == kNoSection) {
    return nullptr;
  }
  const std::uint32_t at = IndexedFile(found, name);
  return at == kNone ? nullptr : &files_[at];
}

std::string FindCatalog::ValueOf(const File& file) const {
  if (file.Text != kNone) {
    return std::string(texts_[file.Text].Value());
  }
  return FindIniValue(file.Entry, formats_);
}

std::string FindCatalog::ReadString(std::string_view section, std::string_view name,
                                    std::string_view default_value) const {
  const File* file = FindFile(section, name);
  return file == nullptr ? std::string(default_value) : ValueOf(*file);
}

const CatalogEntry* FindCatalog::FindEntry(std::string_view section, std::string_view name) const {
  const File* file = FindFile(section, name);
  return file == nullptr ? nullptr : &file->Entry;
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
  const SectionId found = FindSection(section);
  if (found == kNoSection) {
    return entries;
  }
  VisitEntries(found, [&entries](std::string_view name, const CatalogEntry& entry,
                                 std::optional<std::string_view> text) {
    NamedEntry& named = entries.emplace_back();
    named.Name = name;
    named.Entry = entry;
    if (text) {
      named.Text = std::string(*text);
    }
  });
  return entries;
}

std::vector<std::string> FindCatalog::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  const Section* found = Find(section);
  if (found == nullptr) {
    return names;
  }
  for (std::uint32_t i = found->First; i != kNone; i = files_[i].Next) {
    names.emplace_back(files_[i].Name);
  }
  return names;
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
  revision_ = NextRevision();
  last_section_ = kNoSection;
  sections_.clear();
  files_.clear();
  texts_.clear();
  section_index_.clear();
  section_same_fold_.clear();
  file_index_.clear();
  same_fold_.clear();
  unfound_files_ = false;
  sections_shadowed_ = false;
  name_blocks_.clear();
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
  // Of sections whose names differ in letter case alone, the one of the
  // exact name, else the latest.
  SectionId found = it->second;
  for (SectionId at = found; !section_same_fold_.empty();) {
    if (sections_[at].Name == section) {
      found = at;
      break;
    }
    const auto earlier = section_same_fold_.find(at);
    if (earlier == section_same_fold_.end()) {
      break;
    }
    at = earlier->second;
  }
  last_name_.assign(section);
  last_section_ = found;
  return last_section_;
}

FindCatalog::SectionId FindCatalog::FindOrAddSection(std::string_view section) {
  const SectionId found = FindSection(section);
  return found != kNoSection ? found : AddSection(section);
}

const FindCatalog::Section* FindCatalog::Find(std::string_view section) const {
  const SectionId found = FindSection(section);
  return found == kNoSection ? nullptr : &sections_[found];
}

std::string_view FindCatalog::StoreName(std::string_view name) {
  if (name_blocks_.empty() || name.size() > block_size_ - block_used_) {
    block_size_ = std::max(name.size(), kNameBlockSize);
    name_blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
    block_used_ = 0;
  }
  char* data = name_blocks_.back().get() + block_used_;
  name.copy(data, name.size());
  block_used_ += name.size();
  return {data, name.size()};
}

std::uint32_t FindCatalog::StoreText(std::string_view name, std::string_view value) {
  TextLine line;
  line.Line = CatalogKey(name);
  line.KeyLength = line.Line.size();
  line.Line.append("=").append(value);
  texts_.push_back(std::move(line));
  return static_cast<std::uint32_t>(texts_.size() - 1);
}

void FindCatalog::Append(SectionId section, File file, bool indexed, bool found) {
  revision_ = NextRevision();
  const auto added = static_cast<std::uint32_t>(files_.size());
  file.Next = kNone;
  files_.push_back(file);
  Section& owner = sections_[section];
  if (owner.Last == kNone) {
    owner.First = added;
  } else {
    files_[owner.Last].Next = added;
  }
  owner.Last = added;
  // Of two files with equal names the later one is found; a line without a
  // key is found by none.
  if (!indexed) {
    unfound_files_ = unfound_files_ || !found;
    return;
  }
  if (!file_index_.insert_or_assign(FileKey{static_cast<std::uint32_t>(section), file.Name}, added)
           .second) {
    unfound_files_ = true;
  }
}

}  // namespace kelvara::engine
