#pragma once
// The results window's filter row: kind of file, a size range, a range of
// creation dates, the state of the file and deleted files only. It holds the
// user's choices and says when they change; what they select is the file
// list's business.

#include <QDate>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "shell/language_pack.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kelvara::gui {

// The kinds in the order the kind box lists them.
enum class FileKindChoice { All, Pictures, Documents, Audio, Video, Archives, Other };
enum class FileStateChoice { Any, Intact, Damaged, Unknown };

// What the row is set to. A bound that is not given takes nothing away.
struct FilterChoice {
  FileKindChoice Kind = FileKindChoice::All;
  std::optional<std::int64_t> MinBytes;
  std::optional<std::int64_t> MaxBytes;
  std::optional<QDate> CreatedFrom;  // the first day taken
  std::optional<QDate> CreatedTo;    // the last day taken
  FileStateChoice State = FileStateChoice::Any;
  bool DeletedOnly = false;

  // Nothing is filtered out.
  [[nodiscard]] bool Empty() const {
    return Kind == FileKindChoice::All && !MinBytes && !MaxBytes && !CreatedFrom && !CreatedTo &&
           State == FileStateChoice::Any && !DeletedOnly;
  }
  bool operator==(const FilterChoice&) const = default;
};

// A size as a person writes it: "500", "500 bytes", "1.5 KB", "10 MB",
// "2,5 GB", "1 TB" (decimal units; letter case and blanks do not matter).
// Nothing for an empty or unreadable text, or a size beyond 2^62 bytes.
[[nodiscard]] std::optional<std::int64_t> ParseSizeInput(const QString& text);

class FilterBar : public QWidget {
 public:
  FilterBar(const shell::LanguagePack& language, QWidget* parent);

  [[nodiscard]] const FilterChoice& Choice() const { return choice_; }
  // Back to no filter at all.
  void ClearAll();

  // Runs whenever the choice changes.
  std::function<void()> Changed;

  // The controls Tab walks, in order.
  [[nodiscard]] std::vector<QWidget*> Controls() const;

  QComboBox* KindBox = nullptr;
  QLineEdit* SizeFrom = nullptr;
  QLineEdit* SizeTo = nullptr;
  QDateEdit* CreatedFrom = nullptr;
  QDateEdit* CreatedTo = nullptr;
  QComboBox* StateBox = nullptr;
  QCheckBox* DeletedOnly = nullptr;
  QToolButton* ClearButton = nullptr;

 private:
  void Read();

  FilterChoice choice_;
  bool clearing_ = false;
};

}  // namespace kelvara::gui
