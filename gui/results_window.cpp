#include "gui/results_window.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <algorithm>
#include <array>

#include "engine/scan/file_conditions.h"
#include "gui/control_places.h"
#include "gui/dialogs.h"
#include "gui/message_pump.h"
#include "gui/program.h"
#include "platform/live_folder.h"
#include "platform/qt/desktop_open.h"
#include "platform/qt/program_files.h"
#include "recovery/file_restorer.h"
#include "recovery/preview_bytes.h"
#include "shell/settings.h"

namespace kelvara::gui {
namespace {

using shell::TextId;

constexpr QSize kResultsSize(720, 550);
// The caption strip ends at the top of the lists.
constexpr int kResultsCaption = 48;

// Places of the controls the kit's table does not build, at the design
// size; LayOut moves them with the window's edges.
constexpr QRect kProgressBarPlace(12, 490, 240, 14);
constexpr QRect kHintPlace(12, 512, 330, 30);
// The window's margins at the design size: the lists start 12 pixels in from
// the left and end 15 from the right; the note ends 8 above the bottom and
// the buttons 16 in from the right and 18 above the bottom.
constexpr int kLeftMargin = 12;
constexpr int kListRightMargin = 15;
constexpr int kHintBottomMargin = 8;
constexpr int kHintLeastMargin = 2;
constexpr int kButtonRightMargin = 16;
constexpr int kButtonBottomMargin = 18;
// Gaps: between the buttons, between the lists and the gauge, between the
// gauge and the note, and between the note and the buttons.
constexpr int kButtonGap = 4;
constexpr int kListGap = 6;
constexpr int kGaugeGap = 8;
constexpr int kHintButtonGap = 18;
// The splitter's handle between the tree and the list.
constexpr int kSplitterHandle = 4;
// The search field's design width, and the room kept for the title on its
// left.
constexpr int kSearchWidth = 190;
// The title starts 16 pixels in; a font taller than its band grows the band
// by what it needs and a margin, and the caption strip keeps 8 pixels below
// the band.
constexpr int kTitleLeft = 16;
constexpr int kTitleMargin = 4;
constexpr int kCaptionBelowTitle = 8;
// The status line must hold this many files and bytes without being cut.
constexpr std::size_t kWidestStatusFiles = 100'000'000;
constexpr std::int64_t kWidestStatusBytes = 999'900'000'000'000;
// The smallest window: the three buttons and a useful list.
constexpr QSize kSmallestSize(560, 400);
// How long the selection rests before the preview pane reads its row.
constexpr int kPreviewDelayMs = 120;
// The columns' design widths: file, size, created, and the folder of a
// search's flat list; a title gets this much beside its text (the sort mark).
constexpr std::array<int, 4> kDesignColumnWidths = {200, 100, 120, 200};
constexpr int kHeaderPadding = 24;
// The folder column of a search's flat list, after the design's three.
constexpr int kFolderColumn = FileListModel::kFolderColumn;
constexpr int kTreeIndent = 19;
// Rows of the file list: a 16-pixel icon and a small margin.
constexpr int kFileRowHeight = 18;
// A taller font gets its line and this much.
constexpr int kRowMargin = 4;
// The window's title in its caption strip, 16 design pixels high.
constexpr int kTitlePixels = 16;
// The Language setting whose texts need smaller button labels.
constexpr int kSmallLabelsLanguage = 3;
constexpr int kSmallLabelPoints = 8;

WindowLook ResultsLook() {
  WindowLook look;
  look.Client = kResultsSize;
  look.Skin = Art::ResultsSkin;
  look.CaptionHeight = kResultsCaption;
  look.TaskbarWindow = true;
  look.EscCloses = true;
  return look;
}

// A tool button's caption, elided to fit width; the whole caption is kept as
// its accessible name and shown as its tooltip.
void FitCaption(QToolButton& tool, int width) {
  if (tool.accessibleName().isEmpty()) {
    tool.setAccessibleName(tool.text());
  }
  const QString whole = tool.accessibleName();
  tool.setText(whole);
  const int chrome = tool.sizeHint().width() - tool.fontMetrics().horizontalAdvance(whole);
  if (tool.sizeHint().width() > width) {
    tool.setText(tool.fontMetrics().elidedText(whole, Qt::ElideRight, std::max(0, width - chrome)));
  }
  tool.setToolTip(tool.text() == whole ? QString() : whole);
}

// The height a word-wrapped label needs at width, as its text is laid out.
int WrappedHeight(const QLabel& label, int width) {
  return label.fontMetrics()
             .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, label.text())
             .height() +
         kHintLeastMargin;
}

// The length is passed along because a string_view need not end in a zero byte.
QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The window's default way to the desktop: opening folders and previews and choosing a folder go
// through these functions, not through direct platform calls in the window's methods.
ResultsDesktop SystemDesktop() {
  ResultsDesktop desktop;
  desktop.OpenFolder = [](const std::string& path) { platform::ShellOpen(path); };
  desktop.OpenPreview = [](const std::string& path, recovery::PreviewViewer viewer) {
    // PlainTextOnly passes on the result of its call. The other two cases report true as soon as
    // their call returns, so true there does not mean that a viewer appeared.
    switch (viewer) {
      case recovery::PreviewViewer::DefaultOpener:
        platform::ShellOpen(path);
        return true;
      case recovery::PreviewViewer::PlainTextViewer:
        platform::OpenInPlainTextViewer(path);
        return true;
      case recovery::PreviewViewer::PlainTextOnly:
        return platform::OpenAsPlainTextOnly(path);
    }
    return false;
  };
  desktop.OpenerWouldRun = [](const std::string& path) { return platform::OpenerWouldRun(path); };
  desktop.ChooseFolder = [](QWidget* owner, const QString& title,
                            const QString& start) -> std::optional<std::string> {
    const QString folder = QFileDialog::getExistingDirectory(owner, title, start);
    // Qt returns an empty string when the user cancels the dialog; nullopt keeps that apart from a
    // chosen path.
    if (folder.isEmpty()) {
      return std::nullopt;
    }
    return folder.toStdString();
  };
  return desktop;
}

ResultsWindow::ResultsWindow(Program& program)
    : SkinnedWindow(ResultsLook(), program.State.Language, nullptr),
      Desktop(SystemDesktop()),
      program_(program),
      file_types_(program.State.Registry) {
  setObjectName(QStringLiteral("Form1b"));
  setWindowTitle(Text(TextId::RestoreTitle));
  MakeFileIcons();
  MakeViews();
  MakeMenus();
  BuildControls({
      {"TitleLabel",
       &TitleLabel,
       QRect(16, 0, 480, kResultsTitleBand),
       {},
       LabelStyle::Title,
       {},
       kTitlePixels,
       Qt::AlignLeft | Qt::AlignVCenter},
      {"HintLabel", &HintLabel, kHintPlace, TextId::DriveMessage6, LabelStyle::Description},
      {"StatusLabel", &StatusLabel, kProgressBarPlace, {}, LabelStyle::Plain},
      {"ProgressLabel", &ProgressLabel, kHintPlace, {}, LabelStyle::Description},
      {"Button1", &Button1, places::kResultsPreview, TextId::ButtonsPreview},
      {"Button2", &Button2, places::kResultsRestore, TextId::ButtonsRestore},
      {"Button3", &Button3, places::kResultsClose, TextId::ButtonsClose},
  });
  MakeCommands();
  SetUpLists();
  SetUpProgress();
  MakeSearchRow();
  SetSmallLabels();
  ConnectControls();
  SetUpKeyboard();
  MakeResizable();
  ApplyPlacement();
  LayOut();
  UpdateStatus();
}

void ResultsWindow::MakeFileIcons() {
  // The file icons' fallbacks come from the style where the theme has none.
  platform::FallbackIcons fallback;
  fallback.Document = style()->standardIcon(QStyle::SP_FileIcon);
  fallback.Program = style()->standardIcon(QStyle::SP_ComputerIcon);
  fallback.Folder = style()->standardIcon(QStyle::SP_DirClosedIcon);
  icons_ = std::make_unique<platform::FileIcons>(file_types_, std::move(fallback));
}

void ResultsWindow::MakeViews() {
  // Create: the tree and the list side by side in a splitter, the list over
  // the preview pane in another.
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setHandleWidth(kSplitterHandle);
  Splitter->setChildrenCollapsible(false);
  DList = new QTreeView(Splitter);
  ListSplitter = new QSplitter(Qt::Vertical, Splitter);
  ListSplitter->setObjectName(QStringLiteral("ListSplitter"));
  ListSplitter->setHandleWidth(kSplitterHandle);
  ListSplitter->setChildrenCollapsible(false);
  FList = new QTableView(ListSplitter);
  Pane =
      new PreviewPane(PreviewPaneTexts::From([this](TextId id) { return Text(id); }), ListSplitter);
  Pane->setObjectName(QStringLiteral("PreviewPane"));
  {
    // Its title and messages lie on the skin: in the skin's cream.
    QPalette palette = Pane->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(kCreamText));
    Pane->setPalette(palette);
  }
  Pane->hide();
  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);
  ProgressBar = new QProgressBar(this);
  DList->setObjectName(QStringLiteral("DList"));
  FList->setObjectName(QStringLiteral("FList"));
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  FolderModel = new FolderTreeModel(program_.State.Session.Tree, this);
  FileModel = new FileListModel(icons_.get(), this);
}

