#include "gui/results_window.h"

namespace kelvara::gui {
namespace {

constexpr QSize kResultsSize(720, 550);
// The caption strip ends at the top of the file list.
constexpr int kResultsCaption = 48;

WindowLook ResultsLook() {
  WindowLook look;
  look.Client = kResultsSize;
  look.Skin = Art::ResultsSkin;
  look.CaptionHeight = kResultsCaption;
  look.TaskbarWindow = true;
  return look;
}

}  // namespace

ResultsWindow::ResultsWindow(const shell::LanguagePack& language)
    : SkinnedWindow(ResultsLook(), language, nullptr) {
  setWindowTitle(QStringLiteral("Kelvara results"));
  BuildControls({
      {"Button3", &Button3, QRect(592, 502, 112, 30), shell::TextId::ButtonsClose},
  });
  Button3.Click = [this] { close(); };
}

}  // namespace kelvara::gui
