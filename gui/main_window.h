#pragma once
// Form1a, the main window: the volume selector, Start, the three step rows
// with their animated indicators, Skip and Stop during a scan, and the four
// top buttons (help, about, minimise, close). The window is the scan's front
// end: the engine reports its progress here and tests the flags that Skip and
// Stop set, right after each message pump.

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/scan/scan_pipeline.h"
#include "engine/scan/step_pace.h"
#include "gui/message_pump.h"
#include "gui/skinned_window.h"
#include "gui/spoken.h"

namespace kelvara::gui {

class Program;

// The step indicators: three rows of ten slots.
inline constexpr int kStepRows = 3;
inline constexpr int kStepSlots = 10;

class MainWindow : public SkinnedWindow, public engine::ScanFrontEnd {
 public:
  // The creation handler: environment paths, the volume list, the find
  // catalogue, the settings, the language pack, the texts, the scan flags.
  explicit MainWindow(Program& program);

  // Handlers of the controls.
  void Button1Click();  // Start
  void Button2Click();  // Skip
  void Button3Click();  // Stop
  void DriveBoxChange();
  // "Search for lost volumes...": every whole disk of the machine and the
  // disks named on the command line, searched for old volumes.
  void SearchLinkClick();
  void TopButton1Click();  // Help, also F1
  void TopButton2Click();  // About
  void TopButton3Click();  // Minimize
  void TopButton4Click();  // Close, with the promotion windows
  void AviTimerEvent();

  // The indicator of slot k (1 to 10) of row r (1 to 3) shows lit.
  [[nodiscard]] bool SlotLit(int row, int slot) const;
  // The step whose row started last (1 to 3; 0 before the first scan).
  [[nodiscard]] int CurrentStep() const { return current_step_; }
  [[nodiscard]] MessagePump& Pump() { return pump_; }
  // The clock the time left of a step is measured by (a test's own clock).
  void UseProgressClock(engine::ProgressClock clock) {
    pace_ = engine::ProgressPace(std::move(clock));
  }

  // The scan's front end.
  void ProcessMessages() override;
  // Stop and Skip reach a read that hangs: while it waits, the window's
  // messages are pumped as between units of work.
  void ProcessMessagesWhileWaiting() override;
  void StepPercent(int label, int percent) override;
  void StepRestarted(int label) override;
  void Log(std::string_view line) override;
  void Notice(std::string_view line) override;
  void FilesFound(std::int32_t count) override;
  void PhaseChanged(engine::ScanPhase phase) override;
  void StepRowStarted(int step) override;
  void StepRowClosed(int step) override;
  void ScanFinished(engine::ScanOutcome outcome) override;
  // The search of file contents, when its check box is on.
  void LastStage() override;

  // Controls, named as in the window's table.
  QLabel* HintLabel = nullptr;
  QLabel* InfoLabel = nullptr;
  QComboBox* DriveBox = nullptr;
  QLabel* SearchLink = nullptr;  // beside the selector: search for lost volumes
  QLabel* Label1a = nullptr;
  QLabel* Label2a = nullptr;
  QLabel* Label3a = nullptr;
  QLabel* Label1b = nullptr;
  QLabel* Label2b = nullptr;
  QLabel* Label3b = nullptr;
  ImageButton* Button1 = nullptr;  // Start
  ImageButton* Button2 = nullptr;  // Skip
  ImageButton* Button3 = nullptr;  // Stop
  ImageButton* TopButton1 = nullptr;
  ImageButton* TopButton2 = nullptr;
  ImageButton* TopButton3 = nullptr;
  ImageButton* TopButton4 = nullptr;
  QPlainTextEdit* InfoList = nullptr;
  QTimer AviTimer;
  // The step indicators, one row of ten slots per step.
  StepIndicator* StepRow1 = nullptr;
  StepIndicator* StepRow2 = nullptr;
  StepIndicator* StepRow3 = nullptr;
  // Under the step rows: the choice to search file contents too (carving),
  // its caption, and the line saying why it is on when no record was found.
  QCheckBox* CarveCheck = nullptr;
  QLabel* CarveLabel = nullptr;
  QLabel* CarveWhy = nullptr;

 protected:
  [[nodiscard]] bool HoverEnterAllowed(const ImageButton& button) const override;
  [[nodiscard]] bool HoverResetAllowed(const ImageButton& button) const override;
  bool FormKeyDown(int key) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The constructor's parts, in their order: the controls from their table;
  // the step rows' percentages, the hidden Skip and Stop buttons and the
  // indicator's timer; the controls' handlers, the Tab order and the default
  // button; then the start-up work of the form (paths, settings, volumes).
  void BuildMainControls();
  void SetUpSteps();
  void ConnectControls();
  void CreateForm();
  // Searches the disks for old volumes that no partition lists and appends
  // them to the selector, with the status line counting and Stop ending the
  // search; the log names each disk that could not be read.
  void SearchDisks(const std::vector<std::string>& disks);
  void AddDriveItems(std::size_t first);
  // After a scan that found nothing: the next old volume of the scanned
  // volume's disk is selected, with a line that says so.
  void SelectOldVolumeOfTheSameDisk();
  void SetTexts();
  void EnterScanningState();
  void LeaveScanningState();
  void DarkenAllRows();
  void DarkenRow(int row);
  void LightRow(int row);
  [[nodiscard]] QLabel* PercentLabel(int label) const;
  [[nodiscard]] QLabel* StepNameLabel(int label) const;
  [[nodiscard]] StepIndicator* StepRow(int row) const;
  void SetStatus(const QString& text);
  void ShowInformation(shell::TextId id);
  // What the scan left out or had to change, and its failed reads, in one
  // Information box; nothing when the scan had nothing to say.
  void ShowScanNotices();

  Program& program_;
  MessagePump pump_;
  // The scan's notices, each once, in the order they came.
  std::vector<std::string> scan_notices_;
  // How many of them came before step 1 first started (the volume's
  // geometry); when step 1 runs again, the notices of the run before it are
  // dropped, since they describe a result the user will not see.
  std::size_t notices_before_steps_ = 0;
  bool steps_started_ = false;
  // The time left of the running step, shown in the tooltip of its row and
  // its percentage.
  engine::ProgressPace pace_{std::chrono::steady_clock::now};
  int paced_step_ = 0;
  // The step row that animates, and its slot lit last (0: none yet).
  int current_step_ = 0;
  int indicator_frame_ = 0;
  // The disks still to be searched when the window is first shown.
  std::vector<std::string> disks_to_search_;
  // What a screen reader is told of the status line and the step rows while
  // a scan changes them.
  SpokenPace spoken_{this};
};

}  // namespace kelvara::gui