void ResultsWindow::MakeMenus() {
  FListPopupMenu = new QMenu(this);
  DListPopupMenu = new QMenu(this);
  CheckAllItem = FListPopupMenu->addAction(Text(TextId::RestoreCheckOn));
  UnCheckAllItem = FListPopupMenu->addAction(Text(TextId::RestoreCheckOff));
  FListPopupMenu->addSeparator();
  SortNameItem = FListPopupMenu->addAction(Text(TextId::ResultsSortName));
  SortSizeItem = FListPopupMenu->addAction(Text(TextId::ResultsSortSize));
  SortCreatedItem = FListPopupMenu->addAction(Text(TextId::ResultsSortCreated));
  SortFolderItem = FListPopupMenu->addAction(Text(TextId::ResultsSortFolder));
  DiskOrderItem = FListPopupMenu->addAction(Text(TextId::SearchDiskOrder));
  FolderItem = DListPopupMenu->addAction(QStringLiteral("Restore folder"));
  // The restore's choices by the files' life, checked in either menu: the
  // same actions serve Restore and Restore folder.
  DeletedOnlyItem = new QAction(Text(TextId::DeletedRestoreOnly), this);
  DeletedOnlyItem->setObjectName(QStringLiteral("DeletedOnlyRestore"));
  IncludeNewItem = new QAction(Text(TextId::DeletedIncludeNew), this);
  IncludeNewItem->setObjectName(QStringLiteral("IncludeNewRestore"));
  for (QAction* choice : {DeletedOnlyItem, IncludeNewItem}) {
    choice->setCheckable(true);
  }
  for (QMenu* menu : {FListPopupMenu, DListPopupMenu}) {
    menu->addSeparator();
    menu->addAction(DeletedOnlyItem);
    menu->addAction(IncludeNewItem);
  }
}

