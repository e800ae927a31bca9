#pragma once
// The results window's file list as a Qt item model over the plain FileList:
// columns "File", "Size", "Created" and "Folder" (each row's folder, which
// the window shows only for a flat list: IsFlat), a check box per row, and
// the row's icon by its extension. Rows are answered as the view asks for
// them, so a folder of 100 000 files costs no item objects, a "Check on"
// over it is one pass over the rows and one change signal, and a search or
// sort is one model reset.

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <optional>

#include "engine/today/file_state.h"
#include "platform/qt/file_icons.h"
#include "platform/size_text.h"
#include "recovery/file_list.h"

namespace kelvara::gui {

class FileListModel : public QAbstractTableModel, private recovery::FileList::Listener {
  Q_OBJECT

 public:
  enum Column {
    kFileColumn = 0,
    kSizeColumn = 1,
    kCreatedColumn = 2,
    kFolderColumn = 3,
    kColumnCount = 4
  };

  // icons may be null: the rows then have no icon.
  explicit FileListModel(platform::FileIcons* icons = nullptr, QObject* parent = nullptr);
  ~FileListModel() override;

  // The rows; changes made through it reach the views.
  [[nodiscard]] recovery::FileList& List() { return list_; }
  [[nodiscard]] const recovery::FileList& List() const { return list_; }

  // The column titles, from the language pack.
  void SetColumnTitles(const QString& file, const QString& size, const QString& created);
  void SetFolderTitle(const QString& folder);
  // The check box's state as screen readers say it, from the language pack.
  void SetCheckWords(const QString& checked, const QString& not_checked);
  // The words and marks of sizes, from the language pack.
  void SetSizeWords(platform::SizeWords words);

  // True while the rows come from every folder (a search or filter): the
  // window then shows the folder column.
  [[nodiscard]] bool IsFlat() const { return list_.IsFlat(); }
  // The search and filters (FileList::SetFilter); one model reset.
  void SetFilter(const recovery::FileFilter& filter) { list_.SetFilter(filter); }
  // A header click: sorts by column (File, Size, Created, Folder); a column
  // outside them (-1, a cleared sort indicator) brings back disk order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  void SortInDiskOrder() { list_.SortInDiskOrder(); }
  // The column the rows are sorted by, -1 for disk order.
  [[nodiscard]] int SortedColumn() const;

  // A row's state: what today's volume holds where its bytes lie; nothing
  // when the scan decided no states (the row then shows no state at all).
  // Unset: the list's own (FileList::StateOf, from SetRecordFacts), which
  // knows each row's folder in a flat list as well.
  using StateOfRow = std::function<std::optional<engine::FileCondition>(std::size_t row)>;
  void SetStateSource(StateOfRow source) { state_of_row_ = std::move(source); }
  // The state's words, from the language pack: "intact", "partly
  // overwritten" (followed by the share, "37%"), "overwritten", "unknown".
  void SetStateWords(const QString& intact, const QString& partly, const QString& overwritten,
                     const QString& unknown);
  // The state words of a carved file (engine::FileState::Carved), and of
  // one whose end was not found (CarvedEndUnknown).
  void SetCarvedWords(const QString& carved, const QString& end_unknown);
  // The words of a file's life mark (engine::LifeMarkOf), from the language
  // pack: a deleted file, one written after the format.
  void SetLifeWords(const QString& deleted, const QString& written_after);
  // The row's life mark in words; empty for none. A marked row's name is
  // shown in italics, its words in its tooltip and spoken description.
  [[nodiscard]] QString LifeWord(std::size_t row) const;
  // The text of a state as the row's tooltip gives it.
  [[nodiscard]] QString StateText(const engine::FileCondition& condition) const;

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role = Qt::DisplayRole) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The checked rows' count or bytes changed (FileList::CheckedCount,
  // CheckedBytes): the window's line of checked files follows.
  void CheckedTotalsChanged();

 private:
  [[nodiscard]] std::optional<engine::FileCondition> StateOfShownRow(std::size_t row) const;
  [[nodiscard]] QString CheckWord(std::size_t row) const;

  void RowsAboutToBeReplaced() override;
  void RowsReplaced() override;
  void ChecksChanged(std::size_t first, std::size_t last) override;

  recovery::FileList list_;
  platform::FileIcons* icons_;
  StateOfRow state_of_row_;
  QString state_words_[6] = {QStringLiteral("unknown"),
                             QStringLiteral("intact"),
                             QStringLiteral("partly overwritten"),
                             QStringLiteral("overwritten"),
                             QStringLiteral("found by its contents"),
                             QStringLiteral("found by its contents; its end is unknown")};
  QString titles_[kColumnCount] = {QStringLiteral("File"), QStringLiteral("Size"),
                                   QStringLiteral("Created"), QStringLiteral("Folder")};
  QString deleted_word_ = QStringLiteral("deleted");
  QString new_word_ = QStringLiteral("written after the format");
  QString checked_word_ = QStringLiteral("checked");
  QString not_checked_word_ = QStringLiteral("not checked");
  platform::SizeWords size_words_;
};

}  // namespace kelvara::gui
