/*
 * Builds a two-line row of filter controls and turns what they hold into one recovery::FileFilter.
 * A change in a box or field runs Read, which builds a fresh filter from the whole row, stores it
 * in choice_ if it differs from the last one, and then calls Changed, so the owner can fetch it
 * through Choice. The combo boxes carry their meaning by position, so their entries must keep the
 * order of the enums Read casts to. ClearAll resets the row under the clearing_ flag, so the owner
 * hears of it at most once.
 */
#include "gui/results_filters.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/skinned_window.h"
#include "shell/texts.h"

namespace kelvara::gui {
namespace {

using shell::TextId;

// The earliest date a FILETIME holds; a date box at it reads "any".
const QDate kNoDate(1601, 1, 1);
// Blank between the controls of a line and between the two lines.
constexpr int kSpacing = 6;
// The size boxes are wide enough for "999.9 GB".
constexpr int kSizeBoxChars = 9;

QString Tr(const shell::LanguagePack& language, TextId id) {
  return QString::fromStdString(language.Text(id));
}

// Plain text format keeps a language pack's text from being read as markup.
QLabel* CreamLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(kCreamText));
  label->setPalette(palette);
  return label;
}

// A QDateEdit cannot be empty, so kNoDate stands for no date: Qt shows the special value text
// while the date equals the minimum, and Read tests for that same date. The minimum is lowered
// before setDate because Qt's default minimum lies in 1752 and would keep 1601 out.
QDateEdit* DateBox(const shell::LanguagePack& language, QWidget* parent) {
  auto* box = new QDateEdit(parent);
  box->setCalendarPopup(true);
  box->setMinimumDate(kNoDate);
  box->setSpecialValueText(Tr(language, TextId::ResultsDateAny));
  box->setDate(kNoDate);
  box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  return box;
}

}  // namespace

FilterBar::FilterBar(const shell::LanguagePack& language, platform::SizeWords words,
                     QWidget* parent)
    : QWidget(parent), words_(std::move(words)) {
  setObjectName(QStringLiteral("Filters"));
  KindBox = new QComboBox(this);
  KindBox->setObjectName(QStringLiteral("KindBox"));
  // After the "all" entry these follow the order of recovery::FileKind: Read takes one from the
  // index, so Pictures at index 1 becomes the kind with value 0.
  for (TextId id : {TextId::SearchKindAll, TextId::SearchKindPictures, TextId::SearchKindDocuments,
                    TextId::SearchKindAudio, TextId::SearchKindVideo, TextId::SearchKindArchives,
                    TextId::SearchKindOther}) {
    KindBox->addItem(Tr(language, id));
  }
  KindBox->setAccessibleName(Tr(language, TextId::ResultsKindName));
  StateBox = new QComboBox(this);
  StateBox->setObjectName(QStringLiteral("StateBox"));
  // The states in the order of recovery::StateChoice, after "any state".
  for (TextId id : {TextId::SearchStateAll, TextId::SearchStateIntact, TextId::SearchStateDamaged,
                    TextId::SearchStateUnknown}) {
    StateBox->addItem(Tr(language, id));
  }
  StateBox->setAccessibleName(Tr(language, TextId::ResultsStateName));
  // The choices in the order of recovery::DeletedChoice.
  DeletedBox = new QComboBox(this);
  DeletedBox->setObjectName(QStringLiteral("DeletedBox"));
  for (TextId id : {TextId::SearchDeletedAll, TextId::SearchDeletedOnly,
                    TextId::SearchNotDeletedOnly, TextId::DeletedNewOnly}) {
    DeletedBox->addItem(Tr(language, id));
  }
  DeletedBox->setAccessibleName(Tr(language, TextId::SearchDeletedAll));
  ClearButton = new QToolButton(this);
  ClearButton->setObjectName(QStringLiteral("ClearFilters"));
  ClearButton->setText(Tr(language, TextId::ResultsClearFilters));

  const QString size_help = Tr(language, TextId::ResultsSizeHelp);
  // Measured in the bar's own font, so the boxes grow with it: a zero 8 pixels wide gives a
  // minimum of 72.
  const int size_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * kSizeBoxChars;
  SizeFrom = new QLineEdit(this);
  SizeTo = new QLineEdit(this);
  SizeFrom->setObjectName(QStringLiteral("SizeFrom"));
  SizeTo->setObjectName(QStringLiteral("SizeTo"));
  CreatedFrom = DateBox(language, this);
  CreatedTo = DateBox(language, this);
  CreatedFrom->setObjectName(QStringLiteral("CreatedFrom"));
  CreatedTo->setObjectName(QStringLiteral("CreatedTo"));

  QLabel* size_from = CreamLabel(Tr(language, TextId::SearchSizeFrom), this);
  QLabel* size_to = CreamLabel(Tr(language, TextId::SearchSizeTo), this);
  QLabel* created_from = CreamLabel(Tr(language, TextId::SearchDateFrom), this);
  QLabel* created_to = CreamLabel(Tr(language, TextId::SearchDateTo), this);
  for (QLineEdit* edit : {SizeFrom, SizeTo}) {
    edit->setToolTip(size_help);
    edit->setClearButtonEnabled(true);
    edit->setMinimumWidth(size_width);
  }
  size_from->setBuddy(SizeFrom);
  size_to->setBuddy(SizeTo);
  created_from->setBuddy(CreatedFrom);
  created_to->setBuddy(CreatedTo);
  SizeFrom->setAccessibleName(size_from->text());
  // The second label alone does not say which range it ends, so a screen reader gets both labels.
  SizeTo->setAccessibleName(size_from->text() + QLatin1Char(' ') + size_to->text());
  CreatedFrom->setAccessibleName(created_from->text());
  CreatedTo->setAccessibleName(created_from->text() + QLatin1Char(' ') + created_to->text());

  auto* first = new QHBoxLayout;
  first->setSpacing(kSpacing);
  first->addWidget(KindBox);
  first->addWidget(StateBox);
  first->addWidget(DeletedBox);
  first->addStretch(1);
  first->addWidget(ClearButton);
  auto* second = new QHBoxLayout;
  second->setSpacing(kSpacing);
  second->addWidget(size_from);
  second->addWidget(SizeFrom);
  second->addWidget(size_to);
  second->addWidget(SizeTo);
  second->addSpacing(2 * kSpacing);
  second->addWidget(created_from);
  second->addWidget(CreatedFrom);
  second->addWidget(created_to);
  second->addWidget(CreatedTo);
  second->addStretch(1);
  auto* lines = new QVBoxLayout(this);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(kSpacing);
  lines->addLayout(first);
  lines->addLayout(second);

  // Connected only after the boxes are filled: adding the first entry to a combo box already
  // changes its current index, which would run Read on a half-built row.
  const auto changed = [this] { Read(); };
  connect(KindBox, &QComboBox::currentIndexChanged, this, changed);
  connect(StateBox, &QComboBox::currentIndexChanged, this, changed);
  connect(DeletedBox, &QComboBox::currentIndexChanged, this, changed);
  connect(SizeFrom, &QLineEdit::textChanged, this, changed);
  connect(SizeTo, &QLineEdit::textChanged, this, changed);
  connect(CreatedFrom, &QDateEdit::dateChanged, this, changed);
  connect(CreatedTo, &QDateEdit::dateChanged, this, changed);
  connect(ClearButton, &QToolButton::clicked, this, [this] { ClearAll(); });
}