void ResultsWindow::SetUpProgress() {
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  ProgressBar->setGeometry(kProgressBarPlace);
  ProgressBar->setAccessibleName(Text(TextId::AccessRestoreProgress));
  ProgressBar->hide();
  ProgressLabel->hide();
  HintLabel->setWordWrap(true);
}

// Under the Language setting whose texts need them, smaller button labels.
void ResultsWindow::SetSmallLabels() {
  if (program_.State.Settings.Language == kSmallLabelsLanguage) {
    for (ImageButton* button : {Button1, Button2, Button3}) {
      QFont font = button->font();
      font.setPointSize(kSmallLabelPoints);
      button->setFont(font);
    }
  }
}

void ResultsWindow::SetUpKeyboard() {
  // The title in the caption strip, and the keyboard: Tab walks the tree,
  // the list and the three buttons, then the search and its buttons; Esc
  // closes the window (a search being typed is emptied first).
  TitleLabel->setText(windowTitle());
  DList->setAccessibleName(Text(TextId::RestoreFolders));
  FList->setAccessibleName(Text(TextId::RestoreFiles));
  std::vector<QWidget*> order{DList,   FList,       Button1,      Button2,
                              Button3, SearchField, FilterButton, PaneButton};
  for (QWidget* control : Filters->Controls()) {
    order.push_back(control);
  }
  SetTabOrder(std::move(order));
}

void ResultsWindow::MakeResizable() {
  // Resizable from here on: the kit made the design's size fixed.
  setMinimumSize(kSmallestSize);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizeGripEnabled(true);
}

// Defined here, where the types behind icons_ and commands_ are complete, as unique_ptr needs to
// delete them.
ResultsWindow::~ResultsWindow() = default;

void ResultsWindow::MakeCommands() {
  ProgramState& state = program_.State;
  recovery::ResultsTexts texts;
  texts.FolderDialogTitle = Language().Text(TextId::RestoreMessage3);
  texts.CancelOperation = Language().Text(TextId::DriveMessage5Restore);
  texts.FilesRestored = Language().Text(TextId::RestoreMessage4);
  texts.ViewingImpossible = Language().Text(TextId::ErrorsMessage4);
  texts.ProgramNotShown = Language().Text(TextId::ErrorsMessage5);
  texts.RestoreDamaged = Language().Text(TextId::RestoreMessage5);
  texts.DamagedRestored = Language().Text(TextId::RestoreMessage6);
  texts.DamagedLeftOut = Language().Text(TextId::RestoreMessage7);
  texts.NewLeftOut = Language().Text(TextId::DeletedNewLeftOut);
  texts.DestinationOnVolume = Language().Text(TextId::RestoreRefusedOnVolume);
  texts.DestinationHoldsImage = Language().Text(TextId::RestoreRefusedImage);
  texts.DestinationNotOpened = Language().Text(TextId::RestoreRefusedOpen);
  texts.FreeSpaceShort = Language().Text(TextId::RestoreFreeSpace);
  texts.RestoreStopped = Language().Text(TextId::RestoreStopped);
  texts.ProgressFiles = Language().Text(TextId::RestoreProgressFiles);
  texts.ProgressBytes = Language().Text(TextId::RestoreProgressBytes);
  texts.ProgressTimeLeft = Language().Text(TextId::RestoreProgressLeft);
  texts.ProgressTimeUnknown = Language().Text(TextId::RestoreProgressUnknown);
  recovery::ResultsWindowSide& side = *this;
  commands_ = std::make_unique<recovery::ResultsCommands>(state.Session, FileModel->List(), side,
                                                          state.Paths.TempDir, std::move(texts));
}

void ResultsWindow::SetUpLists() {
  ProgramState& state = program_.State;
  // The folder tree: not sorted, read-only, whole rows.
  DList->setModel(FolderModel);
  DList->setHeaderHidden(true);
  DList->setIndentation(kTreeIndent);
  DList->setUniformRowHeights(true);
  DList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DList->setSelectionMode(QAbstractItemView::SingleSelection);
  DList->setSelectionBehavior(QAbstractItemView::SelectRows);
  DList->setContextMenuPolicy(Qt::CustomContextMenu);

  // The file list in report style: check boxes, grid lines, whole rows.
  FList->setModel(FileModel);
  FList->setShowGrid(true);
  FList->setWordWrap(false);
  // Tab leaves the list for the next control, as in a list view; it does not
  // walk the cells.
  FList->setTabKeyNavigation(false);
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  FList->setSelectionBehavior(QAbstractItemView::SelectRows);
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  FList->setIconSize(QSize(16, 16));
  FList->verticalHeader()->hide();
  FList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FList->verticalHeader()->setDefaultSectionSize(
      std::max(kFileRowHeight, FList->fontMetrics().height() + kRowMargin));
  FList->horizontalHeader()->setHighlightSections(false);
  FList->setStyleSheet(QStringLiteral("QTableView { background: white; }"));
  // Every column can be made wider or narrower; the last one is not
  // stretched, so the design's widths stay as they are.
  FList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  FList->horizontalHeader()->setStretchLastSection(false);
  FList->horizontalHeader()->setSortIndicatorShown(false);
  FList->horizontalHeader()->setSectionsClickable(true);
  EmptyLabel = new QLabel(FList->viewport());
  EmptyLabel->setObjectName(QStringLiteral("EmptyLabel"));
  EmptyLabel->setTextFormat(Qt::PlainText);
  EmptyLabel->setAlignment(Qt::AlignCenter);
  EmptyLabel->setWordWrap(true);
  EmptyLabel->hide();
  FileModel->SetColumnTitles(Text(TextId::RestoreFile), Text(TextId::RestoreSize),
                             Text(TextId::RestoreCreated));
  // Each file's state: a mark on a damaged file's icon, and the state's
  // words as every row's tooltip, once the scan has decided them. The three
  // columns keep their widths.
  FileModel->SetLifeWords(Text(TextId::DeletedMarkDeleted), Text(TextId::DeletedMarkNew));
  FileModel->SetStateWords(Text(TextId::RestoreStateIntact), Text(TextId::RestoreStatePartly),
                           Text(TextId::RestoreStateOverwritten),
                           Text(TextId::RestoreStateUnknown));
  FileModel->SetCarvedWords(Text(TextId::CarvingStateCarved), Text(TextId::CarvingStateEndUnknown));
  // Each row's state and deleted mark are the list's own, read from the
  // scan's states and records; a search reads the whole catalogue.
  FileModel->List().SetRecordFacts(&state.Session.States, &state.Session.MFTImage);
  FileModel->List().SetCatalog(&state.Session.Catalog);
  FileModel->SetSizeWords(SizeWords());
  FileModel->SetFolderTitle(Text(TextId::SearchFolder));
  FileModel->SetCheckWords(Text(TextId::SearchChecked), Text(TextId::SearchNotChecked));
  FolderModel->SetDamageTexts(Text(TextId::RestoreMessage9), Text(TextId::RestoreMessage10));
  FolderModel->SetSpokenDamageTexts(Text(TextId::AccessDamagedHere),
                                    Text(TextId::AccessDamagedBelow));
}

