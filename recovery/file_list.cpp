/*
 * Turns catalogue sections into compact rows and keeps the filtered, sorted view of them. Rows
 * live in one of two tables, folder_ or all_, and flat_ decides which one Source() returns; shown_
 * holds indices into that table, so it must be rebuilt whenever the source changes. Fill and
 * SetFilter choose the source, then Narrow rebuilds shown_ and ApplySort orders it. Changes to
 * shown_ happen between BeginReplace and EndReplace, so a listener can follow them. The checked
 * count and bytes belong to the current source and are reset together with its marks.
 */
#include "recovery/file_list.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <unordered_set>

#include "engine/catalog/find_ini.h"

namespace kelvara::recovery {
namespace {

// Row texts are measured in 32 bits; a longer text (only a hand-made find.ini
// could hold one) is cut there.
constexpr std::size_t kMaxTextLength = std::numeric_limits<std::uint32_t>::max();

// Returns the length really stored, after the cut. Callers must record this one, since the place
// of a row's next text is found by adding up the lengths before it.
std::uint32_t Append(std::string& text, std::string_view part) {
  const std::size_t length = std::min(part.size(), kMaxTextLength);
  text.append(part.substr(0, length));
  return static_cast<std::uint32_t>(length);
}

// The place of each item among all of them in the order less gives; items
// that tie share a place.
template <typename Less>
std::vector<std::uint32_t> Ranks(std::size_t count, Less less) {
  // Sorts indices rather than items: less receives two positions and compares whatever the caller
  // keeps there.
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0U);
  std::sort(order.begin(), order.end(), less);
  std::vector<std::uint32_t> ranks(count);
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // In sorted order a neighbour is either greater or tied, so the rank grows only at a real
    // step. The texts b, a, b get the ranks 1, 0, 1.
    if (i > 0 && less(order[i - 1], order[i])) {
      ++rank;
    }
    ranks[order[i]] = rank;
  }
  return ranks;
}

// The first eight bytes of text as a number in their order (a shorter text
// padded with zeros): when two numbers differ they order the texts as the
// texts' bytes do.
std::uint64_t OrderPrefix(std::string_view text) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < sizeof(prefix); ++i) {
    // The first byte ends up highest: "ab" gives 0x6162000000000000. The cast to unsigned char
    // keeps bytes above 0x7F from being sign-extended over the bytes already gathered. Equal
    // numbers prove nothing about the texts, so a caller must then compare them whole.
    prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
  }
  return prefix;
}

}  // namespace

// Only the last dot counts: "a.tar.gz" gives ".gz", and ".profile" is returned whole. The result
// is a view into name and lives no longer than its characters.
std::string_view IconExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string CheckedTotalsText(std::string_view one_file, std::string_view many_files,
                              std::size_t count, std::int64_t bytes,
                              const platform::SizeWords& words) {
  const std::string_view text = count == 1 ? one_file : many_files;
  std::string filled;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Any other percent sign, also one at the very end, is copied as it stands. The filled-in
    // values are not scanned again, and "%12" becomes the count followed by a 2.
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
      filled += text[i + 1] == '1' ? platform::GroupedNumber(static_cast<std::int64_t>(count),
                                                             words.ThousandsSeparator)
                                   : platform::DecimalSizeText(bytes, words);
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}

void FileList::Table::Clear() {
  Rows.clear();
  Text.clear();
  Folded.clear();
  HasFolded = false;
  Sections.clear();
  // ApplySort takes ranks of the right size as valid, so ranks left here would order a new folder
  // that happens to have as many rows as the old one.
  NameRanks.clear();
  SectionRanks.clear();
}

