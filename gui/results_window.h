#pragma once
// Form1b, the results window: the folder tree a scan rebuilt, the files of
// the folder selected in it, and the commands that give them back (Preview,
// Restore, Restore folder). It is created at start-up and opened modally at
// the end of a scan that found folders. The lists are item models over the
// scan's catalogue and tree; the commands themselves are ResultsCommands,
// which this window serves with its dialogs and controls.

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <memory>

#include "gui/message_pump.h"
#include "gui/results/file_list_model.h"
#include "gui/results/folder_tree_model.h"
#include "gui/results/preview_pane.h"
#include "gui/results_filters.h"
#include "gui/skinned_window.h"
#include "platform/qt/file_icons.h"
#include "platform/size_text.h"
#include "recovery/results_commands.h"

namespace kelvara::gui {

class Program;

// The desktop services the window hands files and folders to; a test puts
// recorders in their place.
struct ResultsDesktop {
  // The file manager on a folder.
  std::function<void(const std::string& path)> OpenFolder;
  // A preview file in its viewer; false when that viewer does not exist and
  // nothing may stand in for it.
  std::function<bool(const std::string& path, recovery::PreviewViewer viewer)> OpenPreview;
  // Whether the desktop's default opener would run the file (a program).
  std::function<bool(const std::string& path)> OpenerWouldRun;
  // The folder dialog: the chosen folder, or nothing when cancelled.
  std::function<std::optional<std::string>(QWidget* owner, const QString& title,
                                           const QString& start)>
      ChooseFolder;
};
[[nodiscard]] ResultsDesktop SystemDesktop();

class ResultsWindow : public SkinnedWindow, private recovery::ResultsWindowSide {
 public:
  explicit ResultsWindow(Program& program);
  ~ResultsWindow() override;

  // Empties the folder tree and the file list before a scan.
  void ClearResults();

  // The commands' state: ResultsBusy, CurrentSection, TargetDir.
  [[nodiscard]] const recovery::ResultsCommands& Commands() const { return *commands_; }

  // Handlers, as the controls call them.
  void DListChange(const QModelIndex& node);
  void SelectallClick();
  void UncheckallClick();
  void Button1Click();  // Preview
  void Button2Click();  // Restore, Stop while it runs
  void Button3Click();  // Close
  void FolderItemClick();

  QTreeView* DList = nullptr;
  QTableView* FList = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QLabel* TitleLabel = nullptr;
  QLabel* HintLabel = nullptr;
  // The search field, the buttons that show the filter row and the preview
  // pane, in the caption strip's right end.
  QLineEdit* SearchField = nullptr;
  QToolButton* FilterButton = nullptr;
  QToolButton* PaneButton = nullptr;
  FilterBar* Filters = nullptr;
  // Tree | (list / preview pane).
  QSplitter* Splitter = nullptr;
  QSplitter* ListSplitter = nullptr;
  PreviewPane* Pane = nullptr;
  // "N files, X checked" under the tree; the restore's figures while one runs.
  QLabel* StatusLabel = nullptr;
  QLabel* ProgressLabel = nullptr;
  // What an empty list says (no file matches, an empty folder).
  QLabel* EmptyLabel = nullptr;
  ImageButton* Button1 = nullptr;  // Preview
  ImageButton* Button2 = nullptr;  // Restore
  ImageButton* Button3 = nullptr;  // Close
  QMenu* FListPopupMenu = nullptr;
  QAction* CheckAllItem = nullptr;
  QAction* UnCheckAllItem = nullptr;
  // Sorting from the keyboard: the list's menu sorts as a click on a column
  // header does, and goes back to the disk's order.
  QAction* SortNameItem = nullptr;
  QAction* SortSizeItem = nullptr;
  QAction* SortCreatedItem = nullptr;
  QAction* SortFolderItem = nullptr;
  QAction* DiskOrderItem = nullptr;
  QMenu* DListPopupMenu = nullptr;
  QAction* FolderItem = nullptr;
  // The restore's choices, checkable, in both menus: "Deleted files only"
  // and "Restore files written after the format too".
  QAction* DeletedOnlyItem = nullptr;
  QAction* IncludeNewItem = nullptr;