// The order follows the layout, first line and then second, left to right; ResultsWindow appends
// it to its own tab order, so a control moved in the layout has to move here too.
std::vector<QWidget*> FilterBar::Controls() const {
  return {KindBox, StateBox, DeletedBox, ClearButton, SizeFrom, SizeTo, CreatedFrom, CreatedTo};
}

// Each setter below can emit a change signal. With clearing_ set those calls of Read return at
// once, and the one at the end sees the finished row, so Changed runs once, or not at all when no
// filter was set.
void FilterBar::ClearAll() {
  clearing_ = true;
  KindBox->setCurrentIndex(0);
  StateBox->setCurrentIndex(0);
  DeletedBox->setCurrentIndex(0);
  SizeFrom->clear();
  SizeTo->clear();
  CreatedFrom->setDate(kNoDate);
  CreatedTo->setDate(kNoDate);
  clearing_ = false;
  Read();
}

void FilterBar::Read() {
  if (clearing_) {
    return;
  }
  recovery::FileFilter choice;
  if (KindBox->currentIndex() > 0) {
    choice.Kind = static_cast<recovery::FileKind>(KindBox->currentIndex() - 1);
  }
  if (StateBox->currentIndex() > 0) {
    choice.State = static_cast<recovery::StateChoice>(StateBox->currentIndex() - 1);
  }
  // Unlike the other two boxes there is no offset, since "all" is itself a DeletedChoice. A combo
  // box without a current entry has index -1, which is raised to 0.
  choice.Deleted = static_cast<recovery::DeletedChoice>(std::max(0, DeletedBox->currentIndex()));
  // A size that does not read is marked and takes nothing away until it
  // does.
  for (auto [edit, bound] :
       {std::pair{SizeFrom, &choice.MinSize}, std::pair{SizeTo, &choice.MaxSize}}) {
    const std::string text = edit->text().trimmed().toStdString();
    *bound = platform::ParseSizeText(text, words_);
    // A blank box is simply no bound and is not marked.
    const bool bad = !text.empty() && !*bound;
    edit->setStyleSheet(bad ? QStringLiteral("QLineEdit { border: 2px solid #d03030; }")
                            : QString());
  }
  // Days of the local calendar: from the first moment of the first day to
  // the last moment of the last.
  if (CreatedFrom->date() != kNoDate) {
    choice.CreatedFrom =
        recovery::FileTimeOfUnixSeconds(CreatedFrom->date().startOfDay().toSecsSinceEpoch());
  }
  if (CreatedTo->date() != kNoDate) {
    // The next day's midnight less one unit of file time: for 2024-03-10, the last unit before
    // 2024-03-11 begins. Going through the calendar stays right on days of 23 or 25 hours, when
    // the clocks change.
    choice.CreatedTo = recovery::FileTimeOfUnixSeconds(
                           CreatedTo->date().addDays(1).startOfDay().toSecsSinceEpoch()) -
                       1;
  }
  // Edits that leave the filter as it was, such as a space typed after a size, do not disturb the
  // owner.
  if (choice == choice_) {
    return;
  }
  // Stored before the call, because the owner reads Choice from within Changed.
  choice_ = choice;
  if (Changed) {
    Changed();
  }
}

}  // namespace kelvara::gui