void ResultsWindow::MakeSearchRow() {
  // The search, the filter row and the preview pane.
  SearchField = new QLineEdit(this);
  SearchField->setObjectName(QStringLiteral("SearchField"));
  SearchField->setPlaceholderText(Text(TextId::SearchField));
  SearchField->setAccessibleName(Text(TextId::ResultsSearchName));
  SearchField->setToolTip(Text(TextId::ResultsSearchHelp));
  SearchField->setClearButtonEnabled(true);
  FilterButton = new QToolButton(this);
  FilterButton->setObjectName(QStringLiteral("FilterButton"));
  FilterButton->setText(Text(TextId::ResultsFilters));
  FilterButton->setCheckable(true);
  PaneButton = new QToolButton(this);
  PaneButton->setObjectName(QStringLiteral("PaneButton"));
  PaneButton->setText(Text(TextId::ResultsPane));
  PaneButton->setCheckable(true);
  Filters = new FilterBar(Language(), SizeWords(), this);
  Filters->hide();
}

void ResultsWindow::ConnectControls() {
  // A folder is shown when it is selected (a click, the arrow keys, typing
  // its name); the tree taking the keyboard focus only moves its current
  // node and shows nothing, so tabbing through the window keeps a search.
  connect(DList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected) {
            if (!selected.indexes().isEmpty()) {
              DListChange(selected.indexes().first());
            }
          });
  connect(DList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { DListPopupMenu->popup(DList->viewport()->mapToGlobal(at)); });
  connect(FList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { FListPopupMenu->popup(FList->viewport()->mapToGlobal(at)); });
  connect(CheckAllItem, &QAction::triggered, this, [this] { SelectallClick(); });
  connect(UnCheckAllItem, &QAction::triggered, this, [this] { UncheckallClick(); });
  connect(FolderItem, &QAction::triggered, this, [this] { FolderItemClick(); });
  const std::pair<QAction*, int> sorts[] = {{SortNameItem, FileListModel::kFileColumn},
                                            {SortSizeItem, FileListModel::kSizeColumn},
                                            {SortCreatedItem, FileListModel::kCreatedColumn},
                                            {SortFolderItem, kFolderColumn}};
  for (const auto& sort : sorts) {
    const int column = sort.second;
    connect(sort.first, &QAction::triggered, this, [this, column] {
      // Sizes and times read best largest and newest first.
      const bool largest_first =
          column == FileListModel::kSizeColumn || column == FileListModel::kCreatedColumn;
      SortList(column, largest_first ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
  }
  connect(DiskOrderItem, &QAction::triggered, this, [this] { SortList(-1, Qt::AscendingOrder); });
  connect(FList->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { HeaderClicked(column); });
  Button1->Click = [this] { Button1Click(); };
  Button2->Click = [this] { Button2Click(); };
  Button3->Click = [this] { Button3Click(); };
  connect(SearchField, &QLineEdit::textChanged, this, [this] { SearchChanged(); });
  Filters->Changed = [this] { SearchChanged(); };
  for (QAction* choice : {DeletedOnlyItem, IncludeNewItem}) {
    connect(choice, &QAction::toggled, this, [this] {
      commands_->SetRestoreChoices(DeletedOnlyItem->isChecked(), IncludeNewItem->isChecked());
    });
  }
  connect(FilterButton, &QToolButton::toggled, this, [this](bool on) { ShowFilters(on); });
  connect(PaneButton, &QToolButton::toggled, this, [this](bool on) { ShowPane(on); });
  connect(FileModel, &QAbstractItemModel::modelReset, this, [this] { UpdateStatus(); });
  // A row read from the volume only once the selection rests: holding an
  // arrow key down reads nothing in between.
  preview_timer_.setSingleShot(true);
  preview_timer_.setInterval(kPreviewDelayMs);
  connect(&preview_timer_, &QTimer::timeout, this, [this] { PreviewSelected(); });
  connect(FList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { preview_timer_.start(); });
  connect(FileModel, &QAbstractItemModel::modelReset, this, [this] { preview_timer_.start(); });
  connect(FileModel, &FileListModel::CheckedTotalsChanged, this, [this] { UpdateStatus(); });
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    SearchField->setFocus(Qt::ShortcutFocusReason);
    SearchField->selectAll();
  });
}