  FileListModel* FileModel = nullptr;
  FolderTreeModel* FolderModel = nullptr;
  ResultsDesktop Desktop;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;
  bool FormKeyDown(int key) override;

 private:
  // ResultsWindowSide: what the commands ask of the window.
  std::optional<std::string> ChooseDestination(std::string_view title,
                                               std::string_view selected_drive,
                                               std::string_view preselect) override;
  void ShowRestoreProgress(const recovery::RestoreFigures& figures) override;
  bool Confirm(std::string_view question) override;
  void ShowMessage(std::string_view text) override;
  recovery::DamagedAnswer AskRestoreDamaged(std::string_view question) override;
  void ProcessMessages() override;
  void EnterRunning(recovery::ResultsCommand command) override;
  void LeaveRunning(recovery::ResultsCommand command) override;
  void SetProgress(int percent) override;
  void ShowWaitCursor() override;
  void SelectRow(std::size_t row) override;
  void OpenFolder(const std::string& path) override;
  bool OpenPreview(const std::string& path, recovery::PreviewViewer viewer) override;
  bool OpenerWouldRun(const std::string& path) override;
  bool FileTypeKnown(std::string_view extension) override;

  // The constructor's parts, in their order: the file icons; the splitters
  // with the tree, the list, the preview pane, the progress bar and the
  // models; the lists' menus; the commands with the window's texts; the
  // tree's and the list's settings and their models' words; the progress
  // bar's settings; the search field and the buttons beside it; smaller
  // button labels where the language needs them; the controls' handlers;
  // the caption's title and the Tab order; the size limits of a resizable
  // window.
  void MakeFileIcons();
  void MakeViews();
  void MakeMenus();
  void MakeCommands();
  void SetUpLists();
  void SetUpProgress();
  void MakeSearchRow();
  void SetSmallLabels();
  void ConnectControls();
  void SetUpKeyboard();
  void MakeResizable();

  // Activation: no command runs, the gauge is hidden and the hint shown; the
  // tree follows the scan and its first node is expanded one level.
  void ActivateForm();
  // The files' states the scan decided: the marks of the tree's folders and
  // the note under the tree (its design text when no states were decided or
  // none of the files is damaged).
  void ShowFileStates();
  [[nodiscard]] std::optional<std::size_t> SelectedRow() const;
  void SetControlsEnabled(bool enabled, bool restore_button);
  // Places every control for the window's size: the lists take what the
  // fixed rows above and below leave.
  void LayOut();
  // The size the window opens at: the one the user left, or the design's,
  // grown where the desktop font needs it; within the screen.
  void ApplyPlacement();
  // The size of the three bar buttons: the design's, or what the widest
  // caption needs ("Stop" included). The window's least width: the status
  // line at its widest beside them.
  [[nodiscard]] QSize BarSize() const;
  [[nodiscard]] int NeededWidth() const;
  void StorePlacement();
  // The search field or a filter changed: the list shows what they select.
  void SearchChanged();
  // Sizes in the language pack's words ("10.5 MB", "10,485,760 bytes").
  [[nodiscard]] platform::SizeWords SizeWords() const;
  // The status line and the empty list's words follow the rows.
  void UpdateStatus();
  void ShowFilters(bool shown);
  // Sorts the list by column (-1: the disk's order) and shows it in the
  // header. A click on a header sorts by its column, a second one the other
  // way round and a third goes back to the disk's order.
  void SortList(int column, Qt::SortOrder order);
  void HeaderClicked(int column);
  void ShowPane(bool shown);
  // The pane shows the selected row's contents, read from the volume a
  // moment after the selection stops moving.
  void PreviewSelected();

  Program& program_;
  MessagePump pump_;
  platform::SystemFileTypes file_types_;
  std::unique_ptr<platform::FileIcons> icons_;
  std::unique_ptr<recovery::ResultsCommands> commands_;
  // The column the list is sorted by (-1: the disk's order) and how.
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  QTimer preview_timer_;
  // The search field and the filters are being set to follow the list (a
  // folder was shown): their changes search nothing.
  bool syncing_ = false;
  // The tree's width until the splitter has been placed (0 afterwards).
  int tree_width_ = 0;
  // The control that had the keyboard focus when a command began.
  QPointer<QWidget> focus_before_command_;
};

}  // namespace kelvara::gui