// Adds to the table without clearing it, so it can run once per section. Formats must be set
// beforehand, as the texts of lines read as text are written with them.
void FileList::Table::AppendSection(const engine::FindCatalog& catalog,
                                    engine::FindCatalog::SectionId section,
                                    std::uint32_t section_index) {
  catalog.VisitEntries(section, [&](std::string_view name, const engine::CatalogEntry& entry,
                                    std::optional<std::string_view> text) {
    if (text && text->empty()) {
      return;
    }
    Row& row = Rows.emplace_back();
    // Taken before the first append, because the caption, size and creation text follow from here
    // without separators.
    row.Offset = Text.size();
    row.CaptionLength = Append(Text, name);
    if (text) {
      const engine::ShownColumns columns = engine::ShownColumnsOf(entry, text, Formats);
      row.SizeLength = Append(Text, columns.Size);
      row.CreatedLength = Append(Text, columns.Created);
      row.CreatedFromText = true;
    } else {
      // A 64-bit number takes at most 20 characters with its sign, so the buffer cannot run out
      // and the error code needs no check.
      std::array<char, 24> digits{};
      const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), entry.Size).ptr;
      row.SizeLength = Append(Text, std::string_view(digits.data(), end));
    }
    row.Section = section_index;
    row.Bytes = entry.Size;
    row.RecordOffset = entry.RecordOffset;
    // A missing time is stored as 0, which therefore cannot be told from a stored time of 0.
    row.Created = entry.Created.value_or(kNoTime);
    row.Kind = KindOfName(name);
  });
}

// Runs once per filling of the table; later calls return at once, so callers may ask for it
// whenever they need folded names.
void FileList::Table::FoldCaptions() {
  if (HasFolded) {
    return;
  }
  Folded.clear();
  for (Row& row : Rows) {
    row.FoldedOffset = Folded.size();
    engine::AppendCaselessFold(Folded, Caption(row));
    // Measured by how much Folded grew, not by the caption's length. A cut shortens only this
    // row's view; the next row still starts after the whole fold.
    row.FoldedLength =
        static_cast<std::uint32_t>(std::min(Folded.size() - row.FoldedOffset, kMaxTextLength));
  }
  Folded.shrink_to_fit();
  HasFolded = true;
}

void FileList::Table::Finish() {
  Rows.shrink_to_fit();
  Text.shrink_to_fit();
}

// Only keeps the pointers. Rows already shown are not filtered anew until Narrow runs again.
void FileList::SetRecordFacts(const engine::FileStates* states,
                              const std::vector<std::uint8_t>* mft_image) {
  states_ = states;
  mft_image_ = mft_image;
}

void FileList::BeginReplace() {
  if (listener_ != nullptr) {
    listener_->RowsAboutToBeReplaced();
  }
}

void FileList::EndReplace() {
  if (listener_ != nullptr) {
    listener_->RowsReplaced();
  }
}

void FileList::Fill(const engine::FindCatalog& catalog, std::string_view section) {
  BeginReplace();
  catalog_ = &catalog;
  section_.assign(section);
  // The filter and flat_ must be reset before Narrow, which reads both to pick the table and the
  // rows.
  filter_ = FileFilter{};
  flat_ = false;
  folder_.Clear();
  folder_.Formats = catalog.DateTimeFormats();
  const engine::FindCatalog::SectionId found = catalog.FindSection(section);
  // An unknown section is no error: the list is then shown empty.
  if (found != engine::FindCatalog::kNoSection) {
    folder_.AppendSection(catalog, found, kNoSection);
  }
  folder_.Finish();
  // The new folder rows start unchecked, so zero totals match them. Marks left in all_ do no harm,
  // since SetFilter clears them when the next search begins.
  checked_count_ = 0;
  checked_bytes_ = 0;
  Narrow();
  EndReplace();
}

// The catalogue, the record facts and the sort stay, so a search can still be started after this.
void FileList::Clear() {
  BeginReplace();
  filter_ = FileFilter{};
  flat_ = false;
  section_.clear();
  folder_.Clear();
  all_.Clear();
  all_built_ = false;
  shown_.clear();
  shown_.shrink_to_fit();
  checked_count_ = 0;
  checked_bytes_ = 0;
  EndReplace();
}

