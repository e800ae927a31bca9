#pragma once
// The file list of the results window as plain data: one row per file of the
// folder shown, in the catalogue's stored order, with its size text, creation
// text and check mark. The window's item model renders it and the commands
// read it; neither holds a copy of its own. A row costs its three texts in
// one shared buffer plus a small fixed record, so a folder of 100 000 files
// stays a few megabytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/find_catalog.h"
#include "recovery/restore_commands.h"

namespace kelvara::recovery {

// The extension of a file name for its icon, with its dot ("Report.doc" ->
// ".doc", "name." -> "."); empty when the name has none.
[[nodiscard]] std::string_view IconExtension(std::string_view name);

class FileList {
 public:
  // Told before and after the rows change, so that a view can follow.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void RowsAboutToBeReplaced() {}
    virtual void RowsReplaced() {}
    // The check marks of rows first..last (inclusive) changed.
    virtual void ChecksChanged(std::size_t first, std::size_t last) {
      (void)first;
      (void)last;
    }
  };

  void SetListener(Listener* listener) { listener_ = listener; }

  // Replaces the rows with the files of section, in stored order, all
  // unchecked: every found file, and every line read as text that has a
  // non-empty value. Sizes and dates are written as the catalogue's text
  // shows them (engine::ShownColumnsOf): a found file's creation time as
  // local time in the catalogue's date and time formats.
  void Fill(const engine::FindCatalog& catalog, std::string_view section);
  // Removes every row.
  void Clear();

  [[nodiscard]] std::size_t RowCount() const { return rows_.size(); }
  [[nodiscard]] bool Empty() const { return rows_.empty(); }
  [[nodiscard]] std::string_view Caption(std::size_t row) const;
  [[nodiscard]] std::string_view SizeText(std::size_t row) const;
  [[nodiscard]] std::string_view CreatedText(std::size_t row) const;
  [[nodiscard]] bool Checked(std::size_t row) const { return rows_[row].Checked; }

  void SetChecked(std::size_t row, bool checked);
  // Checks (or unchecks) every row from the first to the last.
  void SetAllChecked(bool checked);
  [[nodiscard]] std::size_t CheckedCount() const;

  // The rows as the Restore command takes them: captions and check marks.
  [[nodiscard]] std::vector<RestoreRow> RestoreRows() const;

 private:
  // A row's texts lie back to back in text_ from Offset on: caption, size,
  // creation text.
  struct Row {
    std::size_t Offset = 0;
    std::uint32_t CaptionLength = 0;
    std::uint32_t SizeLength = 0;
    std::uint32_t CreatedLength = 0;
    bool Checked = false;
  };

  std::vector<Row> rows_;
  std::string text_;
  Listener* listener_ = nullptr;
};

}  // namespace kelvara::recovery