// Empties the file list but only rereads the session's tree. For the folder view to come up empty
// as well, the tree must have been cleared before this call.
void ResultsWindow::ClearResults() {
  FileModel->List().Clear();
  FolderModel->Refresh();
}

void ResultsWindow::DListChange(const QModelIndex& node) {
  if (!commands_->DListChange(FolderModel->NodeOf(node))) {
    return;
  }
  // Showing a folder ends a search: its field and the filters follow.
  const bool was_syncing = syncing_;
  syncing_ = true;
  SearchField->clear();
  Filters->ClearAll();
  syncing_ = was_syncing;
  UpdateStatus();
}

platform::SizeWords ResultsWindow::SizeWords() const {
  platform::SizeWords words;
  words.Byte = Language().Text(TextId::SearchByte);
  words.Bytes = Language().Text(TextId::SearchBytes);
  words.DecimalPoint = Language().Text(TextId::SearchDecimalPoint);
  words.ThousandsSeparator = Language().Text(TextId::SearchThousands);
  return words;
}

void ResultsWindow::SelectallClick() {
  commands_->SelectallClick();
}

void ResultsWindow::UncheckallClick() {
  commands_->UncheckallClick();
}

// Hands over the selected row, which is independent of the check boxes, or nullopt when no row is
// selected.
void ResultsWindow::Button1Click() {
  commands_->Button1Click(SelectedRow());
}

// Serves both restoring and stopping: during a restore this button stays enabled and reads as
// Stop, so a click then arrives here too.
void ResultsWindow::Button2Click() {
  commands_->Button2Click(SelectedRow());
}

void ResultsWindow::Button3Click() {
  // A busy command keeps the window open at this point. Otherwise close() leads on to reject(),
  // where CloseForm can still refuse.
  if (!commands_->ResultsBusy()) {
    close();
  }
}

void ResultsWindow::FolderItemClick() {
  commands_->FolderItemClick();
}

void ResultsWindow::showEvent(QShowEvent* event) {
  ActivateForm();
  SkinnedWindow::showEvent(event);
  // After a scan the keyboard goes to the files.
  if (!event->spontaneous()) {
    FList->setFocus(Qt::ActiveWindowFocusReason);
  }
}

void ResultsWindow::resizeEvent(QResizeEvent* event) {
  SkinnedWindow::resizeEvent(event);
  LayOut();
}

bool ResultsWindow::FormKeyDown(int key) {
  // Esc in a search being typed empties it; the next one closes.
  if (key == Qt::Key_Escape && SearchField->hasFocus() && !SearchField->text().isEmpty()) {
    SearchField->clear();
    return true;
  }
  return false;
}

void ResultsWindow::LayOut() {
  const int w = width();
  const int h = height();
  WndImage->setGeometry(rect());

  // The buttons along the bottom, from the right edge, all of one size: the
  // design's, or what the widest caption needs.
  const QSize button = BarSize();
  const int buttons_top = h - kButtonBottomMargin - button.height();
  int x = w - kButtonRightMargin;
  for (ImageButton* bar : {Button3, Button2, Button1}) {
    x -= button.width();
    bar->setGeometry(x, buttons_top, button.width(), button.height());
    x -= kButtonGap;
  }
  const int buttons_left = Button1->x();

  // The note and, above it, the status line or the gauge.
  const int hint_width = std::max(1, buttons_left - kHintButtonGap - kLeftMargin);
  const int hint_height = std::max(kHintPlace.height(), WrappedHeight(*HintLabel, hint_width));
  // A note taller than the design's first takes the margin below it.
  const int hint_top =
      std::min(h - kHintBottomMargin - kHintPlace.height(), h - kHintLeastMargin - hint_height);
  const QRect hint(kLeftMargin, hint_top, hint_width, hint_height);
  HintLabel->setGeometry(hint);
  ProgressLabel->setGeometry(kLeftMargin, hint_top, hint_width,
                             std::max(hint_height, WrappedHeight(*ProgressLabel, hint_width)));
  // The status line shares the gauge's row; a font taller than the row and
  // the gaps around it pushes the row up.
  const int gauge = kProgressBarPlace.height();
  const int status_height = StatusLabel->fontMetrics().height();
  const int extra = std::max(0, status_height - (gauge + 2 * kListGap));
  const int gauge_top = hint_top - kGaugeGap - gauge - extra;
  ProgressBar->setGeometry(kLeftMargin, gauge_top + extra / 2, kProgressBarPlace.width(), gauge);
  StatusLabel->setGeometry(kLeftMargin, gauge_top + (gauge + extra - status_height) / 2, hint_width,
                           status_height);
  // The caption strip: the title, then the search and its two buttons; where
  // the strip has no room for them beside the title, they take a line of
  // their own under it.
  const int field_height = SearchField->sizeHint().height();
  const int strip_right = w - kListRightMargin;
  // Each button takes at most a third of the line; a longer caption is
  // elided and shown whole as its tooltip.
  const int tool_room = (strip_right - kLeftMargin) / 3 - kButtonGap;
  int tools_width = 0;
  for (QToolButton* tool : {PaneButton, FilterButton}) {
    FitCaption(*tool, tool_room);
    tools_width += tool->sizeHint().width() + kButtonGap;
  }
  // The title in its band: as tall as its font needs, and as wide.
  const QFontMetrics title_metrics(TitleLabel->font());
  const int title_height = std::max(kResultsTitleBand, title_metrics.height() + kTitleMargin);
  const int title_width = title_metrics.horizontalAdvance(TitleLabel->text()) + kTitleMargin;
  const bool own_line =
      strip_right - tools_width - kSearchWidth < kTitleLeft + title_width + kListGap;
  const int band = std::max(kResultsCaption, title_height + kCaptionBelowTitle);
  const int caption = own_line ? band : std::max(band, field_height + 2 * kListGap);
  const int field_top = own_line ? caption : (caption - field_height) / 2;
  int right = strip_right;
  for (QToolButton* tool : {PaneButton, FilterButton}) {
    const int tool_width = std::min(tool->sizeHint().width(), tool_room);
    right -= tool_width;
    tool->setGeometry(right, field_top, tool_width, field_height);
    right -= kButtonGap;
  }
  const int field_left =
      own_line ? kLeftMargin : std::max(kTitleLeft + title_width + kListGap, right - kSearchWidth);
  SearchField->setGeometry(field_left, field_top, std::max(0, right - field_left), field_height);
  const int title_right = own_line ? strip_right : field_left - kListGap;
  TitleLabel->setGeometry(kTitleLeft, 0, std::max(0, title_right - kTitleLeft), title_height);

  // The filter row, when shown, between the caption and the lists.
  int lists_top = own_line ? field_top + field_height + kListGap : caption;
  if (Filters->isVisible()) {
    const int filters_height = Filters->sizeHint().height();
    Filters->setGeometry(kLeftMargin, lists_top, w - kLeftMargin - kListRightMargin,
                         filters_height);
    lists_top += filters_height + kListGap;
  }
  const int lists_bottom = std::min(gauge_top, buttons_top) - kListGap;
  Splitter->setGeometry(kLeftMargin, lists_top, w - kLeftMargin - kListRightMargin,
                        std::max(0, lists_bottom - lists_top));
  if (tree_width_ > 0) {
    // The tree's width is given once; from then on the splitter keeps it
    // and the list takes what the window gains.
    Splitter->setSizes(
        {tree_width_, std::max(1, Splitter->width() - tree_width_ - kSplitterHandle)});
    tree_width_ = 0;
  }
  EmptyLabel->setGeometry(FList->viewport()->rect().adjusted(8, 8, -8, -8));
}