void FileList::BuildAllFiles() {
  if (catalog_ == nullptr) {
    all_.Clear();
    all_built_ = false;
    return;
  }
  // The flat table is reused only for the same catalogue at the same revision; a change in either
  // means reading it again.
  if (all_built_ && all_catalog_ == catalog_ && all_revision_ == catalog_->Revision()) {
    return;
  }
  all_.Clear();
  all_.Formats = catalog_->DateTimeFormats();
  // Each section as a look-up by its name finds it, once: a name stored twice
  // (a find.ini may repeat a section) lists the files the folder shows. Names
  // that differ in letter case alone are two folders, each found by its own
  // name. A scan's catalogue repeats none: its sections are read in their
  // order, without a look-up.
  all_.Rows.reserve(catalog_->FileCount());
  const bool repeats = !catalog_->EachSectionFoundByName();
  std::unordered_set<std::string_view> seen;
  for (engine::FindCatalog::SectionId section = 0; section < catalog_->SectionCount(); ++section) {
    const std::string_view name = catalog_->SectionName(section);
    // The name is inserted only when repeats are possible, and a second occurrence is skipped
    // because the first already brought in the files a look-up finds.
    if (repeats && !seen.insert(name).second) {
      continue;
    }
    all_.Sections.emplace_back(name);
    all_.AppendSection(*catalog_, catalog_->SectionFoundByName(section),
                       static_cast<std::uint32_t>(all_.Sections.size() - 1));
  }
  all_.Finish();
  all_.FoldCaptions();  // every keystroke matches them
  all_built_ = true;
  all_catalog_ = catalog_;
  all_revision_ = catalog_->Revision();
}

// Acts on the current source, so flat_ must already have its new value when this is called.
void FileList::ResetChecks() {
  for (Row& row : Source().Rows) {
    row.Checked = false;
  }
  checked_count_ = 0;
  checked_bytes_ = 0;
}

void FileList::SetFilter(const FileFilter& filter) {
  BeginReplace();
  const bool was_flat = flat_;
  filter_ = filter;
  flat_ = filter.Active();
  if (flat_) {
    const std::uint64_t revision = catalog_ != nullptr ? catalog_->Revision() : 0;
    // Must be worked out before BuildAllFiles, which updates the very fields compared here. It
    // tells whether the rows, and with them the marks, are about to be new.
    const bool rebuilt = !all_built_ || all_catalog_ != catalog_ || all_revision_ != revision;
    BuildAllFiles();
    // Changing the filter within a running search keeps the marks; entering a search or rebuilding
    // the table starts without any.
    if (!was_flat || rebuilt) {
      ResetChecks();
    }
  } else if (was_flat) {
    ResetChecks();
  }
  Narrow();
  EndReplace();
}

// A row must meet every condition that is set; size and date bounds are inclusive.
bool FileList::Passes(const Row& row, const NamePattern& pattern) const {
  const FileFilter& f = filter_;
  if (f.Kind && row.Kind != *f.Kind) {
    return false;
  }
  if ((f.MinSize && row.Bytes < *f.MinSize) || (f.MaxSize && row.Bytes > *f.MaxSize)) {
    return false;
  }
  if (f.CreatedFrom || f.CreatedTo) {
    // A row without a creation time fails as soon as either date bound is set.
    if (row.Created == kNoTime || (f.CreatedFrom && row.Created < *f.CreatedFrom) ||
        (f.CreatedTo && row.Created > *f.CreatedTo)) {
      return false;
    }
  }
  if (f.State) {
    const engine::FileCondition condition =
        states_ != nullptr ? states_->Of(row.RecordOffset) : engine::FileCondition{};
    if (StateChoiceOf(condition) != *f.State) {
      return false;
    }
  }
  if (f.Deleted != DeletedChoice::Any) {
    const engine::FileLife life = LifeOfRecord(row.RecordOffset);
    // A record whose life is Unknown equals none of the three, so it is hidden by any choice but
    // Any.
    const engine::FileLife wanted = f.Deleted == DeletedChoice::Deleted ? engine::FileLife::Deleted
                                    : f.Deleted == DeletedChoice::New   ? engine::FileLife::New
                                                                        : engine::FileLife::Live;
    if (life != wanted) {
      return false;
    }
  }
  // Needs folded captions. They are there because an active filter makes all_ the source, and
  // BuildAllFiles folds it.
  return pattern.MatchesFolded(Source().FoldedCaption(row));
}

