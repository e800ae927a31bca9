#pragma once
// The file list of the results window as plain data. Its source is either
// the folder shown (the files of one catalogue section, in the catalogue's
// stored order) or, while a search or a filter is set, the files of every
// folder of the catalogue, each row with its folder (a flat list). The rows
// shown are the source's rows that pass the search and filters, in disk
// order (the source's order) or sorted by a column. Rows are numbered as
// shown: Caption(0) is the first row the view shows.
//
// Check marks belong to the source's rows: narrowing or widening the search
// keeps them, a change of source (another folder, into or out of a search)
// starts with every row unchecked. The count and bytes of the checked rows
// are kept as marks change, never counted over the rows.
//
// A row costs its texts in one shared buffer plus a small fixed record. The
// flat source is built once per catalogue revision, when a search or filter
// first asks for it; each change of the search is then one pass over it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/find_catalog.h"
#include "engine/today/file_state.h"
#include "platform/size_text.h"
#include "recovery/file_search.h"
#include "recovery/restore_commands.h"

namespace kelvara::recovery {

// The extension of a file name for its icon, with its dot ("Report.doc" ->
// ".doc", "name." -> "."); empty when the name has none.
[[nodiscard]] std::string_view IconExtension(std::string_view name);

// "1,234 files, 3.1 GB checked": one_file for a count of 1, many_files for
// any other, each with "%1" for the count (its digits grouped) and "%2" for
// the size in decimal units (platform/size_text.h).
[[nodiscard]] std::string CheckedTotalsText(std::string_view one_file, std::string_view many_files,
                                            std::size_t count, std::int64_t bytes,
                                            const platform::SizeWords& words = {});

// The columns rows are sorted by; DiskOrder is the source's own order.
enum class SortColumn : std::uint8_t { DiskOrder, Name, Size, Created, Folder };

class FileList {
 public:
  // Told before and after the rows change, so that a view can follow.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void RowsAboutToBeReplaced() {}
    virtual void RowsReplaced() {}
    // The check marks of shown rows first..last (inclusive) changed.
    virtual void ChecksChanged(std::size_t first, std::size_t last) {
      (void)first;
      (void)last;
    }
  };

  void SetListener(Listener* listener) { listener_ = listener; }

  // What the state and deleted filters read: the scan's file states and its
  // MFT image (the session's; they must outlive the list or be unset). Unset:
  // every file reads unknown, and no record can be read.
  void SetRecordFacts(const engine::FileStates* states, const std::vector<std::uint8_t>* mft_image);
  // The catalogue a search reads when no folder was shown yet (Fill gives it
  // too); it must outlive the list or be unset.
  void SetCatalog(const engine::FindCatalog* catalog) { catalog_ = catalog; }

  // Shows the files of section, in stored order, all unchecked: every found
  // file, and every line read as text that has a non-empty value. Sizes and
  // dates are written as the catalogue's text shows them
  // (engine::ShownColumnsOf). Ends a search: the filter is cleared (the
  // window empties its search field and filters), the sort is kept.
  void Fill(const engine::FindCatalog& catalog, std::string_view section);
  // Removes every row (and ends a search).
  void Clear();

  // The search and filters. While filter.Active() the source is every file
  // of the catalogue; otherwise the folder last filled, all unchecked when
  // the list was flat before.
  void SetFilter(const FileFilter& filter);
  [[nodiscard]] const FileFilter& Filter() const { return filter_; }
  // True while the rows come from every folder (a search or filter is set):
  // the view then shows each row's folder.
  [[nodiscard]] bool IsFlat() const { return flat_; }

  // Sorts the shown rows by column, ascending or descending; rows that tie
  // keep disk order. The sort stays through later searches and folders until
  // changed; SortColumn::DiskOrder brings back the source's order.
  void Sort(SortColumn column, bool descending);
  void SortInDiskOrder() { Sort(SortColumn::DiskOrder, false); }
  [[nodiscard]] SortColumn SortedBy() const { return sort_column_; }
  [[nodiscard]] bool SortedDescending() const { return sort_descending_; }

  // The shown rows.
  [[nodiscard]] std::size_t RowCount() const { return shown_.size(); }
  [[nodiscard]] bool Empty() const { return shown_.empty(); }
  // The rows of the source, shown or not.
  [[nodiscard]] std::size_t SourceRowCount() const { return Source().Rows.size(); }

  [[nodiscard]] std::string_view Caption(std::size_t row) const;
  [[nodiscard]] std::string_view SizeText(std::size_t row) const;
  // A found file's creation time is written when it is asked for (in the
  // catalogue's formats as they were when the list was filled): the list
  // keeps its FILETIME.
  [[nodiscard]] std::string CreatedText(std::size_t row) const;
  // The size in bytes as the catalogue's entry holds it.
  [[nodiscard]] std::int64_t Size(std::size_t row) const { return SourceRow(row).Bytes; }
  // The row's record offset in the MFT image (0: none).
  [[nodiscard]] std::int64_t RecordOffset(std::size_t row) const {
    return SourceRow(row).RecordOffset;
  }
  // The catalogue section of the row's folder ("C:\Docs\Old\"); for a row
  // of the folder shown, that folder's section.
  [[nodiscard]] std::string_view Section(std::size_t row) const;
  // The row's state; nothing when no states were decided (see SetRecordFacts).
  [[nodiscard]] std::optional<engine::FileCondition> StateOf(std::size_t row) const;
  // The row's life (engine::FileLife); where the scan decided none, the
  // record's in-use flag tells Deleted from Live; Unknown when neither is
  // known.
  [[nodiscard]] engine::FileLife LifeOf(std::size_t row) const {
    return LifeOfRecord(SourceRow(row).RecordOffset);
  }
  // True when the volume was found formatted (engine::FileStates::Formatted).
  [[nodiscard]] bool Formatted() const { return states_ != nullptr && states_->Formatted; }
  [[nodiscard]] bool Checked(std::size_t row) const { return SourceRow(row).Checked; }