QSize ResultsWindow::BarSize() const {
  QSize size = places::kResultsClose.size();
  for (const ImageButton* bar : {Button1, Button2, Button3}) {
    size = size.expandedTo(bar->NeededSize());
  }
  // Restore reads "Stop" while a restore runs.
  const QFontMetrics metrics(Button2->font());
  const int stop_width = Button2->NeededSize().width() -
                         metrics.horizontalAdvance(Button2->text()) +
                         metrics.horizontalAdvance(Text(TextId::ButtonsStop));
  return size.expandedTo(QSize(stop_width, 0));
}

int ResultsWindow::NeededWidth() const {
  // The status line at its widest beside the three buttons.
  const QString widest = QString::fromStdString(recovery::CheckedTotalsText(
      Language().Text(TextId::SearchCheckedOne), Language().Text(TextId::SearchCheckedMany),
      kWidestStatusFiles, kWidestStatusBytes, SizeWords()));
  const int status = std::max(kProgressBarPlace.width(),
                              StatusLabel->fontMetrics().horizontalAdvance(widest) + kListGap);
  return kLeftMargin + status + kHintButtonGap + 3 * BarSize().width() + 2 * kButtonGap +
         kButtonRightMargin;
}

void ResultsWindow::ApplyPlacement() {
  const shell::ResultsPlacement placement = shell::ReadResultsPlacement(program_.State.Registry);
  // The design's size, grown by as much as the buttons grew for the desktop
  // font, and wide enough for the buttons beside the status line, unless
  // the user left another.
  const qreal grow =
      std::max<qreal>(1.0, static_cast<qreal>(BarSize().height()) / places::kResultsClose.height());
  setMinimumSize(QSize(NeededWidth(), static_cast<int>(kSmallestSize.height() * grow))
                     .expandedTo(kSmallestSize));
  QSize size(static_cast<int>(kResultsSize.width() * grow),
             static_cast<int>(kResultsSize.height() * grow));
  if (placement.Width && placement.Height) {
    size = QSize(*placement.Width, *placement.Height);
  }
  size = size.expandedTo(minimumSize());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    size = size.boundedTo(screen->availableGeometry().size());
  }
  resize(size);
  // The tree and the columns grow with the font as the window does, and a
  // column is never narrower than its title.
  tree_width_ =
      placement.TreeWidth.value_or(static_cast<int>(places::kResultsFolderTree.width() * grow));
  const QFontMetrics header(FList->horizontalHeader()->font());
  for (int column = 0; column < FileListModel::kColumnCount; ++column) {
    const QString title = FileModel->headerData(column, Qt::Horizontal).toString();
    FList->setColumnWidth(column, std::max(static_cast<int>(kDesignColumnWidths[column] * grow),
                                           header.horizontalAdvance(title) + kHeaderPadding));
  }
  for (std::size_t column = 0; column < placement.ColumnWidths.size() &&
                               column < static_cast<std::size_t>(FileListModel::kColumnCount);
       ++column) {
    if (placement.ColumnWidths[column] > 0) {
      FList->setColumnWidth(static_cast<int>(column), placement.ColumnWidths[column]);
    }
  }
}

void ResultsWindow::StorePlacement() {
  shell::ResultsPlacement placement;
  placement.Width = width();
  placement.Height = height();
  placement.TreeWidth = DList->width();
  for (int column = 0; column < FileListModel::kColumnCount; ++column) {
    placement.ColumnWidths.push_back(FList->columnWidth(column));
  }
  shell::WriteResultsPlacement(program_.State.Registry, placement);
}

