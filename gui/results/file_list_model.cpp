/*
 * Answers a Qt table view from a plain FileList: cells, icons, tooltips and spoken texts are
 * worked out in data() when the view asks for them. Changes go the other way round: sort() and
 * setData() only call the list, and the list reports back through the Listener methods, which turn
 * its reports into model resets, dataChanged and CheckedTotalsChanged. The word setters store
 * language texts that data() later joins into phrases. A row number holds only until the next
 * reset.
 */
#include "gui/results/file_list_model.h"

#include <QFont>
#include <charconv>

#include "gui/results/damage_mark.h"

namespace kelvara::gui {
namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The size text as a count of bytes when it is one (a found file's always
// is; a line read from text may hold anything).
std::optional<std::int64_t> SizeBytes(std::string_view text) {
  // from_chars stops at the first character that is no digit, so the whole text has to be
  // consumed: "1024" gives 1024, while "12 KB" stops after "12" and gives nothing. An empty text
  // and a number too large for 64 bits give nothing either; a leading minus is accepted.
  std::int64_t bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || text[0] == '+') {
    return std::nullopt;
  }
  return bytes;
}

// The model's columns as the list sorts them.
recovery::SortColumn SortColumnOf(int column) {
  switch (column) {
    case FileListModel::kFileColumn:
      return recovery::SortColumn::Name;
    case FileListModel::kSizeColumn:
      return recovery::SortColumn::Size;
    case FileListModel::kCreatedColumn:
      return recovery::SortColumn::Created;
    case FileListModel::kFolderColumn:
      return recovery::SortColumn::Folder;
    default:
      return recovery::SortColumn::DiskOrder;
  }
}

// "File" and "Folder" left, "Size" right, "Created" centred.
QVariant ColumnAlignment(int column) {
  // headerData asks here as well, so a title lines up with the cells below it.
  switch (column) {
    case FileListModel::kSizeColumn:
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case FileListModel::kCreatedColumn:
      return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
    default:
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
}

}  // namespace

FileListModel::FileListModel(platform::FileIcons* icons, QObject* parent)
    : QAbstractTableModel(parent), icons_(icons) {
  list_.SetListener(this);
}

FileListModel::~FileListModel() {
  // This body runs before list_ is destroyed, so the list drops its pointer while the model behind
  // it is still whole.
  list_.SetListener(nullptr);
}

void FileListModel::SetColumnTitles(const QString& file, const QString& size,
                                    const QString& created) {
  titles_[kFileColumn] = file;
  titles_[kSizeColumn] = size;
  titles_[kCreatedColumn] = created;
  // One signal covers File to Created, which is right only while these columns are numbered
  // without a gap.
  emit headerDataChanged(Qt::Horizontal, kFileColumn, kCreatedColumn);
}

void FileListModel::SetFolderTitle(const QString& folder) {
  titles_[kFolderColumn] = folder;
  emit headerDataChanged(Qt::Horizontal, kFolderColumn, kFolderColumn);
}

void FileListModel::SetCheckWords(const QString& checked, const QString& not_checked) {
  checked_word_ = checked;
  not_checked_word_ = not_checked;
  // With no rows, rowCount() - 1 would be -1 and give an invalid index, so an empty list sends
  // nothing. The two roles are those whose text holds a check word.
  if (!list_.Empty()) {
    emit dataChanged(index(0, kFileColumn), index(rowCount() - 1, kFileColumn),
                     {Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
  }
}

void FileListModel::SetSizeWords(platform::SizeWords words) {
  size_words_ = std::move(words);
  if (!list_.Empty()) {
    // Both forms of a size are built from these words: the short one in the cell and the exact
    // count of bytes in the tooltip.
    emit dataChanged(index(0, kSizeColumn), index(rowCount() - 1, kSizeColumn),
                     {Qt::DisplayRole, Qt::ToolTipRole});
  }
}

void FileListModel::sort(int column, Qt::SortOrder order) {
  // No reset is begun here: it comes from the list through RowsAboutToBeReplaced and RowsReplaced,
  // and a second one around this call would nest.
  list_.Sort(SortColumnOf(column), order == Qt::DescendingOrder);
}

int FileListModel::SortedColumn() const {
  // The reverse of SortColumnOf; the two switches have to be extended together when a column is
  // added.
  switch (list_.SortedBy()) {
    case recovery::SortColumn::Name:
      return kFileColumn;
    case recovery::SortColumn::Size:
      return kSizeColumn;
    case recovery::SortColumn::Created:
      return kCreatedColumn;
    case recovery::SortColumn::Folder:
      return kFolderColumn;
    case recovery::SortColumn::DiskOrder:
      break;
  }
  return -1;
}

std::optional<engine::FileCondition> FileListModel::StateOfShownRow(std::size_t row) const {
  // A source that is set replaces the list's answer for every row: where it returns nothing, the
  // list is not asked after it.
  return state_of_row_ ? state_of_row_(row) : list_.StateOf(row);
}

QString FileListModel::CheckWord(std::size_t row) const {
  return list_.Checked(row) ? checked_word_ : not_checked_word_;
}

void FileListModel::SetStateWords(const QString& intact, const QString& partly,
                                  const QString& overwritten, const QString& unknown) {
  // The enum's value is the array index, so state_words_ needs an entry for each FileState, and
  // its defaults in the header have to stand in the enum's order.
  state_words_[static_cast<int>(engine::FileState::Unknown)] = unknown;
  state_words_[static_cast<int>(engine::FileState::Intact)] = intact;
  state_words_[static_cast<int>(engine::FileState::PartlyOverwritten)] = partly;
  state_words_[static_cast<int>(engine::FileState::Overwritten)] = overwritten;
  if (!list_.Empty()) {
    emit dataChanged(index(0, kFileColumn), index(rowCount() - 1, kFileColumn),
                     {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
  }
}

void FileListModel::SetCarvedWords(const QString& carved, const QString& end_unknown) {
  state_words_[static_cast<int>(engine::FileState::Carved)] = carved;
  state_words_[static_cast<int>(engine::FileState::CarvedEndUnknown)] = end_unknown;
}

QString FileListModel::StateText(const engine::FileCondition& condition) const {
  const QString& words = state_words_[static_cast<int>(condition.State)];
  // Only this state carries a share: 37 percent gives "partly overwritten 37%".
  if (condition.State == engine::FileState::PartlyOverwritten) {
    return words + QStringLiteral(" %1%").arg(condition.OverwrittenPercent);
  }
  return words;
}

void FileListModel::SetLifeWords(const QString& deleted, const QString& written_after) {
  deleted_word_ = deleted;
  new_word_ = written_after;
}

QString FileListModel::LifeWord(std::size_t row) const {
  // The mark does not follow from the row's life alone: the list-wide Formatted() goes in too. The
  // result also decides the font in data(): no word, no italics.
  switch (engine::LifeMarkOf(list_.LifeOf(row), list_.Formatted())) {
    case engine::LifeMark::Deleted:
      return deleted_word_;
    case engine::LifeMark::New:
      return new_word_;
    case engine::LifeMark::None:
      break;
  }
  return {};
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  // Rows of a table have no children. Without this test a view asking below a row would be given
  // the whole list again.
  return parent.isValid() ? 0 : static_cast<int>(list_.RowCount());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  // The list is read by plain row number below, so a row past its end has to be turned away here.
  if (!index.isValid() || index.row() < 0 ||
      static_cast<std::size_t>(index.row()) >= list_.RowCount()) {
    return {};
  }
  const auto row = static_cast<std::size_t>(index.row());
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kFileColumn:
          return ToQString(list_.Caption(row));
        case kSizeColumn: {
          const std::string_view text = list_.SizeText(row);
          const std::optional<std::int64_t> bytes = SizeBytes(text);
          // A size that is a number is worded for reading; any other text is shown as it stands.
          return bytes ? ToQString(platform::DecimalSizeText(*bytes, size_words_))
                       : ToQString(text);
        }
        case kCreatedColumn:
          return ToQString(list_.CreatedText(row));
        case kFolderColumn:
          return ToQString(list_.Section(row));
        default:
          return {};
      }
    case Qt::TextAlignmentRole:
      return ColumnAlignment(index.column());
    case Qt::CheckStateRole:
      if (index.column() == kFileColumn) {
        return list_.Checked(row) ? Qt::Checked : Qt::Unchecked;
      }
      return {};
    case Qt::DecorationRole: {
      if (index.column() != kFileColumn) {
        return {};
      }
      QIcon icon;
      if (icons_ != nullptr) {
        icon = icons_->IconForExtension(recovery::IconExtension(list_.Caption(row)));
      }
      // A damaged file's icon carries the mark; its words are the tooltip.
      const std::optional<engine::FileCondition> state = StateOfShownRow(row);
      if (state && engine::IsDamaged(*state)) {
        return MarkedIcon(icon, state->State == engine::FileState::Overwritten
                                    ? DamageMark::Wholly
                                    : DamageMark::Partly);
      }
      // Tested only after the damage mark, so that a damaged row goes to MarkedIcon even when no
      // icon was found for its extension.
      if (icon.isNull()) {
        return {};
      }
      return icon;
    }
    case Qt::ToolTipRole:
      if (index.column() == kSizeColumn) {
        // Only a Size cell that holds a number has a tooltip of its own; other text there falls
        // through to the state words, as the other columns do.
        if (const std::optional<std::int64_t> bytes = SizeBytes(list_.SizeText(row))) {
          return ToQString(platform::ExactBytesText(*bytes, size_words_));
        }
      }
      [[fallthrough]];
    case Qt::AccessibleDescriptionRole: {
      const std::optional<engine::FileCondition> state = StateOfShownRow(row);
      // The life mark's words follow the state: "intact, deleted".
      QString words = state ? StateText(*state) : QString();
      // Without a state the comma is left out and the life word stands alone: "deleted".
      if (const QString life = LifeWord(row); !life.isEmpty()) {
        words += (words.isEmpty() ? QString() : QStringLiteral(", ")) + life;
      }
      // The file column's check box is spoken with it: "checked, intact".
      if (role == Qt::AccessibleDescriptionRole && index.column() == kFileColumn) {
        // An intact, deleted row that is not checked reads "not checked, intact, deleted" here;
        // its tooltip has no check word and reads "intact, deleted".
        return words.isEmpty() ? CheckWord(row) : CheckWord(row) + QStringLiteral(", ") + words;
      }
      if (words.isEmpty()) {
        return {};
      }
      return words;
    }
    case Qt::FontRole:
      if (index.column() == kFileColumn && !LifeWord(row).isEmpty()) {
        QFont font;
        font.setItalic(true);
        return font;
      }
      return {};
    case Qt::AccessibleTextRole:
      if (index.column() == kFileColumn) {
        return ToQString(list_.Caption(row)) + QStringLiteral(", ") + CheckWord(row);
      }
      return {};
    default:
      return {};
  }
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != kFileColumn ||
      index.row() < 0 || static_cast<std::size_t>(index.row()) >= list_.RowCount()) {
    return false;
  }
  // No dataChanged is sent here: it comes through ChecksChanged, so a check made in code through
  // List() reaches the views in the same way. A partial check counts as unchecked.
  list_.SetChecked(static_cast<std::size_t>(index.row()),
                   value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // titles_ has kColumnCount entries and is indexed by section below, hence the range test.
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return titles_[section];
  }
  if (role == Qt::TextAlignmentRole) {
    return ColumnAlignment(section);
  }
  return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Has to agree with setData and the check state in data(), which also know a check box in this
  // column only.
  if (index.column() == kFileColumn) {
    flags |= Qt::ItemIsUserCheckable;
  }
  return flags;
}

void FileListModel::RowsAboutToBeReplaced() {
  // Each call needs its RowsReplaced: the views hold stale rows from here until the reset is
  // ended.
  beginResetModel();
}

void FileListModel::RowsReplaced() {
  endResetModel();
  // Sent after the reset has ended, so that a slot asking the model finds the new rows in place.
  emit CheckedTotalsChanged();
}

void FileListModel::ChecksChanged(std::size_t first, std::size_t last) {
  // last is included: a change to row 5 alone comes as 5 and 5. The two spoken roles go along
  // because both contain the check word.
  emit dataChanged(index(static_cast<int>(first), kFileColumn),
                   index(static_cast<int>(last), kFileColumn),
                   {Qt::CheckStateRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
  emit CheckedTotalsChanged();
}

}  // namespace kelvara::gui