  void SetChecked(std::size_t row, bool checked);
  // Checks (or unchecks) every shown row, from the first to the last; rows
  // the search hides keep their marks.
  void SetAllChecked(bool checked);
  // The checked rows of the source, shown or not, and their bytes.
  [[nodiscard]] std::size_t CheckedCount() const { return checked_count_; }
  [[nodiscard]] std::int64_t CheckedBytes() const { return checked_bytes_; }

  // The rows of the source as the Restore command takes them, in disk order:
  // captions, check marks and, for a flat list, each row's section (empty
  // for the rows of the folder shown).
  [[nodiscard]] std::vector<RestoreRow> RestoreRows() const;

 private:
  static constexpr std::uint32_t kNoSection = 0xFFFFFFFF;
  static constexpr std::uint64_t kNoTime = 0;

  // A row's texts lie back to back in Text from Offset on: caption, size,
  // creation text (only for a line read as text: a found file's is written
  // from Created when asked for); its folded caption (engine::CaselessFold)
  // in Folded from FoldedOffset on, once FoldCaptions made them: the flat
  // source at once, a folder's on its first sort by name.
  struct Row {
    std::size_t Offset = 0;
    std::size_t FoldedOffset = 0;
    std::uint32_t CaptionLength = 0;
    std::uint32_t SizeLength = 0;
    std::uint32_t CreatedLength = 0;
    std::uint32_t FoldedLength = 0;
    std::uint32_t Section = kNoSection;  // into Table::Sections; kNoSection: the folder shown
    std::int64_t Bytes = 0;
    std::int64_t RecordOffset = 0;
    std::uint64_t Created = kNoTime;  // FILETIME; kNoTime: none
    FileKind Kind = FileKind::Other;
    bool CreatedFromText = false;  // the creation text is stored
    bool Checked = false;
  };

  struct Table {
    std::vector<Row> Rows;
    std::string Text;
    std::string Folded;
    bool HasFolded = false;
    std::vector<std::string> Sections;
    platform::DateTimeFormat Formats;  // the catalogue's, for the creation texts
    // Sort keys by row, built on the first sort that needs them: the place
    // of each row's folded caption (and of its section) among all of them.
    std::vector<std::uint32_t> NameRanks;
    std::vector<std::uint32_t> SectionRanks;
    void Clear();
    // Appends the files of one catalogue section; section_index is kNoSection
    // for the folder shown, or the place of its name in Sections.
    void AppendSection(const engine::FindCatalog& catalog, engine::FindCatalog::SectionId section,
                       std::uint32_t section_index);
    void Finish();
    void FoldCaptions();
    [[nodiscard]] std::string_view Caption(const Row& row) const {
      return std::string_view(Text).substr(row.Offset, row.CaptionLength);
    }
    [[nodiscard]] std::string_view FoldedCaption(const Row& row) const {
      return std::string_view(Folded).substr(row.FoldedOffset, row.FoldedLength);
    }
  };

  [[nodiscard]] const Table& Source() const { return flat_ ? all_ : folder_; }
  [[nodiscard]] Table& Source() { return flat_ ? all_ : folder_; }
  [[nodiscard]] const Row& SourceRow(std::size_t row) const { return Source().Rows[shown_[row]]; }
  [[nodiscard]] Row& SourceRow(std::size_t row) { return Source().Rows[shown_[row]]; }

  // The flat source for the catalogue as it stands now.
  void BuildAllFiles();
  // Unchecks every row of the source.
  void ResetChecks();
  // shown_ from the source and the filter, then sorted.
  void Narrow();
  void ApplySort();
  [[nodiscard]] bool Passes(const Row& row, const NamePattern& pattern) const;
  [[nodiscard]] engine::FileLife LifeOfRecord(std::int64_t record_offset) const;
  void SetRowChecked(Row& row, bool checked);
  void BeginReplace();
  void EndReplace();

  Table folder_;
  Table all_;
  bool all_built_ = false;
  const engine::FindCatalog* all_catalog_ = nullptr;
  std::uint64_t all_revision_ = 0;
  bool flat_ = false;
  std::string section_;  // the folder shown
  const engine::FindCatalog* catalog_ = nullptr;
  const engine::FileStates* states_ = nullptr;
  const std::vector<std::uint8_t>* mft_image_ = nullptr;

  FileFilter filter_;
  SortColumn sort_column_ = SortColumn::DiskOrder;
  bool sort_descending_ = false;
  std::vector<std::uint32_t> shown_;  // source rows in shown order

  std::size_t checked_count_ = 0;
  std::int64_t checked_bytes_ = 0;
  Listener* listener_ = nullptr;
};

}  // namespace kelvara::recovery