void ResultsWindow::ShowFilters(bool shown) {
  Filters->setVisible(shown);
  if (!shown && Filters->Choice().Active()) {
    Filters->ClearAll();
  }
  LayOut();
  if (shown) {
    Filters->KindBox->setFocus(Qt::TabFocusReason);
  }
}

void ResultsWindow::ShowPane(bool shown) {
  Pane->setVisible(shown);
  if (shown) {
    const int height = ListSplitter->height();
    ListSplitter->setSizes({height / 2, height - height / 2});
    PreviewSelected();
  }
}

void ResultsWindow::PreviewSelected() {
  if (!Pane->isVisible()) {
    return;
  }
  // The row the keyboard or the pointer is on, selected or not.
  const QModelIndex current = FList->selectionModel()->currentIndex();
  const std::optional<std::size_t> row =
      current.isValid() ? std::optional<std::size_t>(current.row()) : SelectedRow();
  const recovery::FileList& list = FileModel->List();
  if (!row || *row >= list.RowCount()) {
    Pane->Clear();
    return;
  }
  engine::ScanSession& session = program_.State.Session;
  const std::string_view name = list.Caption(*row);
  const engine::CatalogEntry* entry = session.Catalog.FindEntry(list.Section(*row), name);
  Pane->Show(ToQString(name),
             recovery::ReadPreview(session, recovery::UsableRecordOffset(session, entry), name));
}

void ResultsWindow::HeaderClicked(int column) {
  if (column != sort_column_) {
    SortList(column, Qt::AscendingOrder);
  } else if (sort_order_ == Qt::AscendingOrder) {
    SortList(column, Qt::DescendingOrder);
  } else {
    SortList(-1, Qt::AscendingOrder);
  }
}

void ResultsWindow::SortList(int column, Qt::SortOrder order) {
  if (commands_->ResultsBusy()) {
    return;
  }
  sort_column_ = column;
  sort_order_ = order;
  FileModel->sort(column, order);
  QHeaderView* header = FList->horizontalHeader();
  header->setSortIndicatorShown(column >= 0);
  if (column >= 0) {
    header->setSortIndicator(column, order);
  }
}

void ResultsWindow::SearchChanged() {
  if (syncing_ || commands_->ResultsBusy()) {
    return;
  }
  recovery::FileFilter filter = Filters->Choice();
  filter.Search = SearchField->text().toStdString();
  if (filter == FileModel->List().Filter()) {
    return;
  }
  FileModel->SetFilter(filter);
  // A search's list is no folder's: the tree's selection goes, so that
  // choosing any folder again shows it.
  if (FileModel->IsFlat()) {
    DList->selectionModel()->clearSelection();
  }
}

void ResultsWindow::UpdateStatus() {
  const recovery::FileList& list = FileModel->List();
  StatusLabel->setText(QString::fromStdString(recovery::CheckedTotalsText(
      Language().Text(TextId::SearchCheckedOne), Language().Text(TextId::SearchCheckedMany),
      list.CheckedCount(), list.CheckedBytes(), SizeWords())));
  // A flat list (a search, a filter) shows each file's folder; its check
  // commands take the rows shown.
  const bool flat = FileModel->IsFlat();
  FList->setColumnHidden(kFolderColumn, !flat);
  SortFolderItem->setEnabled(flat);
  CheckAllItem->setText(Text(flat ? TextId::SearchCheckAllShown : TextId::RestoreCheckOn));
  UnCheckAllItem->setText(Text(flat ? TextId::SearchUncheckAllShown : TextId::RestoreCheckOff));
  EmptyLabel->setText(Text(flat ? TextId::SearchNoMatch : TextId::ResultsEmptyFolder));
  EmptyLabel->setVisible(list.Empty() && (flat || !commands_->CurrentSection().empty()));
  EmptyLabel->setGeometry(FList->viewport()->rect().adjusted(8, 8, -8, -8));
}

void ResultsWindow::ActivateForm() {
  commands_->ActivateForm();
  ProgressBar->hide();
  HintLabel->show();
  // Refresh drops the damage counts and ShowFileStates sets them again, so the two cannot change
  // places. Both reset the model, which collapses the tree, and therefore the first folder is
  // expanded last.
  FolderModel->Refresh();
  ShowFileStates();
  const QModelIndex first = FolderModel->index(0, 0);
  // An empty tree has no first folder and gives an invalid index.
  if (first.isValid()) {
    DList->expand(first);
  }
}

void ResultsWindow::ShowFileStates() {
  const engine::ScanSession& session = program_.State.Session;
  HintLabel->setText(Text(TextId::DriveMessage6));
  HintLabel->setToolTip(QString());
  if (!session.States.Decided()) {
    LayOut();
    return;
  }
  // A node's own files are its section's, as the list shows them (two nodes
  // whose names differ only in letter case share one section).
  std::vector<std::int32_t> here(session.Tree.NodeCount(), 0);
  for (std::size_t node = 0; node < here.size(); ++node) {
    for (const engine::NamedEntry& file :
         session.Catalog.ReadEntries(session.Tree.SectionOf(static_cast<int>(node)))) {
      if (engine::IsDamaged(session.States.Of(file.Entry.RecordOffset))) {
        ++here[node];
      }
    }
  }
  FolderModel->SetDamagedCounts(std::move(here));

  const engine::FileStateCounts counts = engine::CountFileStates(session);
  const std::int64_t found = counts.Intact + counts.Damaged + counts.Unknown;
  const std::int64_t damaged = counts.Damaged;
  const std::int64_t unknown = counts.Unknown;
  if (damaged > 0) {
    HintLabel->setText(Text(TextId::RestoreMessage8).arg(damaged).arg(found));
  } else if (unknown == 0 && found > 0) {
    HintLabel->setText(Text(TextId::RestoreMessage11).arg(found));
  }
  // Files of unknown state keep the design's note ("may be damaged"), which
  // is what is known of them; the reason is its tooltip.
  HintLabel->setToolTip(unknown > 0 ? ToQString(session.States.UnknownReason) : QString());
  // The note's new text may need another line.
  LayOut();
}

