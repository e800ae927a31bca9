#include "gui/results_filters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "gui/skinned_window.h"
#include "shell/texts.h"

namespace kelvara::gui {
namespace {

using shell::TextId;

// The earliest date a FILETIME holds; a date box at it reads "any".
const QDate kNoDate(1601, 1, 1);
// Sizes beyond this are no size a volume holds (and keep the product with a
// unit inside 64 bits).
constexpr double kLargestSize = 4.6e18;
// Blank between the controls of a line and between the two lines.
constexpr int kSpacing = 6;
// The size boxes are wide enough for "999.9 GB".
constexpr int kSizeBoxChars = 9;

struct Unit {
  const char* Name;
  double Bytes;
};
constexpr std::array<Unit, 9> kUnits = {{
    {"", 1},
    {"b", 1},
    {"byte", 1},
    {"bytes", 1},
    {"kb", 1e3},
    {"mb", 1e6},
    {"gb", 1e9},
    {"tb", 1e12},
    {"k", 1e3},
}};

QString Tr(const shell::LanguagePack& language, TextId id) {
  return QString::fromStdString(language.Text(id));
}

QLabel* CreamLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(kCreamText));
  label->setPalette(palette);
  return label;
}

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

std::optional<std::int64_t> ParseSizeInput(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\s*([0-9]+(?:[.,][0-9]+)?)\\s*([a-z]*)\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  QString number = match.captured(1);
  number.replace(',', '.');
  bool ok = false;
  const double value = number.toDouble(&ok);
  const QString unit = match.captured(2).toLower();
  for (const Unit& known : kUnits) {
    if (unit == QLatin1String(known.Name)) {
      const double bytes = std::round(value * known.Bytes);
      if (!ok || bytes > kLargestSize) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(bytes);
    }
  }
  return std::nullopt;
}

FilterBar::FilterBar(const shell::LanguagePack& language, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Filters"));
  KindBox = new QComboBox(this);
  KindBox->setObjectName(QStringLiteral("KindBox"));
  for (TextId id :
       {TextId::ResultsKindAll, TextId::ResultsKindPictures, TextId::ResultsKindDocuments,
        TextId::ResultsKindAudio, TextId::ResultsKindVideo, TextId::ResultsKindArchives,
        TextId::ResultsKindOther}) {
    KindBox->addItem(Tr(language, id));
  }
  KindBox->setAccessibleName(Tr(language, TextId::ResultsKindName));
  StateBox = new QComboBox(this);
  StateBox->setObjectName(QStringLiteral("StateBox"));
  for (TextId id : {TextId::ResultsStateAny, TextId::ResultsStateIntact,
                    TextId::ResultsStateDamaged, TextId::ResultsStateUnknown}) {
    StateBox->addItem(Tr(language, id));
  }
  StateBox->setAccessibleName(Tr(language, TextId::ResultsStateName));
  DeletedOnly = new QCheckBox(Tr(language, TextId::ResultsDeletedOnly), this);
  DeletedOnly->setObjectName(QStringLiteral("DeletedOnly"));
  {
    QPalette palette = DeletedOnly->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(kCreamText));
    DeletedOnly->setPalette(palette);
  }
  ClearButton = new QToolButton(this);
  ClearButton->setObjectName(QStringLiteral("ClearFilters"));
  ClearButton->setText(Tr(language, TextId::ResultsClearFilters));

  const QString size_help = Tr(language, TextId::ResultsSizeHelp);
  const int size_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * kSizeBoxChars;
  SizeFrom = new QLineEdit(this);
  SizeTo = new QLineEdit(this);
  SizeFrom->setObjectName(QStringLiteral("SizeFrom"));
  SizeTo->setObjectName(QStringLiteral("SizeTo"));
  CreatedFrom = DateBox(language, this);
  CreatedTo = DateBox(language, this);
  CreatedFrom->setObjectName(QStringLiteral("CreatedFrom"));
  CreatedTo->setObjectName(QStringLiteral("CreatedTo"));

  QLabel* size_from = CreamLabel(Tr(language, TextId::ResultsSizeFrom), this);
  QLabel* size_to = CreamLabel(Tr(language, TextId::ResultsSizeTo), this);
  QLabel* created_from = CreamLabel(Tr(language, TextId::ResultsCreatedFrom), this);
  QLabel* created_to = CreamLabel(Tr(language, TextId::ResultsCreatedTo), this);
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
  SizeTo->setAccessibleName(size_from->text() + QLatin1Char(' ') + size_to->text());
  CreatedFrom->setAccessibleName(created_from->text());
  CreatedTo->setAccessibleName(created_from->text() + QLatin1Char(' ') + created_to->text());

  auto* first = new QHBoxLayout;
  first->setSpacing(kSpacing);
  first->addWidget(KindBox);
  first->addWidget(StateBox);
  first->addWidget(DeletedOnly);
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

  const auto changed = [this] { Read(); };
  connect(KindBox, &QComboBox::currentIndexChanged, this, changed);
  connect(StateBox, &QComboBox::currentIndexChanged, this, changed);
  connect(DeletedOnly, &QCheckBox::toggled, this, changed);
  connect(SizeFrom, &QLineEdit::textChanged, this, changed);
  connect(SizeTo, &QLineEdit::textChanged, this, changed);
  connect(CreatedFrom, &QDateEdit::dateChanged, this, changed);
  connect(CreatedTo, &QDateEdit::dateChanged, this, changed);
  connect(ClearButton, &QToolButton::clicked, this, [this] { ClearAll(); });
}

std::vector<QWidget*> FilterBar::Controls() const {
  return {KindBox, StateBox, DeletedOnly, ClearButton, SizeFrom, SizeTo, CreatedFrom, CreatedTo};
}

void FilterBar::ClearAll() {
  clearing_ = true;
  KindBox->setCurrentIndex(0);
  StateBox->setCurrentIndex(0);
  DeletedOnly->setChecked(false);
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
  FilterChoice choice;
  choice.Kind = static_cast<FileKindChoice>(std::max(0, KindBox->currentIndex()));
  choice.State = static_cast<FileStateChoice>(std::max(0, StateBox->currentIndex()));
  choice.DeletedOnly = DeletedOnly->isChecked();
  // A size that does not read is marked and takes nothing away until it
  // does.
  for (auto [edit, bound] :
       {std::pair{SizeFrom, &choice.MinBytes}, std::pair{SizeTo, &choice.MaxBytes}}) {
    const QString text = edit->text().trimmed();
    *bound = ParseSizeInput(text);
    const bool bad = !text.isEmpty() && !*bound;
    edit->setStyleSheet(bad ? QStringLiteral("QLineEdit { border: 2px solid #d03030; }")
                            : QString());
  }
  if (CreatedFrom->date() != kNoDate) {
    choice.CreatedFrom = CreatedFrom->date();
  }
  if (CreatedTo->date() != kNoDate) {
    choice.CreatedTo = CreatedTo->date();
  }
  if (choice == choice_) {
    return;
  }
  choice_ = choice;
  if (Changed) {
    Changed();
  }
}

}  // namespace kelvara::gui
