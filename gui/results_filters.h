#pragma once
// The results window's filter row: kind of file, a size range, a range of
// creation dates, the state of the file and deleted files only. It holds the
// user's choices and says when they change; what they select is the file
// list's business.

#include <QWidget>
#include <functional>
#include <vector>

#include "platform/size_text.h"
#include "recovery/file_search.h"
#include "shell/language_pack.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kelvara::gui {

class FilterBar : public QWidget {
 public:
  // Sizes are read in the words of the language pack (its decimal point).
  FilterBar(const shell::LanguagePack& language, platform::SizeWords words, QWidget* parent);

  // The filters set; its Search is always empty (the search field's).
  [[nodiscard]] const recovery::FileFilter& Choice() const { return choice_; }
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
  QComboBox* DeletedBox = nullptr;
  QToolButton* ClearButton = nullptr;

 private:
  void Read();

  platform::SizeWords words_;
  recovery::FileFilter choice_;
  bool clearing_ = false;
};

}  // namespace kelvara::gui