void ResultsWindow::reject() {
  // Every close request of the dialog ends here (a close() passes through
  // closeEvent, which keeps the window open when this refuses).
  if (commands_->CloseForm()) {
    StorePlacement();
    SkinnedWindow::reject();
  }
}

// The list allows a single selection, so the first row is the only one. FList shows FileModel with
// no sorting layer between them, so the view's row number is also the index in the FileList.
std::optional<std::size_t> ResultsWindow::SelectedRow() const {
  const QModelIndexList rows = FList->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(rows.first().row());
}

// With restore_button false, Button2 is left as it is and not switched either way.
void ResultsWindow::SetControlsEnabled(bool enabled, bool restore_button) {
  DList->setEnabled(enabled);
  FList->setEnabled(enabled);
  Button1->SetEnabled(enabled);
  Button3->SetEnabled(enabled);
  if (restore_button) {
    Button2->SetEnabled(enabled);
  }
}

std::optional<std::string> ResultsWindow::ChooseDestination(std::string_view title,
                                                            std::string_view selected_drive,
                                                            std::string_view preselect) {
  // After a refusal the dialog opens at the refused folder's parent; the
  // first time at the scanned volume's mount point when it is mounted.
  QString start = QDir::homePath();
  const engine::ScanSession& session = program_.State.Session;
  if (!preselect.empty()) {
    start = ToQString(preselect);
  } else if (session.Drives != nullptr) {
    if (const platform::VolumeSource* source = session.Drives->Find(selected_drive)) {
      if (const platform::SourceLocation* location = source->Location()) {
        if (const auto mount = platform::MountPointOf(*location, program_.State.Seams.System)) {
          start = QString::fromStdString(*mount);
        }
      }
    }
  }
  return Desktop.ChooseFolder(this, ToQString(title), start);
}

bool ResultsWindow::Confirm(std::string_view question) {
  return program_.Form3b().Ask(ToQString(question));
}

void ResultsWindow::ShowMessage(std::string_view text) {
  program_.Form3a().ShowMessage(ToQString(text));
}

recovery::DamagedAnswer ResultsWindow::AskRestoreDamaged(std::string_view question) {
  const std::optional<bool> answer = program_.Form3b().AskOrCancel(ToQString(question));
  // The missing answer is tested before the value is read: none means cancel, true restores
  // everything, and false restores the intact files only.
  if (!answer) {
    return recovery::DamagedAnswer::Cancel;
  }
  return *answer ? recovery::DamagedAnswer::RestoreAll : recovery::DamagedAnswer::IntactOnly;
}

void ResultsWindow::ProcessMessages() {
  pump_.ProcessMessages();
}

void ResultsWindow::EnterRunning(recovery::ResultsCommand /*command*/) {
  // Disabling the lists takes the keyboard focus away from them; it goes
  // back when the command ends. Restore and Restore folder alike can be
  // stopped: the Restore button reads "Stop" while either runs.
  focus_before_command_ = focusWidget();
  SetControlsEnabled(false, false);
  Button2->setText(Text(TextId::ButtonsStop));
  SearchField->setEnabled(false);
  Filters->setEnabled(false);
  // The restore's figures take the note's place and the gauge the status
  // line's until it ends.
  HintLabel->hide();
  StatusLabel->hide();
  ProgressLabel->clear();
  ProgressLabel->show();
  ProgressBar->setValue(0);
  ProgressBar->show();
}

void ResultsWindow::LeaveRunning(recovery::ResultsCommand /*command*/) {
  ProgressBar->setValue(100);
  ProgressBar->hide();
  ProgressLabel->hide();
  StatusLabel->show();
  HintLabel->show();
  SearchField->setEnabled(true);
  Filters->setEnabled(true);
  SetControlsEnabled(true, true);
  if (focus_before_command_ != nullptr && focus_before_command_->isEnabled()) {
    focus_before_command_->setFocus();
  }
  focus_before_command_ = nullptr;
  Button2->setText(Text(TextId::ButtonsRestore));
  unsetCursor();
}

void ResultsWindow::ShowRestoreProgress(const recovery::RestoreFigures& figures) {
  ProgressLabel->setText(
      QString::fromStdString(recovery::RestoreProgressText(figures, commands_->Texts())));
}

void ResultsWindow::SetProgress(int percent) {
  // The bar's range is 0 to 100, and Qt ignores a value outside it.
  ProgressBar->setValue(percent);
}

void ResultsWindow::ShowWaitCursor() {
  setCursor(Qt::WaitCursor);
}

void ResultsWindow::SelectRow(std::size_t row) {
  // Under single selection this replaces the row selected before; Qt ignores a row number beyond
  // the end of the list.
  FList->selectRow(static_cast<int>(row));
}

void ResultsWindow::OpenFolder(const std::string& path) {
  Desktop.OpenFolder(path);
}

bool ResultsWindow::OpenPreview(const std::string& path, recovery::PreviewViewer viewer) {
  return Desktop.OpenPreview(path, viewer);
}

bool ResultsWindow::OpenerWouldRun(const std::string& path) {
  return Desktop.OpenerWouldRun(path);
}

// Tests only that a key for the extension exists, not that a program is set to open such files.
bool ResultsWindow::FileTypeKnown(std::string_view extension) {
  return program_.State.Registry.RegKeyExists(platform::RegistryRoot::ClassesRoot, extension);
}

}  // namespace kelvara::gui