engine::FileLife FileList::LifeOfRecord(std::int64_t record_offset) const {
  if (states_ != nullptr && states_->LivesDecided()) {
    return states_->LifeOf(record_offset);
  }
  // The record itself can only tell deleted from live; New comes solely from the decided states.
  const std::optional<bool> deleted =
      mft_image_ != nullptr ? RecordDeleted(*mft_image_, record_offset) : std::nullopt;
  if (!deleted) {
    return engine::FileLife::Unknown;
  }
  return *deleted ? engine::FileLife::Deleted : engine::FileLife::Live;
}

// Leaves shown_ in ascending source order before sorting, which is what ApplySort relies on for
// disk order.
void FileList::Narrow() {
  const Table& source = Source();
  shown_.clear();
  if (!filter_.Active()) {
    shown_.resize(source.Rows.size());
    std::iota(shown_.begin(), shown_.end(), 0U);
  } else {
    const NamePattern pattern(filter_.Search);
    for (std::size_t i = 0; i < source.Rows.size(); ++i) {
      if (Passes(source.Rows[i], pattern)) {
        shown_.push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
  shown_.shrink_to_fit();
  ApplySort();
}

void FileList::Sort(SortColumn column, bool descending) {
  BeginReplace();
  sort_column_ = column;
  sort_descending_ = column != SortColumn::DiskOrder && descending;
  if (column == SortColumn::DiskOrder) {
    // The entries are source indices, so sorting the numbers restores disk order. ApplySort does
    // nothing for this column, and the filter is not run again here.
    std::sort(shown_.begin(), shown_.end());
  }
  ApplySort();
  EndReplace();
}

void FileList::ApplySort() {
  Table& source = Source();
  const std::vector<Row>& rows = source.Rows;
  switch (sort_column_) {
    case SortColumn::DiskOrder:
      return;
    case SortColumn::Name:
      // All rows of the source are ranked, not just the shown ones, so later searches over the
      // same table reuse the ranks.
      if (source.NameRanks.size() != rows.size()) {
        source.FoldCaptions();
        // The first eight bytes of each folded name as one number settle most
        // comparisons without reaching the names.
        std::vector<std::uint64_t> prefixes(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
          prefixes[i] = OrderPrefix(source.FoldedCaption(rows[i]));
        }
        source.NameRanks = Ranks(rows.size(), [&](std::uint32_t a, std::uint32_t b) {
          if (prefixes[a] != prefixes[b]) {
            return prefixes[a] < prefixes[b];
          }
          return source.FoldedCaption(rows[a]) < source.FoldedCaption(rows[b]);
        });
      }
      break;
    case SortColumn::Folder:
      // The folder table has no sections, so both sizes are 0 and nothing is built; its rows all
      // get key 0 below and stay in disk order.
      if (source.SectionRanks.size() != source.Sections.size()) {
        std::vector<std::string> folded;
        folded.reserve(source.Sections.size());
        for (const std::string& section : source.Sections) {
          folded.push_back(engine::CaselessFold(section));
        }
        source.SectionRanks = Ranks(
            folded.size(), [&](std::uint32_t a, std::uint32_t b) { return folded[a] < folded[b]; });
      }
      break;
    case SortColumn::Size:
    case SortColumn::Created:
      break;
  }
  const auto key_of = [&](std::uint32_t i) -> std::uint64_t {
    const Row& row = rows[i];
    switch (sort_column_) {
      case SortColumn::Name:
        return source.NameRanks[i];
      // -1 becomes 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000, so negative sizes come
      // before zero.
      case SortColumn::Size:
        // Signed sizes in unsigned order: the sign bit flipped.
        return static_cast<std::uint64_t>(row.Bytes) ^ (std::uint64_t{1} << 63);
      case SortColumn::Created:
        // Rows without a time have key 0 and come first when ascending, last when descending.
        return row.Created;
      case SortColumn::Folder:
        return row.Section == kNoSection ? 0 : source.SectionRanks[row.Section];
      case SortColumn::DiskOrder:
        break;
    }
    return 0;
  };
  struct Keyed {
    std::uint64_t Key;
    std::uint32_t Row;
  };
  // Each key is computed once and kept beside its row index, so comparisons do not go back to the
  // rows.
  std::vector<Keyed> keyed;
  keyed.reserve(shown_.size());
  for (const std::uint32_t i : shown_) {
    keyed.push_back({key_of(i), i});
  }
  // Ties are ordered by the row's place in the source: they keep disk order.
  if (sort_descending_) {
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      // Only the key is reversed, not the tie: sizes 5, 9, 5 give the rows 1, 0, 2. As row indices
      // are unique, the unstable sort still has just one possible result.
      return a.Key != b.Key ? a.Key > b.Key : a.Row < b.Row;
    });
  } else {
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      return a.Key != b.Key ? a.Key < b.Key : a.Row < b.Row;
    });
  }
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    shown_[i] = keyed[i].Row;
  }
}

