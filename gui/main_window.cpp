#include "gui/main_window.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "engine/lost_volumes/lost_volume_search.h"
#include "engine/scan/carving_stage.h"
#include "engine/scan/drive_info.h"
#include "gui/about_window.h"
#include "gui/control_places.h"
#include "gui/dialogs.h"
#include "gui/program.h"
#include "gui/promotion_window.h"
#include "gui/results_window.h"
#include "platform/drive_discovery.h"
#include "platform/environment.h"
#include "platform/live_folder.h"
#include "platform/size_text.h"
#include "recovery/catalog_export.h"
#include "shell/help.h"

namespace kelvara::gui {
namespace {

using shell::TextId;

constexpr QSize kMainSize(500, 400);
// The caption strip: above the description and left of the Help button.
constexpr int kMainCaptionHeight = 64;
constexpr int kMainCaptionRight = 418;
constexpr std::chrono::milliseconds kAviInterval{500};
using engine::carving::kCarvingLabel;
// The log's line naming the source of the selected drive.
constexpr char kSourceLinePrefix[] = "Source=";

WindowLook MainLook() {
  WindowLook look;
  look.Client = kMainSize;
  look.Skin = Art::MainSkin;
  look.CaptionHeight = kMainCaptionHeight;
  look.CaptionRight = kMainCaptionRight;
  look.LabelDrop = 7;
  look.TaskbarWindow = true;
  return look;
}

// 42 gives "42 %"; arg() replaces only the numbered marker and leaves the lone percent sign as it
// is.
QString PercentText(int percent) {
  return QStringLiteral("%1 %").arg(percent);
}

}  // namespace

MainWindow::MainWindow(Program& program)
    : SkinnedWindow(MainLook(), program.State.Language, nullptr), program_(program) {
  InstallSelectorAccessible();
  setObjectName(QStringLiteral("Form1a"));
  setWindowTitle(
      QString::fromUtf8(shell::fixed_text::kApplicationTitle.data(),
                        static_cast<qsizetype>(shell::fixed_text::kApplicationTitle.size())));
  BuildMainControls();
  SetUpSteps();
  ConnectControls();
  CreateForm();
  for (QLabel* percent : {Label1b, Label2b, Label3b}) {
    ReserveText(percent, PercentText(100));
  }
  FitLayout();
}

void MainWindow::BuildMainControls() {
  // The rows in the order their texts are looked up.
  BuildControls(
      {
          {"TopButton1",
           &TopButton1,
           QRect(418, 3, 16, 16),
           TextId::ButtonsHelp,
           {},
           ButtonLook::Help},
          {"TopButton2",
           &TopButton2,
           places::kMainAbout,
           TextId::AboutAbout,
           {},
           ButtonLook::About},
          {"TopButton3",
           &TopButton3,
           QRect(458, 3, 16, 16),
           TextId::ButtonsMinimize,
           {},
           ButtonLook::Minimize},
          {"TopButton4",
           &TopButton4,
           places::kMainClose,
           TextId::ButtonsClose,
           {},
           ButtonLook::Close},
          {"HintLabel", &HintLabel, QRect(10, 64, 480, 42), TextId::DriveMessage1,
           LabelStyle::Description},
          {"InfoLabel", &InfoLabel, QRect(194, 132, 0, 0), TextId::DriveMessage2,
           LabelStyle::Status},
          {"DriveBox", &DriveBox, QRect(114, 128, 65, 20)},
          // Below the selector and the status line, above the step rows' panel
          // (from y = 164).
          {"SearchLink",
           &SearchLink,
           QRect(114, 151, 300, 13),
           TextId::DriveMessage8,
           LabelStyle::SkinLink,
           {},
           11},
          {"Label1a", &Label1a, QRect(40, 176, 0, 0), TextId::DriveStep1, LabelStyle::StepName},
          {"Label2a", &Label2a, QRect(40, 216, 0, 0), TextId::DriveStep2, LabelStyle::StepName},
          {"Label3a", &Label3a, QRect(40, 256, 0, 0), TextId::DriveStep3, LabelStyle::StepName},
          {"Label1b", &Label1b, QRect(400, 176, 48, 14), {}, LabelStyle::Percent},
          {"Label2b", &Label2b, QRect(400, 216, 48, 14), {}, LabelStyle::Percent},
          {"Label3b", &Label3b, QRect(400, 256, 48, 14), {}, LabelStyle::Percent},
          // Ten 16-pixel slots 24 pixels apart, from x = 144.
          {"StepRow1", &StepRow1, QRect(144, 176, 232, 16)},
          {"StepRow2", &StepRow2, QRect(144, 216, 232, 16)},
          {"StepRow3", &StepRow3, QRect(144, 256, 232, 16)},
          // Below the step rows, above the buttons (from y = 330).
          {"CarveCheck", &CarveCheck, QRect(40, 280, 17, 17)},
          {"CarveLabel", &CarveLabel, QRect(60, 281, 0, 0), TextId::CarvingSearchContents,
           LabelStyle::CheckText},
          {"CarveWhy", &CarveWhy, QRect(60, 299, 420, 30), TextId::CarvingNoRecord,
           LabelStyle::Description},
          {"Button1", &Button1, places::kMainStart, TextId::ButtonsStart},
          {"Button2", &Button2, QRect(130, 330, 112, 30), TextId::ButtonsSkip},
          {"Button3", &Button3, QRect(266, 330, 112, 30), TextId::ButtonsStop},
          {"InfoList", &InfoList, QRect(138, 384, 231, 33)},
      },
      Texts::Later);
}

void MainWindow::SetUpSteps() {
  for (QLabel* percent : {Label1b, Label2b, Label3b}) {
    percent->setText(PercentText(0));
    // A name of its own: the label's text changes are told at a pace.
    percent->setAccessibleName(percent->text());
  }
  Button2->SetShown(false);
  Button3->SetShown(false);
  InfoList->hide();
  // Carving is the last resort: off until the user or a scan that found no
  // record at all turns it on.
  CarveCheck->setChecked(false);
  CarveWhy->hide();
  CarveLabel->setCursor(Qt::PointingHandCursor);
  OnClick(CarveLabel, [this] {
    if (CarveCheck->isEnabled()) {
      CarveCheck->toggle();
    }
  });
  AviTimer.setInterval(kAviInterval);
  AviTimer.setSingleShot(false);
}

void MainWindow::ConnectControls() {
  Button1->Click = [this] { Button1Click(); };
  Button2->Click = [this] { Button2Click(); };
  Button3->Click = [this] { Button3Click(); };
  TopButton1->Click = [this] { TopButton1Click(); };
  TopButton2->Click = [this] { TopButton2Click(); };
  TopButton3->Click = [this] { TopButton3Click(); };
  TopButton4->Click = [this] { TopButton4Click(); };
  QObject::connect(DriveBox, &QComboBox::activated, this, [this] { DriveBoxChange(); });
  QObject::connect(DriveBox, &QComboBox::currentIndexChanged, this,
                   [this] { SelectorNameChanged(*DriveBox); });
  OnClick(SearchLink, [this] { SearchLinkClick(); });
  QObject::connect(&AviTimer, &QTimer::timeout, this, [this] { AviTimerEvent(); });
  // The keyboard: Tab walks the volume selector, the scan's buttons and the
  // top buttons; Return starts the scan; Esc does nothing here.
  SetTabOrder({DriveBox, SearchLink, Button1, Button2, Button3, CarveCheck, TopButton1, TopButton2,
               TopButton3, TopButton4});
  SetDefaultButton(Button1);
}

void MainWindow::CreateForm() {
  ProgramState& state = program_.State;
  // The compatibility value is never written: this system reports no
  // Windows major version.
  state.Paths = shell::InitEnvironmentPaths();
  if (state.Seams.ProgramDir) {
    state.Paths.ProgramDir = *state.Seams.ProgramDir;
  }
  state.Drives = platform::DiscoverDrives(state.Seams.System, state.Seams.Sources);
  AddDriveItems(0);
  disks_to_search_ = engine::DisksToSearch(state.Seams.Sources);

  engine::ScanSession& session = state.Session;
  session.Drives = &state.Drives;
  session.DateTimeFormats = platform::DateTimeFormat::FromUserLocale();
  if (!state.Paths.ProgramDir.empty()) {
    session.FindIniPath = platform::WithTrailingSeparator(state.Paths.ProgramDir) + "find.ini";
  }
  session.Catalog = engine::FindCatalog();
  session.LiveFolderExists = [&state](std::string_view live_path) {
    for (const platform::DriveEntry& entry : state.Drives.Entries()) {
      if (entry.Drive == state.Session.SelectedDrive) {
        return platform::LiveFolderExists(entry, live_path, state.Seams.System);
      }
    }
    return false;
  };

  state.Settings = shell::ReadSettings(state.Registry);
  const std::string desktop_language =
      state.Seams.DesktopLanguage ? *state.Seams.DesktopLanguage : platform::DesktopLanguage();
  state.Language =
      shell::LanguagePack(shell::LanguageFilePath(state.Paths.ProgramDir, desktop_language));
  SetTableTexts();
  CarveCheck->setAccessibleName(CarveLabel->text());
  // What a screen reader says of the controls that show no text of their own
  // (the selector with no volume; with one, it says the volume's).
  DriveBox->setAccessibleName(Text(TextId::DriveMessage2));
  // The status line has a name of its own: its changes are told at a pace.
  InfoLabel->setAccessibleName(InfoLabel->text());
  const std::array<std::pair<StepIndicator*, QLabel*>, kStepRows> steps = {
      {{StepRow1, Label1a}, {StepRow2, Label2a}, {StepRow3, Label3a}}};
  for (const auto& [row, name] : steps) {
    row->setAccessibleName(name->text());
  }
  session.ScanRunning = false;
  session.SkipRequested = false;
}

// The selector's items from the table's entry `first` on; the tooltip names
// the source, and for an old volume where it lies; a screen reader hears
// "Volume D:, 8 MiB, NTFS".
void MainWindow::AddDriveItems(std::size_t first) {
  const std::vector<engine::DriveBoxItem> items = engine::FillDriveBox(program_.State.Drives);
  for (std::size_t i = first; i < items.size(); ++i) {
    const engine::DriveBoxItem& item = items[i];
    QString tip = QString::fromStdString(item.SourcePath);
    if (!item.Note.empty()) {
      tip += '\n' + QString::fromStdString(item.Note);
    }
    DriveBox->addItem(QString::fromStdString(item.Drive));
    DriveBox->setItemData(DriveBox->count() - 1, tip, Qt::ToolTipRole);
    QStringList spoken = {Text(TextId::AccessVolume).arg(QString::fromStdString(item.Drive))};
    if (item.Bytes) {
      spoken << QString::fromStdString(
          platform::BinarySizeText(*item.Bytes, platform::BinarySizeForm::Rounded));
    }
    // The selector lists NTFS volumes only, today's and old ones.
    spoken << QStringLiteral("NTFS");
    DriveBox->setItemData(DriveBox->count() - 1, spoken.join(QStringLiteral(", ")),
                          Qt::AccessibleTextRole);
  }
  if (DriveBox->count() > static_cast<int>(first)) {
    SelectorNameChanged(*DriveBox);
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  SkinnedWindow::showEvent(event);
  // A spontaneous event comes from the window system, for instance when a minimized window is
  // restored. Going on would replace the user's chosen volume with the last one.
  if (event->spontaneous()) {
    return;
  }
  // ShowForm: the last volume (the highest letter) is picked as if the user
  // had chosen it.
  if (DriveBox->count() > 0) {
    DriveBox->setCurrentIndex(DriveBox->count() - 1);
    DriveBoxChange();
  }
  // The list is emptied as the search starts, so a later showing does not search the same disks
  // again.
  if (!disks_to_search_.empty()) {
    // Once the window is on the screen, so that the search shows its progress.
    QTimer::singleShot(0, this, [this] { SearchDisks(std::exchange(disks_to_search_, {})); });
  }
}

// Puts the sources given at start-up after the machine's whole disks and passes the joined list
// through DisksToSearch, as CreateForm does with the sources alone.
void MainWindow::SearchLinkClick() {
  const ProgramState& state = program_.State;
  if (state.Session.ScanRunning || !SearchLink->isEnabled()) {
    return;
  }
  std::vector<std::string> paths = platform::WholeDisks(state.Seams.System);
  paths.insert(paths.end(), state.Seams.Sources.begin(), state.Seams.Sources.end());
  SearchDisks(engine::DisksToSearch(paths));
}

void MainWindow::SearchDisks(const std::vector<std::string>& disks) {
  ProgramState& state = program_.State;
  engine::ScanSession& session = state.Session;
  if (disks.empty()) {
    return;
  }
  if (session.ScanRunning) {
    // A search asked for while a scan runs (the one of the start, whose
    // timer fired in the scan's message pump) is made when the scan ends.
    disks_to_search_.insert(disks_to_search_.end(), disks.begin(), disks.end());
    return;
  }

  // The look of a scan without its steps: Stop ends the search (the flag
  // that Stop clears), the window cannot be closed meanwhile.
  class Search : public engine::DiskSearchObserver {
   public:
    Search(MainWindow& window, engine::ScanSession& scan) : window_(window), scan_(scan) {}
    void ProcessMessages() override { window_.pump_.ProcessMessages(); }
    void Percent(int percent) override {
      window_.SetStatus(window_.Text(TextId::DriveMessage7) + ' ' + PercentText(percent));
    }
    bool StopRequested() override { return !scan_.ScanRunning; }
    void DiskSkipped(const std::string& path, const std::string& reason) override {
      skipped.push_back(window_.Text(TextId::DriveMessage9) + ' ' + QString::fromStdString(path) +
                        " (" + QString::fromStdString(reason) + ")");
    }
    void DiskNotSearched(const std::string& path, engine::SearchCut cut) override {
      not_searched.push_back(QString::fromStdString(path + ": " + engine::NotSearchedText(cut)));
    }
    QStringList skipped;
    // The disks a stop left unsearched, or searched in part: no volume found
    // there says nothing of them.
    QStringList not_searched;

   private:
    MainWindow& window_;
    engine::ScanSession& scan_;
  } search(*this, session);

  session.ScanRunning = true;
  Button1->SetEnabled(false);
  Button1->SetShown(false);
  Button3->SetShown(true);
  DriveBox->setEnabled(false);
  SearchLink->setEnabled(false);
  TopButton4->SetEnabled(false);
  search.Percent(0);
  const std::size_t before = state.Drives.Entries().size();
  (void)engine::AppendLostVolumes(state.Drives, disks, search);
  session.ScanRunning = false;
  AddDriveItems(before);

  Button1->SetEnabled(true);
  Button1->SetShown(true);
  Button3->SetShown(false);
  DriveBox->setEnabled(true);
  SearchLink->setEnabled(true);
  TopButton4->SetEnabled(true);
  SetStatus(Text(TextId::DriveMessage2));
  spoken_.Flush();
  // The one old volume found is picked: a disk whose table was made again
  // holds its files there, not on today's empty volume. With several, and
  // no volume of today's to pick, the last one is picked.
  const std::size_t found = state.Drives.Entries().size() - before;
  if ((found == 1 || before == 0) && DriveBox->count() > 0) {
    DriveBox->setCurrentIndex(DriveBox->count() - 1);
    DriveBoxChange();
  }
  // The search was for the selector's sake: the keyboard goes back to it.
  DriveBox->setFocus(Qt::OtherFocusReason);
  InfoList->appendPlainText(Text(TextId::DriveMessage10) + ' ' + QString::number(found));
  if (found == 1) {
    const platform::DriveEntry& entry = state.Drives.Entries().back();
    InfoList->appendPlainText(Text(TextId::LostVolumesSelected)
                                  .arg(QString::fromStdString(entry.Drive),
                                       QString::fromStdString(entry.Source->DisplayPath())));
  }
  for (const QString& line : search.not_searched) {
    InfoList->appendPlainText(line);
  }
  // A disk that could not be opened is not a failure of the search, but the
  // user must know it was not looked at.
  if (!search.skipped.isEmpty()) {
    for (const QString& line : search.skipped) {
      InfoList->appendPlainText(line);
    }
    program_.Form3a().ShowMessage(search.skipped.join('\n'));
  }
}

// Starts the log afresh for the selected volume: its source, its note if it has one, then the
// lines the engine returns when it takes over the selection.
void MainWindow::DriveBoxChange() {
  InfoList->clear();
  const QString drive = DriveBox->currentText();
  const QString tip = DriveBox->currentData(Qt::ToolTipRole).toString();
  DriveBox->setToolTip(tip);
  // The tooltip's first line is the source; an old volume's place follows.
  const QString source = tip.section('\n', 0, 0);
  if (!source.isEmpty()) {
    InfoList->appendPlainText(QString::fromUtf8(kSourceLinePrefix) + source);
  }
  // Takes everything after the first line break, so a note of several lines stays whole.
  if (tip.contains('\n')) {
    InfoList->appendPlainText(tip.section('\n', 1));
  }
  for (const std::string& line :
       engine::DriveBoxChange(program_.State.Session, drive.toStdString())) {
    InfoList->appendPlainText(QString::fromStdString(line));
  }
}

void MainWindow::ShowInformation(TextId id) {
  program_.Form3a().ShowMessage(Text(id));
}

void MainWindow::SetStatus(const QString& text) {
  InfoLabel->setText(text);
  InfoLabel->adjustSize();
  spoken_.SetName(*InfoLabel, text);
  RefitIfOutgrown(*InfoLabel);
}

void MainWindow::Button1Click() {
  ProgramState& state = program_.State;
  engine::ScanSession& session = state.Session;
  switch (engine::CheckScanStart(session, DriveBox->currentText().toStdString())) {
    case engine::StartCheck::AlreadyRunning:
      return;
    case engine::StartCheck::DriveNotFound:
      ShowInformation(TextId::ErrorsMessage1);
      return;
    case engine::StartCheck::BootSectorDenied:
      if (engine::BootSectorUnreadable(session)) {
        // Not a refused access: the sector (and its backup) cannot be read.
        program_.Form3a().ShowMessage(QString::fromStdString(
            engine::BootSectorUnreadableLine(session) +
            (session.GeometryRefusal.empty() ? "" : "\n" + session.GeometryRefusal)));
      } else if (session.GeometryRefusal.empty()) {
        ShowInformation(TextId::ErrorsMessage2);
      } else {
        // The boot sector was read, but its geometry cannot be: say why.
        program_.Form3a().ShowMessage(Text(TextId::ErrorsMessage2) + '\n' +
                                      Text(TextId::DriveMessage11) + ' ' +
                                      QString::fromStdString(session.GeometryRefusal));
      }
      return;
    case engine::StartCheck::Ready:
      break;
  }
  HintWindow::ShowIfWanted(HintWindow::Which::First, state.Language, state.Registry, state.Settings,
                           this);
  EnterScanningState();
  program_.Form1b().ClearResults();
  scan_notices_.clear();
  steps_started_ = false;
  engine::RunScan(session, *this);
  if (!disks_to_search_.empty()) {
    QTimer::singleShot(0, this, [this] { SearchDisks(std::exchange(disks_to_search_, {})); });
  }
}

void MainWindow::EnterScanningState() {
  Button1->SetEnabled(false);
  Button1->SetShown(false);
  Button2->SetShown(true);
  Button3->SetShown(true);
  // The volume selector and Start are out of use during the scan: Stop
  // takes the focus from them.
  QWidget* focus = focusWidget();
  if (focus == nullptr || focus == Button1 || focus == DriveBox) {
    Button3->setFocus(Qt::OtherFocusReason);
  }
  DarkenAllRows();
  for (int step = 1; step <= kStepRows; ++step) {
    StepPercent(step, 0);
  }
  DriveBox->setEnabled(false);
  SearchLink->setEnabled(false);
  CarveCheck->setEnabled(false);
  TopButton4->SetEnabled(false);
  SetStatus(Text(TextId::DriveMessage3));
}

void MainWindow::LeaveScanningState() {
  const bool had_focus = Button2->hasFocus() || Button3->hasFocus() || focusWidget() == nullptr;
  Button1->SetEnabled(true);
  Button1->SetShown(true);
  Button2->SetShown(false);
  Button3->SetShown(false);
  if (had_focus) {
    Button1->setFocus(Qt::OtherFocusReason);
  }
  AviTimer.stop();
  LightRow(3);
  DriveBox->setEnabled(true);
  SearchLink->setEnabled(true);
  CarveCheck->setEnabled(true);
  TopButton4->SetEnabled(true);
  SetStatus(Text(TextId::DriveMessage2));
  spoken_.Flush();
}

// Asks first, and only Yes sets the request; closing the box with Esc counts as No and the scan
// goes on.
void MainWindow::Button2Click() {
  engine::ScanSession& session = program_.State.Session;
  if (!session.ScanRunning) {
    return;
  }
  if (program_.Form3b().Ask(Text(TextId::DriveMessage4))) {
    session.SkipRequested = true;
  }
}

// Stops a scan or a search for lost volumes, as both run under the same flag. The controls are not
// touched here: SearchDisks restores them after its search returns, and LeaveScanningState when
// the scan reports Idle.
void MainWindow::Button3Click() {
  engine::ScanSession& session = program_.State.Session;
  if (!session.ScanRunning) {
    return;
  }
  if (program_.Form3b().Ask(Text(TextId::DriveMessage5))) {
    session.ScanRunning = false;
  }
}

void MainWindow::TopButton1Click() {
  const ProgramState& state = program_.State;
  // A failure of the viewer itself is not reported.
  if (shell::OpenHelp(state.Paths.ProgramDir, state.Registry, state.Seams.ShellOpen).Form ==
      shell::HelpForm::NotFound) {
    ShowInformation(shell::kHelpNotFoundText);
  }
}

void MainWindow::TopButton2Click() {
  const ProgramState& state = program_.State;
  AboutWindow about(state.Language, state.Settings, state.Seams.ShellOpen, this);
  about.exec();
}

void MainWindow::TopButton3Click() {
  showMinimized();
}

void MainWindow::TopButton4Click() {
  ProgramState& state = program_.State;
  if (state.Session.ScanRunning) {
    return;
  }
  // At most one promotion window per close, the first taking precedence; the
  // main window is gone before it opens, so it is the last thing shown.
  if (const auto which = PromotionWindow::Wanted(state.Settings)) {
    hide();
    PromotionWindow promotion(*which, state.Language, state.Registry, state.Settings,
                              state.Seams.ShellOpen);
    promotion.exec();
  }
  // Qt sends the close event to a hidden window too, so closeEvent does its work whether or not a
  // promotion was shown.
  close();
}

// Also catches closes that do not come through TopButton4, such as those from the window manager.
// Once accepted, the results and the current file are replaced with empty ones.
void MainWindow::closeEvent(QCloseEvent* event) {
  ProgramState& state = program_.State;
  if (state.Session.ScanRunning) {
    event->ignore();  // CloseForm: no close while a scan runs
    return;
  }
  state.Session.Catalog = engine::FindCatalog();
  state.Session.CurrentFile = engine::TMFTFile{};
  event->accept();
}

bool MainWindow::FormKeyDown(int key) {
  if (key == Qt::Key_F1) {
    TopButton1Click();
    return true;
  }
  return false;
}

// Close reacts to the pointer only while nothing runs, Skip and Stop only during a run; other
// buttons are not restricted. A search for lost volumes counts as a run.
bool MainWindow::HoverEnterAllowed(const ImageButton& button) const {
  const bool running = program_.State.Session.ScanRunning;
  if (&button == TopButton4) {
    return !running;
  }
  if (&button == Button2 || &button == Button3) {
    return running;
  }
  return true;
}

// Follows the same rule as HoverEnterAllowed, except that Start too is left alone during a run.
bool MainWindow::HoverResetAllowed(const ImageButton& button) const {
  const bool running = program_.State.Session.ScanRunning;
  if (&button == TopButton4 || &button == Button1) {
    return !running;
  }
  if (&button == Button2 || &button == Button3) {
    return running;
  }
  return true;
}

void MainWindow::DarkenAllRows() {
  for (int row = 1; row <= kStepRows; ++row) {
    DarkenRow(row);
  }
}

void MainWindow::DarkenRow(int row) {
  StepRow(row)->DarkenAll();
}

void MainWindow::LightRow(int row) {
  StepRow(row)->LightAll();
}

bool MainWindow::SlotLit(int row, int slot) const {
  return StepRow(row)->Lit(slot);
}

void MainWindow::AviTimerEvent() {
  if (current_step_ < 1 || current_step_ > kStepRows) {
    return;
  }
  ++indicator_frame_;
  if (indicator_frame_ > kStepSlots) {
    indicator_frame_ = 1;
    DarkenRow(current_step_);
  }
  StepRow(current_step_)->LightSlot(indicator_frame_);
}

// Rows count from 1. Any number other than 1 and 2 gives the third row, so callers must keep to 1
// to kStepRows; StepNameLabel and PercentLabel work the same way.
StepIndicator* MainWindow::StepRow(int row) const {
  switch (row) {
    case 1:
      return StepRow1;
    case 2:
      return StepRow2;
    default:
      return StepRow3;
  }
}

QLabel* MainWindow::StepNameLabel(int label) const {
  switch (label) {
    case 1:
      return Label1a;
    case 2:
      return Label2a;
    default:
      return Label3a;
  }
}

QLabel* MainWindow::PercentLabel(int label) const {
  switch (label) {
    case 1:
      return Label1b;
    case 2:
      return Label2b;
    default:
      return Label3b;
  }
}

// Called by the engine during a scan, so that clicks such as Skip and Stop are handled before the
// scan has ended.
void MainWindow::ProcessMessages() {
  pump_.ProcessMessages();
}

// Safe with the volume's gate held by the waiting read: nothing reachable
// from this window reads the volume while a scan runs (the selector and
// Start are disabled, Start and the lost-volume search refuse while
// ScanRunning, and the wait stops pumping once Stop or Skip cleared it);
// a read that got here regardless is refused by the gate, not a deadlock.
void MainWindow::ProcessMessagesWhileWaiting() {
  pump_.ProcessMessages();
}

void MainWindow::StepPercent(int label, int percent) {
  if (label == kCarvingLabel) {
    // The search of file contents has no row: the status line tells it.
    SetStatus(Text(TextId::CarvingSearching) + ' ' + PercentText(percent));
    return;
  }
  PercentLabel(label)->setText(PercentText(percent));
  // A screen reader hears the percentage a few times a second at most.
  spoken_.SetName(*PercentLabel(label), PercentText(percent));
  spoken_.SetValue(*StepRow(label), percent);
  // The row and its percentage tell the step's share and, while it runs,
  // the time it has left: "1. Scan drive: 42 %, about 3 min 05 s left".
  QString tip = StepNameLabel(label)->text() + QStringLiteral(": ") + PercentText(percent);
  if (label == paced_step_) {
    if (const auto left = pace_.Left(percent / 100.0)) {
      tip += QStringLiteral(", ") +
             Text(TextId::DriveMessage12).arg(QString::fromStdString(engine::DurationText(*left)));
    }
  }
  StepRow(label)->setToolTip(tip);
  PercentLabel(label)->setToolTip(tip);
}

// A restart of a step that is not being timed leaves the estimate alone.
void MainWindow::StepRestarted(int label) {
  if (label == paced_step_) {
    pace_.StartPart();
  }
}

void MainWindow::Log(std::string_view line) {
  // The length is passed because a string_view need not end in a null character.
  InfoList->appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

// The log gets the line each time, while the list for the closing message keeps only one copy.
void MainWindow::Notice(std::string_view line) {
  Log(line);
  // A step that runs twice (the every-cluster probe) says the same again.
  if (std::find(scan_notices_.begin(), scan_notices_.end(), line) == scan_notices_.end()) {
    scan_notices_.emplace_back(line);
  }
}

void MainWindow::ShowScanNotices() {
  std::vector<std::string> lines = scan_notices_;
  if (std::string failed = engine::ReadFailuresNotice(program_.State.Session.ReadFailures);
      !failed.empty()) {
    lines.push_back(std::move(failed));
  }
  if (std::string unread = engine::RecordsUnreadNotice(program_.State.Session.MFTRecordsUnread);
      !unread.empty()) {
    lines.push_back(std::move(unread));
  }
  if (lines.empty()) {
    return;
  }
  QStringList text;
  for (const std::string& line : lines) {
    text << QString::fromStdString(line) + '.';
  }
  program_.Form3a().ShowMessage(text.join(QStringLiteral("\n\n")));
}

void MainWindow::FilesFound(std::int32_t count) {
  SetStatus(Text(TextId::RestoreMessage1) + ' ' + QString::number(count));
}

void MainWindow::PhaseChanged(engine::ScanPhase phase) {
  // Other phases need nothing here, since Button1Click has already set the scanning look before
  // the scan starts.
  if (phase == engine::ScanPhase::Idle) {
    LeaveScanningState();
  }
}

void MainWindow::StepRowStarted(int step) {
  current_step_ = step;
  indicator_frame_ = 0;
  if (step == 1) {
    if (!steps_started_) {
      steps_started_ = true;
      notices_before_steps_ = scan_notices_.size();
    } else {
      scan_notices_.resize(std::min(notices_before_steps_, scan_notices_.size()));
    }
  }
  pace_.StartStep();
  paced_step_ = step;
  AviTimer.start();
}

void MainWindow::StepRowClosed(int step) {
  if (paced_step_ == step) {
    paced_step_ = 0;
  }
  StepPercent(step, 100);
  AviTimer.stop();
  LightRow(step);
  spoken_.Flush();  // the step's end is told at once
}

void MainWindow::ScanFinished(engine::ScanOutcome outcome) {
  ProgramState& state = program_.State;
  ShowScanNotices();
  if (outcome == engine::ScanOutcome::NotFound && !CarveCheck->isChecked() &&
      recovery::FoundFiles(state.Session.Catalog).empty()) {
    // No record at all: the file contents are the one way left.
    CarveCheck->setChecked(true);
    CarveWhy->show();
  }
  if (outcome == engine::ScanOutcome::NotFound) {
    ShowInformation(TextId::RestoreMessage2);
    SelectOldVolumeOfTheSameDisk();
    return;
  }
  HintWindow::ShowIfWanted(HintWindow::Which::Second, state.Language, state.Registry,
                           state.Settings, this);
  program_.Form1b().exec();
  // The keyboard comes back to this window, on Start.
  activateWindow();
}

void MainWindow::LastStage() {
  if (!CarveCheck->isChecked()) {
    return;
  }
  engine::ScanSession& session = program_.State.Session;
  StepPercent(kCarvingLabel, 0);
  (void)engine::carving::CarveIntoCatalogue(session, *this, kCarvingLabel);
  // The scan's end sequence follows and takes the flag back.
  session.ScanRunning = true;
}

void MainWindow::SelectOldVolumeOfTheSameDisk() {
  const std::vector<platform::DriveEntry>& entries = program_.State.Drives.Entries();
  const std::string scanned = DriveBox->currentText().toStdString();
  const auto current =
      std::find_if(entries.begin(), entries.end(),
                   [&](const platform::DriveEntry& e) { return e.Drive == scanned; });
  if (current == entries.end() || current->Source->Location() == nullptr) {
    return;
  }
  const std::string disk = current->Source->Location()->Path;
  // The old volumes the search added carry a note on where they lie; the
  // first after the one scanned is picked, so that each is offered once.
  const auto old = std::find_if(current + 1, entries.end(), [&](const platform::DriveEntry& e) {
    return !e.Note.empty() && e.Source->Location() != nullptr && e.Source->Location()->Path == disk;
  });
  if (old == entries.end()) {
    return;
  }
  const int index = DriveBox->findText(QString::fromStdString(old->Drive));
  if (index < 0) {
    return;
  }
  DriveBox->setCurrentIndex(index);
  DriveBoxChange();
  InfoList->appendPlainText(Text(TextId::LostVolumesNextOnDisk)
                                .arg(QString::fromStdString(scanned),
                                     QString::fromStdString(old->Drive),
                                     QString::fromStdString(old->Source->DisplayPath())));
}

}  // namespace kelvara::gui
