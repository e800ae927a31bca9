#pragma once
// Form1b, the results window: what a scan found. It is created at start-up
// and opened modally at the end of a scan that found folders.
// TODO: the folder tree, the file list, Preview and Restore; until they
// exist the window is its skin and the Close button.

#include "gui/skinned_window.h"

namespace kelvara::gui {

class ResultsWindow : public SkinnedWindow {
 public:
  explicit ResultsWindow(const shell::LanguagePack& language);

  // Empties the folder tree and the file list before a scan.
  void ClearResults() {}

  ImageButton Button3;  // Close
};

}  // namespace kelvara::gui