std::string_view FileList::Caption(std::size_t row) const {
  return Source().Caption(SourceRow(row));
}

std::string_view FileList::SizeText(std::size_t row) const {
  const Row& r = SourceRow(row);
  // With a caption of 5 bytes at offset 10, the size text starts at 15.
  return std::string_view(Source().Text).substr(r.Offset + r.CaptionLength, r.SizeLength);
}

std::string FileList::CreatedText(std::size_t row) const {
  const Row& r = SourceRow(row);
  if (r.CreatedFromText) {
    return std::string(std::string_view(Source().Text)
                           .substr(r.Offset + r.CaptionLength + r.SizeLength, r.CreatedLength));
  }
  // A carrier for the time alone; without one, Created stays unset and the formatter is asked
  // about an entry that has no time.
  engine::CatalogEntry entry;
  if (r.Created != kNoTime) {
    entry.Created = r.Created;
  }
  return engine::CreatedText(entry, Source().Formats);
}

std::string_view FileList::Section(std::size_t row) const {
  const Row& r = SourceRow(row);
  return r.Section == kNoSection ? std::string_view(section_)
                                 : std::string_view(Source().Sections[r.Section]);
}

std::optional<engine::FileCondition> FileList::StateOf(std::size_t row) const {
  if (states_ == nullptr || !states_->Decided()) {
    return std::nullopt;
  }
  return states_->Of(SourceRow(row).RecordOffset);
}

void FileList::SetRowChecked(Row& row, bool checked) {
  // An unchanged mark must not touch the totals, or the row would be counted twice.
  if (row.Checked == checked) {
    return;
  }
  row.Checked = checked;
  // A negative size counts as 0 both when checking and when unchecking, so the sum returns to
  // where it was.
  const std::int64_t bytes = std::max<std::int64_t>(row.Bytes, 0);
  if (checked) {
    ++checked_count_;
    checked_bytes_ += bytes;
  } else {
    --checked_count_;
    checked_bytes_ -= bytes;
  }
}

void FileList::SetChecked(std::size_t row, bool checked) {
  Row& r = SourceRow(row);
  if (r.Checked == checked) {
    return;
  }
  SetRowChecked(r, checked);
  if (listener_ != nullptr) {
    listener_->ChecksChanged(row, row);
  }
}

void FileList::SetAllChecked(bool checked) {
  // With no rows, size() - 1 below would wrap round to a huge last row.
  if (shown_.empty()) {
    return;
  }
  std::vector<Row>& rows = Source().Rows;
  for (const std::uint32_t i : shown_) {
    SetRowChecked(rows[i], checked);
  }
  // One call covers the whole range, including rows whose mark was already as asked.
  if (listener_ != nullptr) {
    listener_->ChecksChanged(0, shown_.size() - 1);
  }
}

std::vector<RestoreRow> FileList::RestoreRows() const {
  const Table& source = Source();
  std::vector<RestoreRow> rows;
  rows.reserve(source.Rows.size());
  // Walks the table rather than shown_, so checked rows hidden by a search are still handed over.
  for (const Row& row : source.Rows) {
    RestoreRow& restore = rows.emplace_back();
    restore.Caption.assign(source.Caption(row));
    restore.Checked = row.Checked;
    if (row.Section != kNoSection) {
      restore.Section = source.Sections[row.Section];
    }
  }
  return rows;
}

}  // namespace kelvara::recovery
