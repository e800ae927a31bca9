/*
 * Keeps the rows of one folder as slices of a single text buffer. Fill turns catalogue entries
 * into rows, appending each row's texts to text_ and recording where they start and how long they
 * are; the accessors cut them out again. Listeners hear of a replacement before the old rows go
 * and after the new ones stand. Row numbers are not range-checked, so callers must stay below
 * RowCount.
 */
#include "recovery/file_list.h"

#include <algorithm>
#include <limits>

#include "engine/find_ini.h"

namespace kelvara::recovery {
namespace {

// Row texts are measured in 32 bits; a longer text (only a hand-made find.ini
// could hold one) is cut there.
constexpr std::size_t kMaxTextLength = std::numeric_limits<std::uint32_t>::max();

// Returns the length really appended, so a row's offsets stay in step with the buffer even when a
// text was cut.
std::uint32_t Append(std::string& text, std::string_view part) {
  const std::size_t length = std::min(part.size(), kMaxTextLength);
  text.append(part.substr(0, length));
  return static_cast<std::uint32_t>(length);
}

}  // namespace

std::string_view IconExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

void FileList::Fill(const engine::FindCatalog& catalog, std::string_view section) {
  if (listener_ != nullptr) {
    listener_->RowsAboutToBeReplaced();
  }
  rows_.clear();
  text_.clear();
  const std::vector<engine::NamedEntry> entries = catalog.ReadEntries(section);
  rows_.reserve(entries.size());
  for (const engine::NamedEntry& entry : entries) {
    if (entry.Text && entry.Text->empty()) {
      continue;
    }
    const engine::ShownColumns columns = engine::ShownColumnsOf(entry, catalog.DateTimeFormats());
    Row& row = rows_.emplace_back();
    // Taken before the three appends, whose order the accessors rely on. With Offset 100, a
    // caption of 5 and a size text of 3, the size starts at 105 and the creation text at 108.
    row.Offset = text_.size();
    row.CaptionLength = Append(text_, entry.Name);
    row.SizeLength = Append(text_, columns.Size);
    row.CreatedLength = Append(text_, columns.Created);
  }
  rows_.shrink_to_fit();
  text_.shrink_to_fit();
  if (listener_ != nullptr) {
    listener_->RowsReplaced();
  }
}

void FileList::Clear() {
  if (listener_ != nullptr) {
    listener_->RowsAboutToBeReplaced();
  }
  rows_.clear();
  text_.clear();
  if (listener_ != nullptr) {
    listener_->RowsReplaced();
  }
}

// The view points into text_, so it is good only until the next Fill or Clear; the same holds for
// SizeText and CreatedText.
std::string_view FileList::Caption(std::size_t row) const {
  const Row& r = rows_[row];
  return std::string_view(text_).substr(r.Offset, r.CaptionLength);
}

std::string_view FileList::SizeText(std::size_t row) const {
  const Row& r = rows_[row];
  return std::string_view(text_).substr(r.Offset + r.CaptionLength, r.SizeLength);
}

std::string_view FileList::CreatedText(std::size_t row) const {
  const Row& r = rows_[row];
  return std::string_view(text_).substr(r.Offset + r.CaptionLength + r.SizeLength, r.CreatedLength);
}

void FileList::SetChecked(std::size_t row, bool checked) {
  // An unchanged mark sends no notification.
  if (rows_[row].Checked == checked) {
    return;
  }
  rows_[row].Checked = checked;
  if (listener_ != nullptr) {
    listener_->ChecksChanged(row, row);
  }
}

void FileList::SetAllChecked(bool checked) {
  // Without rows, the last index below, size() - 1, would wrap to a huge number.
  if (rows_.empty()) {
    return;
  }
  for (Row& row : rows_) {
    row.Checked = checked;
  }
  if (listener_ != nullptr) {
    listener_->ChecksChanged(0, rows_.size() - 1);
  }
}

std::size_t FileList::CheckedCount() const {
  return static_cast<std::size_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.Checked; }));
}

// Unchecked rows are included too, so element i of the result is row i of the list.
std::vector<RestoreRow> FileList::RestoreRows() const {
  std::vector<RestoreRow> rows;
  rows.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows.push_back({std::string(Caption(i)), rows_[i].Checked});
  }
  return rows;
}

}  // namespace kelvara::recovery
